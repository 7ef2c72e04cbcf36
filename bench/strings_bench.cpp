// KORUnicodeString against references measured in the same run.
//
// SearchSubString: searching a 10 MB text for a needle that is absent (or
// found at the very end) must cost well under one copy of that text; the
// counter "search_per_copy" is the ratio (search time / copy time).
// Append: many small appends must be amortised linear, like those of
// std::u16string; "per_u16string" is the ratio of the times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "KORUnicodeString.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTextUnits = 10 * 1024 * 1024 / 2;  // 10 MB of UTF-16

// Word-like text: lower-case letters and spaces from a fixed generator, so
// that first units of a needle recur often, as in real text.
KORUnicodeString MakeText(int units) {
  std::u16string s;
  s.reserve(static_cast<std::size_t>(units));
  std::uint32_t x = 12345;
  for (int i = 0; i < units; ++i) {
    x = x * 1664525u + 1013904223u;
    const std::uint32_t r = (x >> 24) % 27;
    s.push_back(r == 26 ? u' ' : static_cast<char16_t>(u'a' + r));
  }
  return KORUnicodeString::FromUTF16(s);
}

const KORUnicodeString& Text() {
  static const KORUnicodeString text = MakeText(kTextUnits);
  return text;
}

void Search(benchmark::State& state, const KORUnicodeString& needle, KORSearchMode mode, bool atEnd) {
  KORUnicodeString text = Text();
  if (atEnd) text += needle;
  double searchSeconds = 0;
  double copySeconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    KORUnicodeString copy = text;
    benchmark::DoNotOptimize(copy.ConvertToUCChar());
    auto t1 = Clock::now();
    const int at = text.SearchSubString(needle, 0, mode);
    benchmark::DoNotOptimize(at);
    auto t2 = Clock::now();
    if ((at >= 0) != atEnd) state.SkipWithError("wrong search result");
    copySeconds += std::chrono::duration<double>(t1 - t0).count();
    const double search = std::chrono::duration<double>(t2 - t1).count();
    searchSeconds += search;
    state.SetIterationTime(search);
  }
  state.counters["search_per_copy"] = copySeconds > 0 ? searchSeconds / copySeconds : 0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.GetLengthInChar() * 2);
}

void BM_SearchSubStringAbsent(benchmark::State& state) {
  Search(state, KORUnicodeString("quantization"), KORSearchForward, false);
}
void BM_SearchSubStringAtEnd(benchmark::State& state) {
  Search(state, KORUnicodeString("PELMWebViewerEvents"), KORSearchForward, true);
}
void BM_SearchSubStringOneUnit(benchmark::State& state) {
  Search(state, KORUnicodeString("#"), KORSearchForward, false);
}
void BM_SearchSubStringBackward(benchmark::State& state) {
  Search(state, KORUnicodeString("quantization"), KORSearchBackward, false);
}
BENCHMARK(BM_SearchSubStringAbsent)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchSubStringAtEnd)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchSubStringOneUnit)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchSubStringBackward)->UseManualTime()->Unit(benchmark::kMillisecond);

// Appends `pieces` small pieces, with += on KORUnicodeString and Append on
// the narrow text, against the same appends on std::u16string.
void BM_AppendSmallPieces(benchmark::State& state) {
  const int pieces = static_cast<int>(state.range(0));
  const KORUnicodeString piece("piece-");
  const std::u16string refPiece = piece.Units();
  double ownSeconds = 0;
  double refSeconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    KORUnicodeString s;
    for (int i = 0; i < pieces; ++i) {
      s += piece;
      s.Append("ab");
    }
    benchmark::DoNotOptimize(s.GetLengthInChar());
    auto t1 = Clock::now();
    std::u16string ref;
    for (int i = 0; i < pieces; ++i) {
      ref += refPiece;
      ref += u"ab";
    }
    benchmark::DoNotOptimize(ref.data());
    auto t2 = Clock::now();
    const double own = std::chrono::duration<double>(t1 - t0).count();
    ownSeconds += own;
    refSeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(own);
  }
  state.counters["per_u16string"] = refSeconds > 0 ? ownSeconds / refSeconds : 0;
  state.SetComplexityN(pieces);
}
BENCHMARK(BM_AppendSmallPieces)
    ->UseManualTime()
    ->RangeMultiplier(8)
    ->Range(1 << 10, 1 << 19)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
