// Side-by-side timing of the project against a reference, and the summary
// lines every benchmark program ends with:
//   ratio NAME = X (goal G)
// where X is the project's speed over the reference's (above 1: the project
// is faster), both measured in the same run with the two sides alternated.
// Use PELMWEB_BENCH_MAIN() instead of BENCHMARK_MAIN().
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench_ratio {

struct Line {
  std::string name;
  double value;
  std::string goal;  // "4" (at least) or "<= 1.2" (at most)
};

inline std::vector<Line>& Lines() {
  static std::vector<Line> lines;
  return lines;
}

// Records a summary line; a later report of the same name replaces it (each
// benchmark may run more than once).
inline void Report(const std::string& name, double value, const std::string& goal) {
  for (Line& line : Lines())
    if (line.name == name) {
      line.value = value;
      line.goal = goal;
      return;
    }
  Lines().push_back(Line{name, value, goal});
}

inline void Report(const std::string& name, double value, double goal) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", goal);
  Report(name, value, std::string(text));
}

// The vector kernel a coder ran ("avx2", "avx512vbmi", "scalar"), printed
// after the ratio lines as "kernel NAME = K".
inline std::vector<std::pair<std::string, std::string>>& Kernels() {
  static std::vector<std::pair<std::string, std::string>> kernels;
  return kernels;
}

inline void ReportKernel(const std::string& name, const std::string& kernel) {
  for (auto& entry : Kernels())
    if (entry.first == name) {
      entry.second = kernel;
      return;
    }
  Kernels().emplace_back(name, kernel);
}

struct Times {
  double project;    // best seconds per call
  double reference;  // best seconds per call
  // Project speed over reference speed.
  double Ratio() const { return reference / project; }
};

// Seconds one call of `f` takes (its result kept from the optimiser).
template <typename F>
double SecondsOf(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(f());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `project` and `reference` `calls` times each per round, for `rounds`
// rounds, the side that goes first changing every round; gives the best
// seconds per call of each side. Both get one warm-up call first. With a
// `pause`, each timed turn comes after that long untimed (the time between
// loads, in which the machine settles and a spare reader gets ready).
template <typename P, typename R>
Times Alternate(P&& project, R&& reference, int calls, int rounds = 6,
                std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
  using Clock = std::chrono::steady_clock;
  const auto time = [calls, pause](auto& f) {
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) f();
    return std::chrono::duration<double>(Clock::now() - start).count() / calls;
  };
  project();
  reference();
  Times best{1e30, 1e30};
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      best.project = std::min(best.project, time(project));
      best.reference = std::min(best.reference, time(reference));
    } else {
      best.reference = std::min(best.reference, time(reference));
      best.project = std::min(best.project, time(project));
    }
  }
  return best;
}

inline void PrintLines() {
  std::fflush(stdout);
  for (const Line& line : Lines())
    std::printf("ratio %s = %.2f (goal %s)\n", line.name.c_str(), line.value, line.goal.c_str());
  for (const auto& [name, kernel] : Kernels()) std::printf("kernel %s = %s\n", name.c_str(), kernel.c_str());
  std::fflush(stdout);
}

inline int Main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintLines();
  return 0;
}

}  // namespace bench_ratio

#define PELMWEB_BENCH_MAIN() \
  int main(int argc, char** argv) { return bench_ratio::Main(argc, argv); }
