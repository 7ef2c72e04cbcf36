// Base64 against OpenSSL, 1 MB and 64 MB:
//   encode            PELMWebBase64Kernels::Encode vs EVP_EncodeBlock, both
//                     into an output buffer made once and reused
//   encode_fresh      PELMWebViewerBase64::encode, which hands out a new
//                     array per call (and asks for huge pages when it is
//                     large), vs new[] with the same hint + EVP_EncodeBlock
//                     + delete[]
//   decode            clean text, PELMWebBase64Kernels::Decode vs
//                     EVP_DecodeBlock, both into a reused buffer
//   decode_fresh      PELMWebViewerBase64::decode vs new[] with the same
//                     hint + EVP_DecodeBlock
//   decode_wrapped    text in 76-char lines ending in CRLF, the kernels vs
//                     EVP_DecodeUpdate (the reference's decoder for such
//                     text), both into a reused buffer
//   wrapped_vs_clean  the kernels' speed on wrapped text over their speed on
//                     the clean text of the same bytes
// Each ratio is project speed over reference speed, the two sides timed in
// turns, the side going first changing every round.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <map>
#include <string>

#include "BenchInputs.h"
#include "BenchRatio.h"
#include "PELMWebBase64Kernels.h"
#include "PELMWebHugePages.h"
#include "PELMWebViewerBase64.h"

