// Fetching a 256 MiB answer from a local server: KORHttpClient::Get against a
// plain libcurl transfer into a buffer allocated beforehand (the reference).
// Counters: speed_ratio = reference time / client time (1 means as fast),
// mem_ratio = peak bytes allocated by the client's fetch / answer size; the
// speed ratio is also the summary line "ratio http_get_256MiB". The server
// runs on a core of its own when there are two or more (the first line of
// the output says which).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "BenchHttpReference.h"
#include "BenchMemory.h"
#include "BenchRatio.h"
#include "KORHttpClient.h"
#include "PELMWebTestHttpServer.h"

namespace {

constexpr std::size_t kSize = 256u << 20;

PELMWebTestHttpServer& Server() { return bench_http::PatternServer(kSize); }

bool FetchWithCurl(const std::string& url) { return bench_http::FetchWithCurl(url, kSize); }

bool FetchWithClient(const std::string& url) {
  KORHttpClient client(nullptr, 1, 1);
  char* data = nullptr;
  int size = 0;
  const bool ok = client.Get(url.c_str(), 0, data, size) == S_OK && static_cast<std::size_t>(size) == kSize;
  benchmark::DoNotOptimize(data);
  delete[] data;
  return ok;
}

void BM_HttpGet256MiB(benchmark::State& state) {
  if (!Server().Running()) {
    state.SkipWithError(Server().StartError().c_str());
    return;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string url = Server().Url("/big");
  double clientSeconds = 0, curlSeconds = 0;
  long long clientPeak = 0, curlPeak = 0;
  bool clientFirst = false;
  for (auto _ : state) {
    // Alternate the order so that neither always runs on a warm cache.
    clientFirst = !clientFirst;
    bool ok = true;
    if (clientFirst) ok = Measure([&] { return FetchWithClient(url); }, clientSeconds, clientPeak);
    ok = Measure([&] { return FetchWithCurl(url); }, curlSeconds, curlPeak) && ok;
    if (!clientFirst) ok = Measure([&] { return FetchWithClient(url); }, clientSeconds, clientPeak) && ok;
    if (!ok) {
      state.SkipWithError("a fetch failed");
      return;
    }
  }
  state.counters["speed_ratio"] = curlSeconds / clientSeconds;
  bench_ratio::Report("http_get_256MiB", curlSeconds / clientSeconds, 1);
  state.counters["mem_ratio"] = static_cast<double>(clientPeak) / static_cast<double>(kSize);
  state.counters["ref_mem_ratio"] = static_cast<double>(curlPeak) / static_cast<double>(kSize);
  state.counters["client_MBps"] =
      static_cast<double>(kSize) * static_cast<double>(state.iterations()) / clientSeconds / 1e6;
  state.counters["curl_MBps"] =
      static_cast<double>(kSize) * static_cast<double>(state.iterations()) / curlSeconds / 1e6;
}

BENCHMARK(BM_HttpGet256MiB)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

PELMWEB_BENCH_MAIN();
