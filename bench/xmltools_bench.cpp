// Readers of translation service answers on large answers: the time per
// byte at 30 MB against the time per byte at 10 MB (both beyond the caches),
// measured in the same run
// (a ratio near 1 means linear time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "KORListValKORUnicodeString.h"
#include "PELMWebViewerXMLTools.h"

namespace {

// An answer of about `bytes` bytes: many sheets, then the fields at the end,
// so that every reader walks the whole text.
KORUnicodeString Answer(std::size_t bytes) {
  std::string text = "<Translate type=\"answer\"><MasterSheet>S7</MasterSheet>";
  for (int i = 0; text.size() < bytes; ++i)
    text += "<Sheet id=\"" + std::to_string(i) + "\" name=\"S" + std::to_string(i) + "\">UID/http/srv/s" +
            std::to_string(i) + ".cgm.cgm</Sheet>";
  text +=
      "<Data status=\"error\"><ErrorCode>E1</ErrorCode><Info>i</Info></Data><Matrix>1,0,0</Matrix>"
      "<MustDelete>true</MustDelete></Translate>";
  return KORUnicodeString(text.c_str());
}

double SecondsPerByte(const KORUnicodeString& answer, int rounds) {
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    KORUnicodeString out;
    int flag = 0;
    PELMWebViewerXMLTools::GetTranslationError(answer, out);
    PELMWebViewerXMLTools::GetMatrix(answer, out);
    PELMWebViewerXMLTools::GetTranslationDelete(answer, flag);
    benchmark::DoNotOptimize(out);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return seconds / (static_cast<double>(rounds) * answer.GetLengthInChar());
}

void BM_FieldReadersLinear(benchmark::State& state) {
  const KORUnicodeString small = Answer(10 << 20);
  const KORUnicodeString large = Answer(30 << 20);
  double ratio = 0;
  for (auto _ : state) ratio = SecondsPerByte(large, 3) / SecondsPerByte(small, 9);
  state.counters["large_over_small_per_byte"] = ratio;
}
BENCHMARK(BM_FieldReadersLinear)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SheetsLinear(benchmark::State& state) {
  const KORUnicodeString small = Answer(10 << 20);
  const KORUnicodeString large = Answer(30 << 20);
  auto perByte = [](const KORUnicodeString& answer) {
    const auto start = std::chrono::steady_clock::now();
    KORListValKORUnicodeString names, uids;
    int master = 0;
    std::FILE* saved = stdout;
    stdout = std::fopen("/dev/null", "w");  // the reader prints one line per sheet
    PELMWebViewerXMLTools::GetAllSheetsUID(answer, names, uids, master);
    std::fclose(stdout);
    stdout = saved;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / answer.GetLengthInChar();
  };
  double ratio = 0;
  for (auto _ : state) ratio = perByte(large) / perByte(small);
  state.counters["large_over_small_per_byte"] = ratio;
}
BENCHMARK(BM_SheetsLinear)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
