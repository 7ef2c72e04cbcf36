// PELMWebViewerTools::GetFileContent of a 256 MiB model, against a reference
// measured in the same run:
//  - a local file, against plain read() calls into one buffer of the file's
//    size (what `cat` does, in-process);
//  - a web address on a local server, against a plain libcurl easy transfer
//    into a buffer allocated beforehand (what `curl` does).
// Counters: speed_ratio = reference time / GetFileContent time (1 means as
// fast), mem_ratio = peak bytes allocated by GetFileContent / model size,
// ref_mem_ratio the same for the reference.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "BenchHttpReference.h"
#include "BenchMemory.h"
#include "KORUnicodeString.h"
#include "PELMWebTestHttpServer.h"
#include "PELMWebViewerTools.h"

namespace {

constexpr std::size_t kSize = 256u << 20;

bool ReadWithLibrary(const KORUnicodeString& address) {
  unsigned char* data = nullptr;
  int size = 0;
  const bool ok =
      PELMWebViewerTools::GetFileContent(address, data, size) == S_OK && static_cast<std::size_t>(size) == kSize;
  benchmark::DoNotOptimize(data);
  delete[] data;
  return ok;
}

// Runs `library` and `reference` alternately first, so that neither always
// runs on a warm cache, and reports the counters.
template <class L, class R>
void Compare(benchmark::State& state, L library, R reference) {
  double librarySeconds = 0, referenceSeconds = 0;
  long long libraryPeak = 0, referencePeak = 0;
  bool libraryFirst = false;
  for (auto _ : state) {
    libraryFirst = !libraryFirst;
    bool ok = true;
    if (libraryFirst) ok = Measure(library, librarySeconds, libraryPeak);
    ok = Measure(reference, referenceSeconds, referencePeak) && ok;
    if (!libraryFirst) ok = Measure(library, librarySeconds, libraryPeak) && ok;
    if (!ok) {
      state.SkipWithError("a read failed");
      return;
    }
  }
  const double bytes = static_cast<double>(kSize) * static_cast<double>(state.iterations());
  state.counters["speed_ratio"] = referenceSeconds / librarySeconds;
  state.counters["mem_ratio"] = static_cast<double>(libraryPeak) / static_cast<double>(kSize);
  state.counters["ref_mem_ratio"] = static_cast<double>(referencePeak) / static_cast<double>(kSize);
  state.counters["library_MBps"] = bytes / librarySeconds / 1e6;
  state.counters["reference_MBps"] = bytes / referenceSeconds / 1e6;
}

// --- Local file ----------------------------------------------------------

// A 256 MiB file of the server's pattern, removed at exit.
class ModelFile {
 public:
  ModelFile() {
    char pattern[] = "/tmp/pelmweb-filecontent-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) return;
    _path = pattern;
    std::string chunk(1u << 20, '\0');
    for (std::size_t offset = 0; offset < kSize; offset += chunk.size()) {
      PELMWebTestHttpServer::FillPattern(offset, chunk.data(), chunk.size());
      if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) _path.clear();
    }
    ::close(fd);
  }
  ~ModelFile() {
    if (!_path.empty()) ::unlink(_path.c_str());
  }
  const std::string& Path() const { return _path; }

 private:
  std::string _path;
};

// The reference: read() calls into one buffer of the file's size.
bool ReadWithRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  char* data = new char[kSize];
  std::size_t done = 0;
  while (done < kSize) {
    const ssize_t got = ::read(fd, data + done, kSize - done);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  benchmark::DoNotOptimize(data);
  delete[] data;
  return done == kSize;
}

void BM_FileContentLocal256MiB(benchmark::State& state) {
  static ModelFile file;
  if (file.Path().empty()) {
    state.SkipWithError("cannot write the model file");
    return;
  }
  const KORUnicodeString address(file.Path().c_str());
  Compare(
      state, [&] { return ReadWithLibrary(address); }, [&] { return ReadWithRead(file.Path()); });
}

// --- Web address -----------------------------------------------------------

PELMWebTestHttpServer& Server() { return bench_http::PatternServer(kSize); }

bool FetchWithCurl(const std::string& url) { return bench_http::FetchWithCurl(url, kSize); }

void BM_FileContentHttp256MiB(benchmark::State& state) {
  if (!Server().Running()) {
    state.SkipWithError(Server().StartError().c_str());
    return;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string url = Server().Url("/model.vzm");
  const KORUnicodeString address(url.c_str());
  Compare(
      state, [&] { return ReadWithLibrary(address); }, [&] { return FetchWithCurl(url); });
}

BENCHMARK(BM_FileContentLocal256MiB)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileContentHttp256MiB)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
