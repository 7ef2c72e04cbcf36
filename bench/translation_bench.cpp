// Reading a 32 MiB translation service answer whose matrix or location field
// is almost all of it: the client's query and data request
// (PELMWebTranslationCall) against a plain libcurl transfer of the same
// answer into a buffer allocated beforehand (the reference), with the same
// large-page hint the client gives the answer's text and the same receive
// buffer (64 KiB) the client asks for. The sides alternate, the one going
// first changing every round; each side's best round counts.
// Counters: mem_ratio = peak bytes allocated by the client / answer size
// (its text once, in UTF-16, makes 2), ref_mem_ratio the same for the
// reference, speed_ratio = reference time / client time; the same as ratio
// lines: translation_answer_32MiB_{matrix,location} (goal 0.6) and
// translation_answer_32MiB_{matrix,location}_peak_over_answer (<= 2).
// The bytes counted are every operator new and every allocation of the
// transfer library (its receive buffer included) during the side's run; the
// service runs in a process of its own, so that what it allocates to serve
// counts for neither side.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
// The receive buffer the client asks for on the service's exchanges, which
// the reference transfer gets too.
constexpr long kReceiveBuffer = 64 * 1024;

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

// The transfer library's allocations, counted with the process's own.
void* CurlMalloc(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  return p ? Track(p) : nullptr;
}
void CurlFree(void* p) { Untrack(p); }
void* CurlRealloc(void* p, std::size_t n) {
  if (p == nullptr) return CurlMalloc(n);
  if (n == 0) {
    CurlFree(p);
    return nullptr;
  }
  const auto before = static_cast<long long>(malloc_usable_size(p));
  void* q = std::realloc(p, n);
  if (q == nullptr) return nullptr;
  gAllocated -= before;
  return Track(q);
}
char* CurlStrdup(const char* text) {
  const std::size_t n = std::strlen(text) + 1;
  auto* p = static_cast<char*>(CurlMalloc(n));
  if (p) std::memcpy(p, text, n);
  return p;
}
void* CurlCalloc(std::size_t count, std::size_t size) {
  void* p = std::calloc(count ? count : 1, size ? size : 1);
  return p ? Track(p) : nullptr;
}

// The service stand-in, in a child process made once the answer is: it
// answers the query with the answer, piece by piece, and a download with a
// few bytes. On a core of its own when the process has two or more (the
// measured sides then run on another).
class ServiceProcess {
 public:
  explicit ServiceProcess(const std::string& answer) {
    // Chosen once: the process keeps to the client's core afterwards.
    static const bench_http::CoreSplit cores = bench_http::ChooseCores();
    int ready[2];
    if (::pipe(ready) != 0) {
      _error = "no pipe";
      return;
    }
    const pid_t parent = ::getpid();
    _pid = ::fork();
    if (_pid == 0) {
      ::close(ready[0]);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(0);
      if (cores.server >= 0) bench_http::PinThisThread(cores.server);
      Serve(answer, ready[1]);
    }
    ::close(ready[1]);
    if (_pid < 0) {
      ::close(ready[0]);
      _error = "no child process";
      return;
    }
    pollfd wait{ready[0], POLLIN, 0};
    int port = 0;
    if (::poll(&wait, 1, 60000) != 1 || ::read(ready[0], &port, sizeof port) != sizeof port || port <= 0)
      _error = "the service did not start";
    ::close(ready[0]);
    _port = port;
    if (cores.server >= 0 && bench_http::PinThisThread(cores.client))
      std::printf("service on core %d, client on core %d\n", cores.server, cores.client);
    else
      std::printf("service and client share the cores of the process\n");
  }
  ~ServiceProcess() {
    if (_pid <= 0) return;
    ::kill(_pid, SIGKILL);
    ::waitpid(_pid, nullptr, 0);
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Empty while the service runs.
  const std::string& Error() const { return _error; }
  std::string Url(const char* target) const { return "http://127.0.0.1:" + std::to_string(_port) + target; }

 private:
  [[noreturn]] static void Serve(const std::string& answer, int ready) {
    PELMWebTestHttpServer server([&answer](const PELMWebTestHttpRequest& request) {
      if (request.body.find("type=\"download\"") != std::string::npos)
        return PELMWebTestHttpResponse::Text(200, "translated", "application/octet-stream");
      PELMWebTestHttpResponse response;
      response.headers = {{"Content-Type", "text/xml"}};
      response.streamSize = answer.size();
      response.stream = [&answer](std::uint64_t offset, char* out, std::size_t n) {
        std::memcpy(out, answer.data() + offset, n);
      };
      return response;
    });
    const int port = server.Running() ? server.Port() : -1;
    if (::write(ready, &port, sizeof port) != sizeof port || port < 0) ::_exit(1);
    ::close(ready);
    for (;;) ::pause();
  }

  pid_t _pid = -1;
  int _port = 0;
  std::string _error;
};

void BM_TranslationAnswer32MiB(benchmark::State& state) {
  // Before any other use of the transfer library, so that it allocates
  // through the counters.
  static const bool counted =
      curl_global_init_mem(CURL_GLOBAL_DEFAULT, CurlMalloc, CurlFree, CurlRealloc, CurlStrdup, CurlCalloc) == CURLE_OK;
  if (!counted) {
    state.SkipWithError("the transfer library could not be initialised");
    return;
  }
  const std::string answer = LargeAnswer(state.range(0) == 0);
  ServiceProcess service(answer);
  if (!service.Error().empty()) {
    state.SkipWithError(service.Error().c_str());
    return;
  }
  PELMWebHeadlessHost::Options options;
  options.properties = {KORUnicodeString(("PELMARWebServerURL=" + service.Url("/app")).c_str())};
  PELMWebHeadlessHost host(options);
  // The refused fields are shown to the user: not here.
  KORDlgNotify::NoticeSink previous = KORDlgNotify::SetNoticeSink([](auto&&...) {});
  const std::string url = service.Url("/app/translationService");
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
        Measure([&] { return bench_http::FetchWithCurl(url, answer.size(), true, kReceiveBuffer); }, seconds, curlPeak);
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
BENCHMARK(BM_TranslationAnswer32MiB)->Arg(0)->Arg(1)->Iterations(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

PELMWEB_BENCH_MAIN();
