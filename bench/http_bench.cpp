// Fetching a 256 MiB answer from a local server: KORHttpClient::Get against a
// plain libcurl transfer into a buffer allocated beforehand (the reference).
// Counters: speed_ratio = reference time / client time (1 means as fast),
// mem_ratio = peak bytes allocated by the client's fetch / answer size.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "BenchMemory.h"
#include "KORHttpClient.h"
#include "PELMWebTestHttpServer.h"

namespace {

constexpr std::size_t kSize = 256u << 20;

PELMWebTestHttpServer& Server() {
  static PELMWebTestHttpServer server(
      [](const PELMWebTestHttpRequest&) { return PELMWebTestHttpResponse::Pattern(kSize); });
  return server;
}

struct Preallocated {
  char* data;
  std::size_t size;
  std::size_t capacity;
};

size_t Write(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<Preallocated*>(user);
  const size_t n = size * count;
  if (out->size + n > out->capacity) return 0;
  std::memcpy(out->data + out->size, data, n);
  out->size += n;
  return n;
}

// The reference: one easy transfer into a buffer of the known size.
bool FetchWithCurl(const std::string& url) {
  Preallocated out{new char[kSize], 0, kSize};
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
  const bool ok = curl_easy_perform(curl) == CURLE_OK && out.size == kSize;
  curl_easy_cleanup(curl);
  benchmark::DoNotOptimize(out.data);
  delete[] out.data;
  return ok;
}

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
  state.counters["mem_ratio"] = static_cast<double>(clientPeak) / static_cast<double>(kSize);
  state.counters["ref_mem_ratio"] = static_cast<double>(curlPeak) / static_cast<double>(kSize);
  state.counters["client_MBps"] =
      static_cast<double>(kSize) * static_cast<double>(state.iterations()) / clientSeconds / 1e6;
  state.counters["curl_MBps"] =
      static_cast<double>(kSize) * static_cast<double>(state.iterations()) / curlSeconds / 1e6;
}

BENCHMARK(BM_HttpGet256MiB)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
