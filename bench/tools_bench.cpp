// Whole pelmweb processes against the system's own tools on 64 MB, each run
// as a process of its own with its output thrown away:
//   pelmweb base64 encode FILE   vs  base64 -w0 FILE (the same one-line text)
//   pelmweb base64 decode TEXT   vs  base64 -d TEXT
//   pelmweb md5 -f FILE          vs  md5sum FILE
// The two sides run in turns, the side going first changing every round;
// ratios are pelmweb's speed over the other tool's (best run of each). The
// peak lines give pelmweb's largest resident memory in MiB, that of
// `pelmweb archive pack` of 64 MB in 8 files over the input's size, and
// those of `pelmweb archive list` and `unpack` of that archive over the
// archive's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "PELMWebBase64Kernels.h"

namespace {

constexpr std::size_t kSize = 64u << 20;

struct Run {
  double seconds = 0;
  double peakMiB = 0;
  bool ok = false;
};

// Runs `argv` with its standard output on /dev/null.
Run Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  Run run;
  int status = 0;
  struct rusage usage {};
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return run;
}

struct Files {
  std::filesystem::path folder;
  std::string bytes, text;
  std::vector<std::string> parts;
  Files() {
    folder = std::filesystem::temp_directory_path() / ("pelmweb-tools-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    bytes = (folder / "bytes").string();
    text = (folder / "text").string();
    // Written in blocks, so that this process stays small: a child's peak
    // memory counts what it held before it ran the tool.
    std::FILE* whole = std::fopen(bytes.c_str(), "wb");
    std::FILE* encoded = std::fopen(text.c_str(), "wb");
    std::vector<std::FILE*> pieces;
    for (int i = 0; i < 8; ++i) {
      parts.push_back((folder / ("part" + std::to_string(i))).string());
      pieces.push_back(std::fopen(parts.back().c_str(), "wb"));
    }
    std::mt19937_64 rng(kSize);
    constexpr std::size_t kBlock = 3u << 18;  // a multiple of 3: the texts of the blocks join
    constexpr std::size_t kPart = kSize / 8;
    std::vector<unsigned char> block(kBlock);
    std::vector<char> chars(4 * kBlock / 3);
    for (std::size_t at = 0; at < kSize; at += kBlock) {
      const std::size_t n = std::min(kBlock, kSize - at);
      for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<unsigned char>(rng());
      std::fwrite(block.data(), 1, n, whole);
      for (std::size_t i = 0; i < n;) {
        const std::size_t part = (at + i) / kPart;
        const std::size_t take = std::min(n - i, (part + 1) * kPart - (at + i));
        std::fwrite(block.data() + i, 1, take, pieces[part]);
        i += take;
      }
      PELMWebBase64Kernels::Encode(block.data(), n, chars.data());
      std::fwrite(chars.data(), 1, 4 * ((n + 2) / 3), encoded);
    }
    std::fclose(whole);
    std::fclose(encoded);
    for (std::FILE* piece : pieces) std::fclose(piece);
  }
  ~Files() { std::filesystem::remove_all(folder); }
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

// Best runs of pelmweb and of the reference, in turns.
void Compare(benchmark::State& state, const std::string& name, const std::vector<std::string>& ours,
             const std::vector<std::string>& reference, double goal) {
  for (auto _ : state) state.SetIterationTime(Spawn(ours).seconds);
  Run best{1e30, 0, true}, bestReference{1e30, 0, true};
  double peak = 0;
  for (int round = 0; round < 6; ++round) {
    for (int side = 0; side < 2; ++side) {
      const bool oursNow = (round + side) % 2 == 0;
      const Run run = Spawn(oursNow ? ours : reference);
      if (!run.ok) {
        const std::string what = (oursNow ? ours[0] : reference[0]) + " failed";
        state.SkipWithError(what.c_str());
        return;
      }
      Run& b = oursNow ? best : bestReference;
      b.seconds = std::min(b.seconds, run.seconds);
      if (oursNow) peak = std::max(peak, run.peakMiB);
    }
  }
  bench_ratio::Report("tool_" + name, bestReference.seconds / best.seconds, goal);
  bench_ratio::Report("tool_" + name + "_peak_mib", peak, std::string("<= 16"));
}

void BM_Base64Encode(benchmark::State& state) {
  const Files& f = TheFiles();
  Compare(state, "base64_encode_64MB", {PELMWEB_TOOL, "base64", "encode", f.bytes}, {"base64", "-w0", f.bytes}, 1.5);
}

void BM_Base64Decode(benchmark::State& state) {
  const Files& f = TheFiles();
  Compare(state, "base64_decode_64MB", {PELMWEB_TOOL, "base64", "decode", f.text}, {"base64", "-d", f.text}, 1.5);
}

void BM_Md5(benchmark::State& state) {
  const Files& f = TheFiles();
  Compare(state, "md5_64MB", {PELMWEB_TOOL, "md5", "-f", f.bytes}, {"md5sum", f.bytes}, 1);
}

void BM_ArchivePack(benchmark::State& state) {
  const Files& f = TheFiles();
  std::vector<std::string> argv = {PELMWEB_TOOL, "archive", "pack", "-o", (f.folder / "out.arc").string()};
  argv.insert(argv.end(), f.parts.begin(), f.parts.end());
  double peak = 0;
  for (auto _ : state) {
    const Run run = Spawn(argv);
    if (!run.ok) {
      state.SkipWithError("pack failed");
      return;
    }
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peakMiB);
  }
  bench_ratio::Report("tool_archive_pack_peak_over_input", peak / 64.0, std::string("<= 1.3"));
}

// The archive of the 8 parts, packed once.
const std::string& PackedArchive() {
  static const std::string archive = [] {
    const Files& f = TheFiles();
    const std::string out = (f.folder / "read.arc").string();
    std::vector<std::string> argv = {PELMWEB_TOOL, "archive", "pack", "-o", out};
    argv.insert(argv.end(), f.parts.begin(), f.parts.end());
    return Spawn(argv).ok ? out : std::string();
  }();
  return archive;
}

// The peak resident memory of `pelmweb archive ARGS...` over the archive's
// size.
void ArchiveRead(benchmark::State& state, const std::string& name, const std::vector<std::string>& args) {
  const std::string& archive = PackedArchive();
  if (archive.empty()) {
    state.SkipWithError("pack failed");
    return;
  }
  std::vector<std::string> argv = {PELMWEB_TOOL, "archive"};
  argv.insert(argv.end(), args.begin(), args.end());
  double peak = 0;
  for (auto _ : state) {
    const Run run = Spawn(argv);
    if (!run.ok) {
      state.SkipWithError((name + " failed").c_str());
      return;
    }
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peakMiB);
  }
  const double archiveMiB = static_cast<double>(std::filesystem::file_size(archive)) / (1 << 20);
  bench_ratio::Report("tool_archive_" + name + "_peak_over_archive", peak / archiveMiB, std::string("<= 2"));
}

void BM_ArchiveList(benchmark::State& state) { ArchiveRead(state, "list", {"list", PackedArchive()}); }

void BM_ArchiveUnpack(benchmark::State& state) {
  const std::string folder = (TheFiles().folder / "unpacked").string();
  ArchiveRead(state, "unpack", {"unpack", PackedArchive(), "-C", folder});
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_Base64Encode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Base64Decode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Md5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ArchivePack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ArchiveList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ArchiveUnpack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

PELMWEB_BENCH_MAIN();
