// Base64 encode and decode against OpenSSL's EVP_EncodeBlock and
// EVP_DecodeBlock on the same buffers, and decoding of text wrapped in
// 76-char lines against clean text.
//
// The codec hands out a new array for every result, so the reference is
// measured under the same contract: each call allocates its output array and
// frees it (the "prealloc" variants let the reference write into a buffer made
// once, for comparison). Each library benchmark reports
//   ratio_vs_openssl = reference time / codec time (above 1: the codec is faster)
// and the wrapped-text decode reports ratio_vs_clean = clean time / wrapped time.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "BenchInputs.h"
#include "PELMWebViewerBase64.h"

namespace {

const std::string& Bytes(std::size_t n) { return bench_inputs::RandomBytes(n); }

const std::string& Text(std::size_t n) {
  static std::map<std::size_t, std::string> cache;
  auto& s = cache[n];
  if (s.empty()) {
    char* out = nullptr;
    std::int32_t length = 0;
    PELMWebViewerBase64::encode(Bytes(n).data(), static_cast<std::int32_t>(n), out, length);
    s.assign(out, static_cast<std::size_t>(length));
    delete[] out;
  }
  return s;
}

const std::string& WrappedText(std::size_t n) {
  static std::map<std::size_t, std::string> cache;
  auto& s = cache[n];
  if (s.empty()) {
    const std::string& text = Text(n);
    s.reserve(text.size() + text.size() / 38 + 2);
    for (std::size_t i = 0; i < text.size(); i += 76) s.append(text, i, 76).append("\r\n");
  }
  return s;
}

using bench_inputs::SecondsPerCall;

int CallsFor(std::size_t n) { return n >= (32u << 20) ? 2 : 20; }

double OpenSslEncodeSeconds(std::size_t n, bool prealloc) {
  const std::string& in = Bytes(n);
  const std::size_t size = 4 * ((n + 2) / 3) + 1;
  static std::string buffer;
  buffer.resize(size);
  return SecondsPerCall(
      [&] {
        unsigned char* out = prealloc ? reinterpret_cast<unsigned char*>(buffer.data()) : new unsigned char[size];
        const int length = EVP_EncodeBlock(out, reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(n));
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(out);
        if (!prealloc) delete[] out;
      },
      CallsFor(n));
}

double OpenSslDecodeSeconds(std::size_t n, bool prealloc) {
  const std::string& in = Text(n);
  const std::size_t size = 3 * (in.size() / 4) + 1;
  static std::string buffer;
  buffer.resize(size);
  return SecondsPerCall(
      [&] {
        unsigned char* out = prealloc ? reinterpret_cast<unsigned char*>(buffer.data()) : new unsigned char[size];
        const int length =
            EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(out);
        if (!prealloc) delete[] out;
      },
      CallsFor(n));
}

double CodecDecodeSeconds(const std::string& in, std::size_t n) {
  return SecondsPerCall(
      [&] {
        char* out = nullptr;
        std::int32_t length = 0;
        PELMWebViewerBase64::decode(in.data(), static_cast<std::int32_t>(in.size()), out, length);
        benchmark::DoNotOptimize(out);
        delete[] out;
      },
      CallsFor(n));
}

void BM_Encode(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string& in = Bytes(n);
  for (auto _ : state) {
    char* out = nullptr;
    std::int32_t length = 0;
    PELMWebViewerBase64::encode(in.data(), static_cast<std::int32_t>(n), out, length);
    benchmark::DoNotOptimize(out);
    delete[] out;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
  const double codec = SecondsPerCall(
      [&] {
        char* out = nullptr;
        std::int32_t length = 0;
        PELMWebViewerBase64::encode(in.data(), static_cast<std::int32_t>(n), out, length);
        benchmark::DoNotOptimize(out);
        delete[] out;
      },
      CallsFor(n));
  state.counters["ratio_vs_openssl"] = OpenSslEncodeSeconds(n, false) / codec;
  state.counters["ratio_vs_openssl_prealloc"] = OpenSslEncodeSeconds(n, true) / codec;
}

void BM_Decode(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string& in = Text(n);
  for (auto _ : state) {
    char* out = nullptr;
    std::int32_t length = 0;
    PELMWebViewerBase64::decode(in.data(), static_cast<std::int32_t>(in.size()), out, length);
    benchmark::DoNotOptimize(out);
    delete[] out;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
  {
    // The reference must decode the whole text, or the ratio means nothing.
    std::string check(3 * (in.size() / 4) + 1, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(check.data()),
                                       reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    if (length != static_cast<int>(3 * (in.size() / 4))) {
      state.SkipWithError("EVP_DecodeBlock refused the text");
      return;
    }
  }
  const double codec = CodecDecodeSeconds(in, n);
  state.counters["ratio_vs_openssl"] = OpenSslDecodeSeconds(n, false) / codec;
  state.counters["ratio_vs_openssl_prealloc"] = OpenSslDecodeSeconds(n, true) / codec;
}

void BM_DecodeWrapped(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string& in = WrappedText(n);
  for (auto _ : state) {
    char* out = nullptr;
    std::int32_t length = 0;
    PELMWebViewerBase64::decode(in.data(), static_cast<std::int32_t>(in.size()), out, length);
    benchmark::DoNotOptimize(out);
    delete[] out;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
  // Both speeds in bytes of output per second: the same bytes come out.
  state.counters["ratio_vs_clean"] = CodecDecodeSeconds(Text(n), n) / CodecDecodeSeconds(in, n);
}

BENCHMARK(BM_Encode)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWrapped)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
