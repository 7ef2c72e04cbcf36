// PELMWebHashTableList against std::unordered_set<std::string> on 1 million
// distinct 16-character keys: insert, find of present keys, find of absent
// keys and remove, each timed alone on a container filled beforehand
// outside the timing. The two sides run in turns, the side going first
// changing every round; ratios are the list's speed over the set's. The
// memory line is the list's heap bytes per key over the set's (at most 1.2
// is the goal).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "BenchMemory.h"
#include "BenchRatio.h"
#include "KORUnicodeString.h"
#include "PELMWebHashTableList.h"

namespace {

constexpr std::size_t kKeys = 1000000;
// Keys of 16 characters are one longer than what libstdc++ keeps inside a std::string, so with
// that library every key in the set also costs a heap block of its own.
constexpr std::size_t kLength = 16;

// The narrow and wide vectors hold the same texts at the same positions, so both containers do the
// same work in the same order.
struct Keys {
  std::vector<std::string> narrow, narrowAbsent, narrowOrder;
  std::vector<KORUnicodeString> wide, wideAbsent, wideOrder;
};

// Built once, on the first call. Callers fetch the keys before starting a clock or reading
// gAllocated, which keeps their construction out of the results.
const Keys& TheKeys() {
  static const Keys keys = [] {
    Keys k;
    std::mt19937_64 rng(7);
    std::unordered_set<std::string> seen;
    // Duplicates are dropped and drawn again. The first million distinct texts become the present
    // keys and the next million the absent ones, so the two groups cannot overlap and a look-up of
    // an absent key is a true miss.
    while (seen.size() < 2 * kKeys) {
      std::string text(kLength, 'a');
      // The codes run from 48 ('0') to 122 ('z'). None is zero, so the c_str() conversions below
      // keep all 16 characters.
      for (char& c : text) c = static_cast<char>('0' + rng() % 75);
      if (seen.insert(text).second) (k.narrow.size() < kKeys ? k.narrow : k.narrowAbsent).push_back(text);
    }
    // Look-ups in an order other than that of insertion.
    k.narrowOrder = k.narrow;
    std::shuffle(k.narrowOrder.begin(), k.narrowOrder.end(), rng);
    for (const std::string& s : k.narrow) k.wide.emplace_back(s.c_str());
    for (const std::string& s : k.narrowAbsent) k.wideAbsent.emplace_back(s.c_str());
    for (const std::string& s : k.narrowOrder) k.wideOrder.emplace_back(s.c_str());
    return k;
  }();
  return keys;
}

using Clock = std::chrono::steady_clock;

// The values double as benchmark arguments and as indexes into kNames, so the order here, the
// names and DenseRange(0, 3) must change together.
enum class Operation { kInsert, kFindHit, kFindMiss, kRemove };
const char* const kNames[] = {"insert", "find_hit", "find_miss", "remove"};

// Seconds of `operation` on a fresh list; the filling and the destruction
// are not timed.
double TimeList(Operation operation, long& hits) {
  const Keys& k = TheKeys();
  auto list = std::make_unique<PELMWebHashTableList>();
  // Insertion is timed from an empty list; the other operations need all the present keys in place
  // first.
  if (operation != Operation::kInsert)
    for (const KORUnicodeString& v : k.wide) hits += list->Insert(v);
  const auto start = Clock::now();
  switch (operation) {
    case Operation::kInsert:
      for (const KORUnicodeString& v : k.wide) hits += list->Insert(v);
      break;
    case Operation::kFindHit:
      for (const KORUnicodeString& v : k.wideOrder) hits += list->Find(v);
      break;
    case Operation::kFindMiss:
      for (const KORUnicodeString& v : k.wideAbsent) hits += list->Find(v);
      break;
    case Operation::kRemove:
      for (const KORUnicodeString& v : k.wideOrder) hits += list->Remove(v);
      break;
  }
  // The result is computed before the list is destroyed, so freeing its entries adds nothing to
  // the time.
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Mirrors TimeList step by step with the narrow keys; a change to one must be made in the other to
// keep the ratio fair.
double TimeSet(Operation operation, long& hits) {
  const Keys& k = TheKeys();
  auto set = std::make_unique<std::unordered_set<std::string>>();
  if (operation != Operation::kInsert)
    for (const std::string& s : k.narrow) hits += set->insert(s).second;
  const auto start = Clock::now();
  switch (operation) {
    case Operation::kInsert:
      for (const std::string& s : k.narrow) hits += set->insert(s).second;
      break;
    case Operation::kFindHit:
      for (const std::string& s : k.narrowOrder) hits += static_cast<long>(set->count(s));
      break;
    case Operation::kFindMiss:
      for (const std::string& s : k.narrowAbsent) hits += static_cast<long>(set->count(s));
      break;
    case Operation::kRemove:
      for (const std::string& s : k.narrowOrder) hits += static_cast<long>(set->erase(s));
      break;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_HashTableList(benchmark::State& state) {
  const auto operation = static_cast<Operation>(state.range(0));
  long hits = 0;
  // These runs give only the list's own reported time. The ratio comes from the separate rounds
  // below.
  for (auto _ : state) state.SetIterationTime(TimeList(operation, hits));
  // Each side keeps its fastest of six rounds; 1e30 is simply larger than any real time, so the
  // first round replaces it.
  double ours = 1e30, reference = 1e30;
  for (int round = 0; round < 6; ++round) {
    if (round % 2 == 0) {
      ours = std::min(ours, TimeList(operation, hits));
      reference = std::min(reference, TimeSet(operation, hits));
    } else {
      reference = std::min(reference, TimeSet(operation, hits));
      ours = std::min(ours, TimeList(operation, hits));
    }
  }
  // Every call's result is summed into hits, and using the sum here stops the compiler from
  // discarding the calls.
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kKeys));
  // Set time over list time: 0.30 s against 0.20 s gives 1.5, meaning the list is faster.
  bench_ratio::Report(std::string("hashlist_") + kNames[state.range(0)], reference / ours, 1);
}

void BM_HashTableListMemory(benchmark::State& state) {
  const Keys& k = TheKeys();
  long long listBytes = 0, setBytes = 0;
  for (auto _ : state) {
    const long long before = gAllocated.load();
    auto list = std::make_unique<PELMWebHashTableList>();
    for (const KORUnicodeString& v : k.wide) list->Insert(v);
    // Read while the list is still alive, so the difference is what it holds when full.
    listBytes = gAllocated.load() - before;
    // The list must be gone before the next base reading, or its release would fall inside the
    // set's interval.
    list.reset();
    const long long middle = gAllocated.load();
    auto set = std::make_unique<std::unordered_set<std::string>>();
    for (const std::string& s : k.narrow) set->insert(s);
    setBytes = gAllocated.load() - middle;
  }
  state.counters["list_bytes_per_key"] = static_cast<double>(listBytes) / kKeys;
  state.counters["set_bytes_per_key"] = static_cast<double>(setBytes) / kKeys;
  // Here smaller is better, unlike the speed ratios: 96 bytes against 80 gives 1.2, just within
  // the goal.
  bench_ratio::Report("hashlist_memory_per_key_list_over_set", static_cast<double>(listBytes) / setBytes, "<= 1.2");
}

// UseManualTime makes the benchmark count the seconds passed to SetIterationTime instead of the
// whole loop, which includes the filling.
BENCHMARK(BM_HashTableList)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_HashTableListMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

PELMWEB_BENCH_MAIN();
