// MD5 over 64 MB (and 1 MB) against OpenSSL's MD5 on the same bytes. The
// ratio is the library's speed over OpenSSL's, the two timed in turns, the
// side going first changing every round.
#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "BenchInputs.h"
#include "BenchRatio.h"
#include "PELMWebMD5.h"

// The reference digest; OpenSSL 3 marks the one-shot call deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

const std::string& Bytes(std::size_t n) { return bench_inputs::RandomBytes(n); }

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
  const int calls = n >= (32u << 20) ? 1 : 20;
  const auto times = bench_ratio::Alternate(
      [&] {
        Library(in, digest);
        benchmark::DoNotOptimize(digest);
      },
      [&] {
        MD5(reinterpret_cast<const unsigned char*>(in.data()), n, reference);
        benchmark::DoNotOptimize(reference);
      },
      calls);
  bench_ratio::Report("md5_" + std::to_string(n >> 20) + "MB", times.Ratio(), 1);
}

BENCHMARK(BM_MD5Update)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

PELMWEB_BENCH_MAIN();