namespace {

const std::string& Bytes(std::size_t n) { return bench_inputs::RandomBytes(n); }

const std::string& Text(std::size_t n) {
  static std::map<std::size_t, std::string> cache;
  auto& s = cache[n];
  if (s.empty()) {
    s.resize(4 * ((n + 2) / 3));
    PELMWebBase64Kernels::Encode(reinterpret_cast<const unsigned char*>(Bytes(n).data()), n, s.data());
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

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

int CallsFor(std::size_t n) { return n >= (32u << 20) ? 1 : 20; }

std::string SizeName(std::size_t n) { return std::to_string(n >> 20) + "MB"; }

unsigned char* Buffer(std::size_t n) {
  static std::string buffer;
  if (buffer.size() < n) buffer.assign(n, '\0');  // touched once, before any timing
  return reinterpret_cast<unsigned char*>(buffer.data());
}

std::size_t KernelDecode(const std::string& text, unsigned char* out) {
  PELMWebBase64Kernels::DecodeState state;
  return PELMWebBase64Kernels::Decode(state, U(text), text.size(), out);
}

int OpenSslDecodeUpdate(const std::string& text, unsigned char* out) {
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  EVP_DecodeInit(ctx);
  int length = 0, last = 0;
  EVP_DecodeUpdate(ctx, out, &length, U(text), static_cast<int>(text.size()));
  EVP_DecodeFinal(ctx, out + length, &last);
  EVP_ENCODE_CTX_free(ctx);
  return length + last;
}

void BM_Encode(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string& in = Bytes(n);
  unsigned char* out = Buffer(4 * ((n + 2) / 3) + 1);
  for (auto _ : state) {
    PELMWebBase64Kernels::Encode(U(in), n, reinterpret_cast<char*>(out));
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
  if (std::memcmp(out, Text(n).data(), Text(n).size()) != 0) {
    state.SkipWithError("wrong text");
    return;
  }
  const auto reused = bench_ratio::Alternate(
      [&] {
        PELMWebBase64Kernels::Encode(U(in), n, reinterpret_cast<char*>(out));
        benchmark::DoNotOptimize(out);
      },
      [&] { benchmark::DoNotOptimize(EVP_EncodeBlock(out, U(in), static_cast<int>(n))); }, CallsFor(n));
  bench_ratio::Report("base64_encode_" + SizeName(n), reused.Ratio(), n > (1u << 20) ? 2.5 : 4);
  const auto fresh = bench_ratio::Alternate(
      [&] {
        char* text = nullptr;
        std::int32_t length = 0;
        PELMWebViewerBase64::encode(in.data(), static_cast<std::int32_t>(n), text, length);
        benchmark::DoNotOptimize(text);
        delete[] text;
      },
      [&] {
        auto* text = new unsigned char[4 * ((n + 2) / 3) + 1];
        PELMWebHugePages::Advise(text, 4 * ((n + 2) / 3) + 1);
        benchmark::DoNotOptimize(EVP_EncodeBlock(text, U(in), static_cast<int>(n)));
        delete[] text;
      },
      CallsFor(n));
  bench_ratio::Report("base64_encode_fresh_" + SizeName(n), fresh.Ratio(), 1);
}

void BM_Decode(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string& in = Text(n);
  unsigned char* out = Buffer(3 * (in.size() / 4) + 1);
  std::size_t count = 0;
  for (auto _ : state) benchmark::DoNotOptimize(count = KernelDecode(in, out));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
  // Both sides must decode the whole text, or the ratio means nothing.
  if (count != n || std::memcmp(out, Bytes(n).data(), n) != 0 ||
      EVP_DecodeBlock(out, U(in), static_cast<int>(in.size())) != static_cast<int>(3 * (in.size() / 4))) {
    state.SkipWithError("a decoder did not decode the text");
    return;
  }
  const auto reused = bench_ratio::Alternate(
      [&] { benchmark::DoNotOptimize(KernelDecode(in, out)); },
      [&] { benchmark::DoNotOptimize(EVP_DecodeBlock(out, U(in), static_cast<int>(in.size()))); }, CallsFor(n));
  bench_ratio::Report("base64_decode_" + SizeName(n), reused.Ratio(), n > (1u << 20) ? 2.5 : 4);
  const auto fresh = bench_ratio::Alternate(
      [&] {
        char* bytes = nullptr;
        std::int32_t length = 0;
        PELMWebViewerBase64::decode(in.data(), static_cast<std::int32_t>(in.size()), bytes, length);
        benchmark::DoNotOptimize(bytes);
        delete[] bytes;
      },
      [&] {
        auto* bytes = new unsigned char[3 * (in.size() / 4) + 1];
        PELMWebHugePages::Advise(bytes, 3 * (in.size() / 4) + 1);
        benchmark::DoNotOptimize(EVP_DecodeBlock(bytes, U(in), static_cast<int>(in.size())));
        delete[] bytes;
      },
      CallsFor(n));
  bench_ratio::Report("base64_decode_fresh_" + SizeName(n), fresh.Ratio(), 1);
}

void BM_DecodeWrapped(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string& in = WrappedText(n);
  unsigned char* out = Buffer(3 * (in.size() / 4) + 1);
  std::size_t count = 0;
  for (auto _ : state) benchmark::DoNotOptimize(count = KernelDecode(in, out));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
  if (count != n || OpenSslDecodeUpdate(in, out) != static_cast<int>(n) || std::memcmp(out, Bytes(n).data(), n) != 0) {
    state.SkipWithError("a decoder did not decode the text");
    return;
  }
  const auto reference =
      bench_ratio::Alternate([&] { benchmark::DoNotOptimize(KernelDecode(in, out)); },
                             [&] { benchmark::DoNotOptimize(OpenSslDecodeUpdate(in, out)); }, CallsFor(n));
  bench_ratio::Report("base64_decode_wrapped_" + SizeName(n), reference.Ratio(), 10);
  // Both give the same n bytes: speed per output byte.
  const auto clean = bench_ratio::Alternate([&] { benchmark::DoNotOptimize(KernelDecode(in, out)); },
                                            [&] { benchmark::DoNotOptimize(KernelDecode(Text(n), out)); }, CallsFor(n));
  bench_ratio::Report("base64_decode_wrapped_vs_clean_" + SizeName(n), clean.Ratio(), 0.9);
}

BENCHMARK(BM_Encode)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWrapped)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

// The kernel the coder runs on this processor.
const bool kKernelReported = (bench_ratio::ReportKernel("base64", PELMWebBase64Kernels::Best() ==
                                                                          PELMWebBase64Kernels::Path::kVector
                                                                      ? "avx2"
                                                                      : "portable"),
                              true);

PELMWEB_BENCH_MAIN();
