// The trace facility against references measured in the same run:
//   - a Print that traces nothing: with tracing off (a child process, since
//     the choice is made once per process) and for an item that is not
//     selected; goal 30 ns each;
//   - plain 100-byte lines against fprintf + fflush of the same lines to a
//     file; goal 0.8 of the reference's speed;
//   - enciphered 100-byte lines against spdlog's file sink flushing every
//     line (spdlog as a reference only); goal 0.5.
// At the end each comparison is printed as "ratio NAME = X (goal G)": the
// library's speed over the reference's, the two sides alternated (the side
// going first changing every round, best round of each). The two Prints
// that trace nothing have no reference: their times are printed as
// "time NAME = X ns (at most G)".
#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebTrace.h"
#include "PELMWebTraceDialog.h"
#include "PELMWebTraceItem.h"

namespace {

// Lines of 100 bytes with their line feed, as modules trace them: a number
// and a text formatted into "trace line NNNNNN: TEXT\n" (19 + 80 + 1 bytes).
constexpr const char* kFormat = "trace line %6d: %s\n";
constexpr std::size_t kLineBytes = 100;
const std::string& Text80() {
  static const std::string text(80, 'x');
  return text;
}

std::string Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/pelmweb-trace-bench-XXXXXX";
    return std::string(::mkdtemp(pattern) ? pattern : "/tmp");
  }();
  return folder;
}

const KORUnicodeString& ItemName(const char* name) {
  static std::map<std::string, KORUnicodeString> names;
  return names.try_emplace(name, name).first->second;
}

void BM_PrintOff(benchmark::State& state) {
  const KORUnicodeString& name = ItemName("PELMWebSelector");
  int i = 0;
  for (auto _ : state) PELMWebTrace::Print(name, 2, "value %d\n", ++i);
}

void BM_PrintFilteredOut(benchmark::State& state) {
  const KORUnicodeString& name = ItemName("PELMWebSelector");
  int i = 0;
  for (auto _ : state) PELMWebTrace::Print(name, 2, "value %d\n", ++i);
}

void BM_PrintPlain100(benchmark::State& state) {
  const KORUnicodeString& name = ItemName("PELMWebPlain");
  int i = 0;
  for (auto _ : state) PELMWebTrace::Print(name, 1, kFormat, ++i % 1000000, Text80().c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLineBytes));
}

void BM_FprintfFflush100(benchmark::State& state) {
  std::FILE* file = std::fopen((Folder() + "/fprintf.txt").c_str(), "wb");
  if (file == nullptr) {
    state.SkipWithError("cannot open the reference file");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    std::fprintf(file, kFormat, ++i % 1000000, Text80().c_str());
    std::fflush(file);
  }
  std::fclose(file);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLineBytes));
}

void BM_PrintEnciphered100(benchmark::State& state) {
  const KORUnicodeString& name = ItemName("PELMWebSecret");
  int i = 0;
  for (auto _ : state) PELMWebTrace::Print(name, 2, kFormat, ++i % 1000000, Text80().c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLineBytes));
}

void BM_SpdlogFileFlush100(benchmark::State& state) {
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(Folder() + "/spdlog.txt", true);
  spdlog::logger logger("reference", sink);
  logger.set_pattern("%v");  // the message alone, as the trace writes it
  logger.flush_on(spdlog::level::trace);
  int i = 0;
  // The same line; the sink adds the line feed.
  for (auto _ : state) logger.info("trace line {:6d}: {}", ++i % 1000000, Text80());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLineBytes));
}

// Records the time per iteration of each run, in nanoseconds.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
        times[run.benchmark_name()] = run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// Runs the "tracing off" benchmark in a child process whose environment does
