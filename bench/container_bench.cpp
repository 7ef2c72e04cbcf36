// One plug-in request round trip (connect, request, name, loop id, wake-up,
// status, closing request, close) through the plug-in loader, against the
// same exchange written directly on sockets here, with the same wake-up
// wait. Both talk to one container simulator serving in a thread of this
// process, told to answer status 0 (so nothing is installed or loaded and
// only the channel is measured). The two sides alternate, round by round.
//
// Prints: ratio plugin_request_round_trip = X (goal 0.9), the loader's
// speed over the direct exchange's.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "KORMessageLoop.h"
#include "PELMWebContainerSimulator.h"
#include "PELMWebCustomBase.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebPluginLoader.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Peer {
  Peer() {
    PELMWebContainerSimulator::Options options;
    options.misbehaviour = PELMWebContainerSimulator::Misbehaviour::kStatusZero;
    simulator = std::make_unique<PELMWebContainerSimulator>(options);
    std::string error;
    if (FAILED(simulator->Open(error))) std::fprintf(stderr, "container: %s\n", error.c_str());
    thread = std::thread([this] { simulator->Serve(); });
  }
  ~Peer() {
    simulator->Stop();
    thread.join();
  }
  std::unique_ptr<PELMWebContainerSimulator> simulator;
  std::thread thread;
};

Peer& TheContainer() {
  static Peer peer;
  return peer;
}

void PutInt(std::string& out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(u >> (8 * i)));
}

// The exchange of a plug-in request, written directly.
bool DirectRoundTrip(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  std::string request;
  PutInt(request, 25);
  PutInt(request, 13);
  request.append("Bench_plugin", 13);
  PutInt(request, KORGetCurrentThreadId());
  ok = ok && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  ok = ok && KORWaitForThreadMessage(0x0414, 10000) == S_OK;
  unsigned char status[4];
  ok = ok && ::recv(fd, status, 4, MSG_WAITALL) == 4;
  std::string closing;
  PutInt(closing, 25);
  ok = ok && ::send(fd, closing.data(), 4, MSG_NOSIGNAL) == 4;
  ::close(fd);
  return ok;
}

double LoaderSeconds() {
  const auto start = Clock::now();
  benchmark::DoNotOptimize(PELMWebPluginLoader::LoadPlugin("Bench_plugin", 0));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double DirectSeconds(int port) {
  const auto start = Clock::now();
  benchmark::DoNotOptimize(DirectRoundTrip(port));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double gRatio = 0.0;

void BM_PluginRequestRoundTrip(benchmark::State& state) {
  Peer& peer = TheContainer();
  PELMWebHeadlessHost host(PELMWebViewerNone);
  host.GetCustom()->_socketPortOfControl = peer.simulator->GetControlPort();
  KOROpenThreadEndpoint();
  double loader = 0.0;
  double direct = 0.0;
  bool loaderFirst = true;
  for (auto _ : state) {
    if (loaderFirst) {
      loader += LoaderSeconds();
      direct += DirectSeconds(peer.simulator->GetControlPort());
    } else {
      direct += DirectSeconds(peer.simulator->GetControlPort());
      loader += LoaderSeconds();
    }
    loaderFirst = !loaderFirst;
  }
  gRatio = loader > 0 ? direct / loader : 0.0;
  state.counters["ratio_vs_direct"] = gRatio;
}
BENCHMARK(BM_PluginRequestRoundTrip)->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("ratio plugin_request_round_trip = %.2f (goal 0.9)\n", gRatio);
  return 0;
}
