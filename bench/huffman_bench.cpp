// The Huffman coder against zlib's Huffman-only raw deflate (level 1) and
// zlib's inflate of its own output, on 32 MB of English text, of Base64 text
// in 76-char lines and of random bytes. Both sides produce a fresh malloc'd
// buffer on every call (zlib's sized by deflateBound, or by the known output
// size for inflate), with the same large-page hint the coder gives its own
// large outputs, so that both pay the same for their fresh pages. Ratios: project speed over zlib's speed, the two
// timed in turns, the side going first changing every round; size_NAME is zlib's bytes over ours (above 1: our stream
// is smaller).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchRatio.h"
#include "BenchTexts.h"
#include "BenchZlib.h"
#include "PELMWebByteRemap.h"
#include "PELMWebHugePages.h"
#include "PELMWebHuffmanDecoder.h"
#include "PELMWebHuffmanEncoder.h"

namespace {

constexpr std::size_t kInputSize = 32u << 20;

enum Kind { kEnglish, kBase64, kRandom };

const char* const kNames[] = {"english", "base64", "random"};

const std::string& Input(int kind) {
  static const std::string inputs[] = {bench_texts::English(kInputSize), bench_texts::Base64(kInputSize),
                                       bench_texts::Random(kInputSize)};
  return inputs[kind];
}

void Compress(const std::string& input, char*& output, ULONG& length) {
  PELMWebHuffmanEncoder encoder;
  encoder.Compress(input.data(), static_cast<int>(input.size()), output, length);
}

// Random bytes have codes of 8 bits: their decoding is a byte remap, at
// memory speed where the processor has 64-byte byte permutes (AVX-512
// VBMI). Against a copy of the same bytes into a fresh buffer with the same
// large-page hint; with each vector kernel the processor runs.
void RemapAgainstMemcpy(const char* stream, ULONG streamSize, std::size_t size) {
  const PELMWebByteRemap::Kernel best = PELMWebByteRemap::BestKernel();
  bench_ratio::ReportKernel("byte_remap", PELMWebByteRemap::KernelName(best));
  const std::string& source = Input(kRandom);
  for (const PELMWebByteRemap::Kernel kernel : {PELMWebByteRemap::Kernel::kAvx512Vbmi, PELMWebByteRemap::Kernel::kAvx2}) {
    const PELMWebByteRemap::Kernel previous = PELMWebByteRemap::SetKernel(kernel);
    if (PELMWebByteRemap::ActiveKernel() == kernel) {
      const auto times = bench_ratio::Alternate(
          [&] {
            char* output = nullptr;
            ULONG length = 0;
            PELMWebHuffmanDecoder().Decompress(stream, streamSize, output, length);
            benchmark::DoNotOptimize(output);
            std::free(output);
          },
          [&] {
            char* output = static_cast<char*>(std::malloc(size));
            PELMWebHugePages::Advise(output, size);
            std::memcpy(output, source.data(), size);
            benchmark::DoNotOptimize(output);
            std::free(output);
          },
          2);
      bench_ratio::Report(std::string("huffman_decode_random_vs_memcpy_") + PELMWebByteRemap::KernelName(kernel),
                          times.Ratio(), kernel == PELMWebByteRemap::Kernel::kAvx512Vbmi ? 0.95 : 0.6);
    } else {
      std::printf("no %s on this processor: its line is left out\n", PELMWebByteRemap::KernelName(kernel));
    }
    PELMWebByteRemap::SetKernel(previous);
  }
}

void BM_HuffmanCompress(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::string& input = Input(kind);
  ULONG ourSize = 0;
  for (auto _ : state) {
    char* output = nullptr;
    Compress(input, output, ourSize);
    benchmark::DoNotOptimize(output);
    std::free(output);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  std::size_t zlibSize = 0;
  const auto times = bench_ratio::Alternate(
      [&] {
        char* output = nullptr;
        ULONG length = 0;
        Compress(input, output, length);
        benchmark::DoNotOptimize(output);
        std::free(output);
      },
      [&] {
        unsigned char* output = bench_zlib::Deflate(input, &zlibSize);
        benchmark::DoNotOptimize(output);
        std::free(output);
      },
      1);
  bench_ratio::Report(std::string("huffman_encode_") + kNames[kind], times.Ratio(), 8);
  bench_ratio::Report(std::string("huffman_size_") + kNames[kind],
                      static_cast<double>(zlibSize) / static_cast<double>(ourSize), 1);
}

void BM_HuffmanDecompress(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::string& input = Input(kind);
  char* stream = nullptr;
  ULONG streamSize = 0;
  Compress(input, stream, streamSize);
  std::size_t zlibSize = 0;
  unsigned char* zlibStream = bench_zlib::Deflate(input, &zlibSize);
  bool same = true;
  const auto ours = [&] {
    char* output = nullptr;
    ULONG length = 0;
    PELMWebHuffmanDecoder decoder;
    decoder.Decompress(stream, streamSize, output, length);
    benchmark::DoNotOptimize(output);
    same = same && length == input.size() && std::memcmp(output, input.data(), length) == 0;
    std::free(output);
  };
  const auto zlib = [&] {
    std::size_t produced = 0;
    unsigned char* output = bench_zlib::Inflate(zlibStream, zlibSize, input.size(), &produced);
    benchmark::DoNotOptimize(output);
    same = same && produced == input.size();
    std::free(output);
  };
  for (auto _ : state) ours();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  ours();
  zlib();
  if (same) {
    // The check above is out of the timed calls.
    const auto times = bench_ratio::Alternate(
        [&] {
          char* output = nullptr;
          ULONG length = 0;
          PELMWebHuffmanDecoder().Decompress(stream, streamSize, output, length);
          benchmark::DoNotOptimize(output);
          std::free(output);
        },
        [&] {
          std::size_t produced = 0;
          unsigned char* output = bench_zlib::Inflate(zlibStream, zlibSize, input.size(), &produced);
          benchmark::DoNotOptimize(output);
          std::free(output);
        },
        1);
    bench_ratio::Report(std::string("huffman_decode_") + kNames[kind], times.Ratio(), kind == kRandom ? 1 : 2.5);
    if (kind == kRandom) RemapAgainstMemcpy(stream, streamSize, input.size());
  }
  std::free(stream);
  std::free(zlibStream);
  if (!same) state.SkipWithError("a decoder did not give back the input");
}

BENCHMARK(BM_HuffmanCompress)->DenseRange(kEnglish, kRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HuffmanDecompress)->DenseRange(kEnglish, kRandom)->Unit(benchmark::kMillisecond);

}  // namespace

PELMWEB_BENCH_MAIN();
