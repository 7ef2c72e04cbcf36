// Number display and unit symbols against references measured in the same
// run, in a settings folder of the run's own.
//
// DoubleToString (with the settings it reads) against snprintf("%.3f") of the
// same values: at least as fast.
// A symbol look-up in a catalog that is missing (PELMWebCatalogTexts) against
// a look-up in a catalog held in memory: at least as fast, that is, no
// search of the disk on each call (the platform's own look-up of a missing
// catalog, which does search, is measured beside them for comparison).
//
// The sides alternate, the one going first changing every round. The ratios
// (project speed over reference speed) are printed at the end, one line
// each: "ratio NAME = X (goal G)".
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "BenchInputs.h"
#include "BenchRatio.h"
#include "KORMsgCatalog.h"
#include "PELMWebCatalogTexts.h"
#include "PELMWebUnitsCatalog.h"
#include "PELMWebViewerDataMember.h"

namespace {

constexpr const char* kMissingCatalog = "PELMWebBenchMissingCatalog";

// Values as the viewer shows them: lengths, coordinates, small and large.
constexpr double kValues[] = {12.5, 123456.789, 0.0004, 1234567.0, -3.14159, 42.0, 0.0015, 999.999, -250.125, 7.0};
constexpr int kValueCount = sizeof kValues / sizeof kValues[0];

void Project(int& i) {
  const KORUnicodeString text = PELMWebViewerDataMember::DoubleToString(kValues[i], 0);
  benchmark::DoNotOptimize(text.GetLengthInChar());
  i = i + 1 == kValueCount ? 0 : i + 1;
}

void Reference(int& i) {
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%.3f", kValues[i]);
  benchmark::DoNotOptimize(n);
  benchmark::DoNotOptimize(text);
  i = i + 1 == kValueCount ? 0 : i + 1;
}

const PELMWebCatalogTexts& MissingTexts() {
  static const PELMWebCatalogTexts texts(kMissingCatalog);
  return texts;
}

const KORMsgCatalog& LoadedCatalog() {
  static const KORMsgCatalog catalog = [] {
    KORMsgCatalog c;
    c.LoadMsgCatalog(PELMWebUnitsCatalog::kName);
    return c;
  }();
  return catalog;
}

void SymbolFromMissingCatalog() {
  const KORUnicodeString symbol = MissingTexts().Message("SYMBOL_INCH", "in");
  benchmark::DoNotOptimize(symbol.GetLengthInChar());
}

void SymbolFromLoadedCatalog() {
  const KORUnicodeString symbol = LoadedCatalog().GetCatalogMsg("SYMBOL_INCH");
  benchmark::DoNotOptimize(symbol.GetLengthInChar());
}

void BM_DoubleToString(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) Project(i);
}
BENCHMARK(BM_DoubleToString);

void BM_SnprintfReference(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) Reference(i);
}
BENCHMARK(BM_SnprintfReference);

void BM_DoubleToStringWithUnit(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    const KORUnicodeString text = PELMWebViewerDataMember::DoubleToStringWithUnit(kValues[i], "LENGTH", 0);
    benchmark::DoNotOptimize(text.GetLengthInChar());
    i = i + 1 == kValueCount ? 0 : i + 1;
  }
}
BENCHMARK(BM_DoubleToStringWithUnit);

void BM_SymbolFromMissingCatalog(benchmark::State& state) {
  for (auto _ : state) SymbolFromMissingCatalog();
}
BENCHMARK(BM_SymbolFromMissingCatalog);

void BM_SymbolFromLoadedCatalog(benchmark::State& state) {
  for (auto _ : state) SymbolFromLoadedCatalog();
}
BENCHMARK(BM_SymbolFromLoadedCatalog);

void BM_PlatformLookupOfMissingCatalog(benchmark::State& state) {
  for (auto _ : state) {
    const KORUnicodeString symbol = KORMsgCatalog::BuildMessage(kMissingCatalog, "SYMBOL_INCH", nullptr, 0, "in");
    benchmark::DoNotOptimize(symbol.GetLengthInChar());
  }
}
BENCHMARK(BM_PlatformLookupOfMissingCatalog);

void PrintRatio(const char* name, const bench_ratio::Times& times, double goal) {
  std::printf("ratio %s = %.2f (goal %.1f)\n", name, times.Ratio(), goal);
}

}  // namespace

int main(int argc, char** argv) {
  // The settings the formatter reads come from a folder of this run's own,
  // never from the user's.
  char folder[] = "/tmp/pelmweb-bench-settings-XXXXXX";
  if (::mkdtemp(folder) != nullptr) ::setenv("KOR_SETTINGS_PATH", folder, 1);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // The ratios, the sides alternated in this run, best round of each.
  constexpr int kCalls = 200000;
  int i = 0, j = 0;
  PrintRatio("DoubleToString_vs_snprintf",
             bench_ratio::Alternate([&] { Project(i); }, [&] { Reference(j); }, kCalls), 1.0);
  PrintRatio("SymbolOfMissingCatalog_vs_catalogInMemory",
             bench_ratio::Alternate(SymbolFromMissingCatalog, SymbolFromLoadedCatalog, kCalls), 1.0);

  (void)std::system((std::string("rm -rf '") + folder + "'").c_str());
  return 0;
}