// not ask for tracing; gives its time per call in nanoseconds, or -1.
double MeasureOffInChild() {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::close(fds[0]);
    ::unsetenv("KOBALOUTPUT");
    ::unsetenv("RZV_LOG_NAME");
    PELMWebHeadlessHost host;
    benchmark::RegisterBenchmark("BM_PrintOff", BM_PrintOff);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(nullptr);
    const double ns = reporter.times.count("BM_PrintOff") ? reporter.times["BM_PrintOff"] : -1;
    (void)!::write(fds[1], &ns, sizeof ns);
    ::_exit(0);
  }
  ::close(fds[1]);
  double ns = -1;
  if (::read(fds[0], &ns, sizeof ns) != sizeof ns) ns = -1;
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return ns;
}

void PrintTime(const char* name, double ns, double most) {
  if (ns > 0) std::printf("time %s = %.3g ns (at most %g)\n", name, ns, most);
}

// The plain and enciphered lines against their references, alternated.
void CompareLines() {
  std::FILE* file = std::fopen((Folder() + "/fprintf-alternate.txt").c_str(), "wb");
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(Folder() + "/spdlog-alternate.txt", true);
  spdlog::logger logger("alternate", sink);
  logger.set_pattern("%v");
  logger.flush_on(spdlog::level::trace);
  if (file == nullptr) return;
  const KORUnicodeString& plain = ItemName("PELMWebPlain");
  const KORUnicodeString& secret = ItemName("PELMWebSecret");
  int i = 0;
  constexpr int kCalls = 20000;
  const bench_ratio::Times plainTimes = bench_ratio::Alternate(
      [&] { PELMWebTrace::Print(plain, 1, kFormat, ++i % 1000000, Text80().c_str()); },
      [&] {
        std::fprintf(file, kFormat, ++i % 1000000, Text80().c_str());
        std::fflush(file);
      },
      kCalls);
  const bench_ratio::Times secretTimes = bench_ratio::Alternate(
      [&] { PELMWebTrace::Print(secret, 2, kFormat, ++i % 1000000, Text80().c_str()); },
      [&] { logger.info("trace line {:6d}: {}", ++i % 1000000, Text80()); }, kCalls);
  std::fclose(file);
  std::printf("ratio plain_vs_fprintf_fflush = %.2f (goal 0.8)\n", plainTimes.Ratio());
  std::printf("ratio enciphered_vs_spdlog_file_flush = %.2f (goal 0.5)\n", secretTimes.Ratio());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const double offNs = MeasureOffInChild();

  // This process traces into a scratch folder: the filtered item stays
  // unselected, the plain and enciphered items are selected.
  ::setenv("KOBALOUTPUT", (Folder() + "/bench").c_str(), 1);
  ::unsetenv("RZV_LOG_NAME");
  ::setenv("KORUserSettingPath", Folder().c_str(), 1);
  PELMWebHeadlessHost host;
  (void)PELMWebTrace::IsTraceAllowed();
  PELMWebTraceDialog* dialog = PELMWebTrace::GetTraceDialog();
  if (dialog == nullptr) {
    std::fprintf(stderr, "trace_bench: no trace dialog\n");
    return 1;
  }
  dialog->GetItem("PELMWebSelector");
  dialog->GetItem("PELMWebPlain")->SetSelected(true);
  dialog->GetItem("PELMWebSecret")->SetSelected(true);
  dialog->GetItem("PELMWebSecret")->SetPriority(9);

  benchmark::RegisterBenchmark("BM_PrintFilteredOut", BM_PrintFilteredOut);
  benchmark::RegisterBenchmark("BM_PrintPlain100", BM_PrintPlain100);
  benchmark::RegisterBenchmark("BM_FprintfFflush100", BM_FprintfFflush100);
  benchmark::RegisterBenchmark("BM_PrintEnciphered100", BM_PrintEnciphered100);
  benchmark::RegisterBenchmark("BM_SpdlogFileFlush100", BM_SpdlogFileFlush100);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto& t = reporter.times;
  std::printf("\n");  // the summary lines each start a line of their own
  PrintTime("print_off", offNs, 30);
  PrintTime("print_filtered_out", t.count("BM_PrintFilteredOut") ? t["BM_PrintFilteredOut"] : -1, 30);
  CompareLines();
  (void)std::system(("rm -rf '" + Folder() + "'").c_str());
  return 0;
}
