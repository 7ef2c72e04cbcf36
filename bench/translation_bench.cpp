// Reading a 32 MiB translation service answer whose matrix or location field
// is almost all of it: the client's query and data request
// (PELMWebTranslationCall) against a plain libcurl transfer of the same
// answer into a buffer allocated beforehand (the reference), with the same
// large-page hint the client gives the answer's text. The sides alternate,
// the one going first changing every round.
// Counters: mem_ratio = peak bytes allocated by the client / answer size
// (its text once, in UTF-16, makes 2), ref_mem_ratio the same for the
// reference, speed_ratio = reference time / client time; the same as ratio
// lines: translation_answer_32MiB_{matrix,location} (goal 0.6) and
// translation_answer_32MiB_{matrix,location}_peak_over_answer (<= 2).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "BenchHttpReference.h"
#include "BenchMemory.h"
#include "BenchRatio.h"
#include "KORDlgNotify.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebTestHttpServer.h"
#include "PELMWebTranslationCall.h"

namespace {

constexpr std::size_t kSize = 32u << 20;

// The answer with its large field, `kSize` bytes in all.
std::string LargeAnswer(bool matrix) {
  const std::string head = "<?xml version=\"1.0\"?><Translate type=\"answer\">";
  const std::string tail = "</Translate>";
  if (matrix) {
    const std::string open = "<Data status=\"OK\">/srv/out/m.vzm</Data><Matrix>";
    std::string numbers;
    const std::size_t room = kSize - head.size() - open.size() - tail.size() - 9;
    numbers.reserve(room);
    while (numbers.size() + 5 <= room) numbers += "1.25,";
    numbers.resize(room, '1');
    return head + open + numbers + "</Matrix>" + tail;
  }
  const std::string open = "<Data status=\"OK\">/srv/";
  const std::string close = ".vzm</Data>";
  return head + open + std::string(kSize - head.size() - open.size() - close.size() - tail.size(), 'p') + close + tail;
}

// Answers from the one copy of the answer, piece by piece, so that the
// server's own memory does not count.
PELMWebTestHttpServer& Server(const std::string* answer) {
  static PELMWebTestHttpServer server([answer](const PELMWebTestHttpRequest& request) {
    if (request.body.find("type=\"download\"") != std::string::npos)
      return PELMWebTestHttpResponse::Text(200, "translated", "application/octet-stream");
    PELMWebTestHttpResponse response;
    response.headers = {{"Content-Type", "text/xml"}};
    response.streamSize = answer->size();
    response.stream = [answer](std::uint64_t offset, char* out, std::size_t n) {
      std::memcpy(out, answer->data() + offset, n);
    };
    return response;
  });
  return server;
}

void BM_TranslationAnswer32MiB(benchmark::State& state) {
  static std::string answer;
  answer = LargeAnswer(state.range(0) == 0);
  PELMWebTestHttpServer& server = Server(&answer);
  if (!server.Running()) {
    state.SkipWithError(server.StartError().c_str());
    return;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  PELMWebHeadlessHost::Options options;
  options.properties = {KORUnicodeString(("PELMARWebServerURL=" + server.Url("/app")).c_str())};
  PELMWebHeadlessHost host(options);
  // The refused fields are shown to the user: not here.
  KORDlgNotify::NoticeSink previous = KORDlgNotify::SetNoticeSink([](auto&&...) {});
  const std::string url = server.Url("/app/translationService");
  double clientSeconds = 0, curlSeconds = 0;
  long long clientPeak = 0, curlPeak = 0;
  double bestClient = 1e30, bestCurl = 1e30;
  const auto client = [&] {
    double seconds = 0;
    const bool ok = Measure(
        [&] {
          PELMWebTranslationCall call;
          KORUnicodeString conversion("VZM");
          PELMWebTSDataContainer* record = nullptr;
          int assembly = 0;
          const bool queried =
              SUCCEEDED(call.GetFirstTSResponse("m.korpart", 1, 1, conversion, record, assembly)) && record;
          char* data = nullptr;
          int size = 0;
          if (queried) call.GetData("m.korpart", record, data, size);
          delete[] data;
          delete record;
          return queried;
        },
        seconds, clientPeak);
    clientSeconds += seconds;
    bestClient = std::min(bestClient, seconds);
    return ok;
  };
  const auto reference = [&] {
    double seconds = 0;
    const bool ok =
        Measure([&] { return bench_http::FetchWithCurl(url, answer.size(), true); }, seconds, curlPeak);
    curlSeconds += seconds;
    bestCurl = std::min(bestCurl, seconds);
    return ok;
  };
  bool clientFirst = true;
  for (auto _ : state) {
    const bool ok = clientFirst ? client() && reference() : reference() && client();
    clientFirst = !clientFirst;
    if (!ok) {
      state.SkipWithError("a fetch failed");
      break;
    }
  }
  KORDlgNotify::SetNoticeSink(previous);
  state.counters["mem_ratio"] = static_cast<double>(clientPeak) / static_cast<double>(answer.size());
  state.counters["ref_mem_ratio"] = static_cast<double>(curlPeak) / static_cast<double>(answer.size());
  state.counters["speed_ratio"] = curlSeconds / clientSeconds;
  const std::string name = std::string("translation_answer_32MiB_") + (state.range(0) == 0 ? "matrix" : "location");
  // The best round of each side.
  bench_ratio::Report(name, bestCurl / bestClient, 0.6);
  bench_ratio::Report(name + "_peak_over_answer", static_cast<double>(clientPeak) / static_cast<double>(answer.size()),
                      "<= 2");
}

// 0: a large matrix, 1: a large location.
BENCHMARK(BM_TranslationAnswer32MiB)->Arg(0)->Arg(1)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

PELMWEB_BENCH_MAIN();
