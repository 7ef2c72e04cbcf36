// The HTTP side shared by the benchmarks that fetch a large answer: a local
// server that answers every request with a pattern body of a given size, and
// the reference transfer, one plain libcurl easy transfer into a buffer of
// the known size (what `curl` does).
#pragma once

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "PELMWebTestHttpServer.h"

namespace bench_http {

// The process's one pattern server; `size` is fixed by the first call.
inline PELMWebTestHttpServer& PatternServer(std::size_t size) {
  static PELMWebTestHttpServer server(
      [size](const PELMWebTestHttpRequest&) { return PELMWebTestHttpResponse::Pattern(size); });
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

// The reference transfer of `size` bytes from `url`.
inline bool FetchWithCurl(const std::string& url, std::size_t size) {
  Preallocated out{new char[size], 0, size};
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteInto);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
  const bool ok = curl_easy_perform(curl) == CURLE_OK && out.size == size;
  curl_easy_cleanup(curl);
  benchmark::DoNotOptimize(out.data);
  delete[] out.data;
  return ok;
}

}  // namespace bench_http
