// PELMWebHashTableList against std::unordered_set<std::u16string>: Insert,
// Find and Remove of 1 million distinct 24-character strings. Each iteration
// times both on the same strings; the counter vs_unordered_set is our time /
// the set's time (1.5 or less is the target).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "KORUnicodeString.h"
#include "PELMWebHashTableList.h"

namespace {

constexpr std::size_t kStrings = 1000000;
constexpr std::size_t kLength = 24;

struct Strings {
  std::vector<std::u16string> units;
  std::vector<KORUnicodeString> values;
};

const Strings& TheStrings() {
  static const Strings strings = [] {
    Strings s;
    std::mt19937_64 rng(7);
    std::unordered_set<std::u16string> seen;
    while (s.units.size() < kStrings) {
      std::u16string text(kLength, u'a');
      for (char16_t& c : text) c = static_cast<char16_t>(u'A' + rng() % 58);
      if (seen.insert(text).second) s.units.push_back(text);
    }
    // Look-ups in an order other than that of insertion.
    std::shuffle(s.units.begin(), s.units.end(), rng);
    for (const std::u16string& u : s.units) s.values.push_back(KORUnicodeString::FromUTF16(u));
    return s;
  }();
  return strings;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

enum class Operation { kInsert, kFind, kRemove };

// Runs one phase on a fresh container of each kind; only `operation` is timed.
void Run(benchmark::State& state, Operation operation) {
  const Strings& strings = TheStrings();
  double ours = 0, reference = 0;
  long hits = 0;
  for (auto _ : state) {
    {
      auto* list = new PELMWebHashTableList;
      Clock::time_point start = Clock::now();
      for (const KORUnicodeString& v : strings.values) hits += list->Insert(v);
      double t = Seconds(start);
      if (operation != Operation::kInsert) {
        start = Clock::now();
        if (operation == Operation::kFind)
          for (const KORUnicodeString& v : strings.values) hits += list->Find(v);
        else
          for (const KORUnicodeString& v : strings.values) hits += list->Remove(v);
        t = Seconds(start);
      }
      state.SetIterationTime(t);
      ours += t;
      state.PauseTiming();
      delete list;
      state.ResumeTiming();
    }
    {
      auto* set = new std::unordered_set<std::u16string>;
      Clock::time_point start = Clock::now();
      for (const std::u16string& u : strings.units) hits += set->insert(u).second ? 1 : 0;
      double t = Seconds(start);
      if (operation != Operation::kInsert) {
        start = Clock::now();
        if (operation == Operation::kFind)
          for (const std::u16string& u : strings.units) hits += static_cast<long>(set->count(u));
        else
          for (const std::u16string& u : strings.units) hits += static_cast<long>(set->erase(u));
        t = Seconds(start);
      }
      reference += t;
      state.PauseTiming();
      delete set;
      state.ResumeTiming();
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kStrings));
  state.counters["vs_unordered_set"] = ours / reference;
}

void BM_HashTableListInsert(benchmark::State& state) { Run(state, Operation::kInsert); }
void BM_HashTableListFind(benchmark::State& state) { Run(state, Operation::kFind); }
void BM_HashTableListRemove(benchmark::State& state) { Run(state, Operation::kRemove); }

BENCHMARK(BM_HashTableListInsert)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_HashTableListFind)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_HashTableListRemove)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
