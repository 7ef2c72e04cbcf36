// The HTTP side shared by the benchmarks that fetch a large answer: a local
// server that answers every request with a pattern body of a given size, on
// a core of its own when there are two or more, and the reference transfer,
// one plain libcurl easy transfer into a buffer of the known size (what
// `curl` does).
#pragma once

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <pthread.h>
#include <sched.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PELMWebTestHttpServer.h"

#include "PELMWebHugePages.h"

namespace bench_http {

// The CPU's topology entry `what` of processor `cpu` ("core_id",
// "physical_package_id"), or -1 when the system does not say.
inline int CpuTopology(int cpu, const char* what) {
  const std::string path = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/" + what;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return -1;
  int value = -1;
  if (std::fscanf(f, "%d", &value) != 1) value = -1;
  std::fclose(f);
  return value;
}

// The cores the server and the client run on, when the process may run on
// two or more: the client (the calling thread, which every measured side
// uses) on the first core it may use, the server on another, preferably not
// a hardware thread of the same core, so that the client's time is not shared
// with the server's. -1 and -1 on a single core.
struct CoreSplit {
  int client = -1;
  int server = -1;
};

inline CoreSplit ChooseCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0) return {};
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  if (cpus.size() < 2) return {};
  CoreSplit split{cpus[0], cpus[1]};
  const int core = CpuTopology(split.client, "core_id");
  const int package = CpuTopology(split.client, "physical_package_id");
  for (std::size_t i = 1; i < cpus.size(); ++i)
    if (core < 0 || CpuTopology(cpus[i], "core_id") != core || CpuTopology(cpus[i], "physical_package_id") != package) {
      split.server = cpus[i];
      break;
    }
  return split;
}

inline bool PinThisThread(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// The process's one pattern server; `size` is fixed by the first call. Its
// threads (the accepting one and one per connection, which inherit the
// affinity of the thread that makes them) run on the server's core, and the
// calling thread stays on the client's from then on; which cores is printed.
inline PELMWebTestHttpServer& PatternServer(std::size_t size) {
  static PELMWebTestHttpServer& server = *[size] {
    const CoreSplit cores = ChooseCores();
    const bool split = cores.server >= 0 && PinThisThread(cores.server);
    static PELMWebTestHttpServer made(
        [size](const PELMWebTestHttpRequest&) { return PELMWebTestHttpResponse::Pattern(size); });
    if (split && PinThisThread(cores.client))
      std::printf("http server on core %d, client on core %d\n", cores.server, cores.client);
    else
      std::printf("http server and client share the cores of the process\n");
    std::fflush(stdout);
    return &made;
  }();
  return server;
}

struct Preallocated {
  char* data;
  std::size_t size;
  std::size_t capacity;
};

inline size_t WriteInto(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<Preallocated*>(user);
  const size_t n = size * count;
  if (out->size + n > out->capacity) return 0;
  std::memcpy(out->data + out->size, data, n);
  out->size += n;
  return n;
}

// The reference transfer of `size` bytes from `url`, with the same receive
// buffer as the project's HTTP client (256 KiB unless the caller sets
// another, `receiveBuffer` bytes); with `hint`, its buffer is asked to be
// backed by huge pages (as the project's large buffers are).
inline bool FetchWithCurl(const std::string& url, std::size_t size, bool hint = false,
                          long receiveBuffer = 256L * 1024L) {
  Preallocated out{new char[size], 0, size};
  if (hint) PELMWebHugePages::Advise(out.data, size);
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteInto);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
  // The receive buffer the project's client asks for too.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, receiveBuffer);
  const bool ok = curl_easy_perform(curl) == CURLE_OK && out.size == size;
  curl_easy_cleanup(curl);
  benchmark::DoNotOptimize(out.data);
  delete[] out.data;
  return ok;
}

}  // namespace bench_http
