// The translation service against the work it wraps, in one run:
// - translation_service_round_trip: a STEP assembly of 300 parts translated
//   through the service (query and download, each query with its own SAG so
//   that the cache never answers) over the same Open CASCADE read, mesh and
//   GLB write called directly (goal: at least 0.8);
// - translation_cache_hit: the first translation of a model over a query
//   the cache answers, with its download (goal: at least 50);
// - translation_workers_scaling: 8 clients at once on 4 workers, each
//   request a different model, over 4 times one worker's rate (goal: at
//   least 0.7).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatio.h"
#include "KORHttpClient.h"
#include "PELMWebCadReader.h"
#include "PELMWebGlbWriter.h"
#include "PELMWebStepFixture.h"
#include "PELMWebTestTranslationService.h"
#include "TestEnvironment.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> gSagCount{0};

std::string Post(const std::string& url, const std::string& body) {
  KORHttpClient client(nullptr, 1, 1);
  char* answer = nullptr;
  int size = 0;
  int status = 0;
  client.Post(url.c_str(), 1, body.data(), static_cast<int>(body.size()), kKORHttpBodyXml, status, answer, size);
  std::string text = answer != nullptr ? std::string(answer, static_cast<std::size_t>(size)) : std::string();
  delete[] answer;
  return text;
}

// A query (with the SAG given) and the download of its result: the bytes.
std::size_t Translate(const std::string& server, const std::string& location, const std::string& sag) {
  const std::string url = server + "/translationService";
  const std::string answer =
      Post(url, "<?xml version=\"1.0\"?><Translate type=\"query\"><Location>" + location +
                    "</Location><ConversionType></ConversionType><ViewerType>3</ViewerType><Native>true</Native><SAG>" +
                    sag + "</SAG></Translate>");
  const std::size_t open = answer.find("type=\"GLB\">");
  const std::size_t close = answer.find("</Data>");
  if (open == std::string::npos || close == std::string::npos) return 0;
  const std::string where = answer.substr(open + 11, close - open - 11);
  return Post(url, "<?xml version=\"1.0\"?><Translate type=\"download\"><Location>" + where +
                       "</Location><MustDelete>true</MustDelete></Translate>")
      .size();
}

// A SAG of 0.2 mm that no query sent before: a cache miss, the same mesh.
std::string FreshSag() {
  char text[32];
  std::snprintf(text, sizeof text, "%.9f", 0.2 + 1e-9 * ++gSagCount);
  return text;
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_TranslationService(benchmark::State& state) {
  pelmweb_test::TempFolder models, cache;
  pelmweb_test::WriteStep(pelmweb_test::MakeBracket(299, true), models / "assembly.step");
  for (int i = 0; i < 8; ++i)
    pelmweb_test::WriteStep(pelmweb_test::MakeBracket(24, true, ("Model" + std::to_string(i)).c_str()),
                            models / ("model" + std::to_string(i) + ".step"));
  pelmweb_test::TestTranslationService service(
      {"--models", models.Path(), "--cache", cache.Path(), "--workers", "4", "--timeout", "600"});
  if (service.Port() <= 0) {
    state.SkipWithError("the translation service did not start");
    return;
  }
  const std::string server = service.Url();
  for (auto _ : state) {
    // Round trip against the direct calls.
    const bench_ratio::Times round = bench_ratio::Alternate(
        [&] { benchmark::DoNotOptimize(Translate(server, "assembly.step", FreshSag())); },
        [&] {
          PELMWebCadProduct product;
          PELMWebCadReader::Failure failure;
          PELMWebCadReader::Read(models / "assembly.step", PELMWebCadReader::Format::kStep, 0.2, product, failure);
          std::ofstream out(cache / "direct.glb", std::ios::binary);
          std::string why;
          PELMWebGlbWriter::Write(product, out, why);
        },
        1, 4);
    bench_ratio::Report("translation_service_round_trip", round.Ratio(), 0.8);

    // A cache hit against a first translation.
    const std::string sag = FreshSag();
    auto start = Clock::now();
    Translate(server, "assembly.step", sag);
    const double first = Seconds(start);
    double hit = 1e30;
    for (int i = 0; i < 10; ++i) {
      start = Clock::now();
      Translate(server, "assembly.step", sag);
      hit = std::min(hit, Seconds(start));
    }
    bench_ratio::Report("translation_cache_hit", first / hit, 50);

    // 8 clients on 4 workers against one worker's rate.
    double single = 1e30;
    for (int i = 0; i < 8; ++i) {
      start = Clock::now();
      Translate(server, "model" + std::to_string(i) + ".step", FreshSag());
      single = std::min(single, Seconds(start));
    }
    constexpr int kClients = 8;
    constexpr int kEach = 3;
    std::vector<std::thread> clients;
    start = Clock::now();
    for (int c = 0; c < kClients; ++c)
      clients.emplace_back([&, c] {
        for (int i = 0; i < kEach; ++i) Translate(server, "model" + std::to_string(c) + ".step", FreshSag());
      });
    for (std::thread& client : clients) client.join();
    const double throughput = kClients * kEach / Seconds(start);
    // The models are alike in size; one worker's rate is its best one.
    bench_ratio::Report("translation_workers_scaling", throughput / (4.0 / single), 0.7);
  }
}
BENCHMARK(BM_TranslationService)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

PELMWEB_BENCH_MAIN();
