// MD5 over 64 MB (and 1 MB) against OpenSSL's MD5 on the same bytes.
// Reports ratio_vs_openssl = reference time / library time (above 1: the
// library is faster), both measured in the same run, best of a few rounds.
#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "BenchInputs.h"
#include "PELMWebMD5.h"

// The reference digest; OpenSSL 3 marks the one-shot call deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

const std::string& Bytes(std::size_t n) { return bench_inputs::RandomBytes(n); }

using bench_inputs::SecondsPerCall;

void Library(const std::string& in, unsigned char* digest) {
  PELMWebMD5 md5;
  md5.Init();
  md5.Update(in.data(), static_cast<int>(in.size()));
  md5.Final(digest);
}

void BM_MD5Update(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string& in = Bytes(n);
  unsigned char digest[16];
  for (auto _ : state) {
    Library(in, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));

  unsigned char reference[16];
  MD5(reinterpret_cast<const unsigned char*>(in.data()), n, reference);
  if (std::memcmp(digest, reference, 16) != 0) {
    state.SkipWithError("digests differ");
    return;
  }
  const int calls = n >= (32u << 20) ? 2 : 50;
  const double library = SecondsPerCall(
      [&] {
        Library(in, digest);
        benchmark::DoNotOptimize(digest);
      },
      calls);
  const double openssl = SecondsPerCall(
      [&] {
        MD5(reinterpret_cast<const unsigned char*>(in.data()), n, reference);
        benchmark::DoNotOptimize(reference);
      },
      calls);
  state.counters["ratio_vs_openssl"] = openssl / library;
}

BENCHMARK(BM_MD5Update)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
