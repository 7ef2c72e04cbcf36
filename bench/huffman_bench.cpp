// The Huffman coder against zlib's Huffman-only deflate (level 1) on 64 MB of
// archive text: XML elements holding Base64 lines of 76 characters. Each
// iteration runs both on the same input, both producing a fresh buffer.
// Counters: speed_vs_zlib = zlib time / our time (1 or more: we are at least
// as fast), size_vs_zlib = our bytes / zlib's bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "PELMWebHuffmanDecoder.h"
#include "PELMWebHuffmanEncoder.h"

namespace {

constexpr std::size_t kInputSize = 64u << 20;

const std::string& ArchiveText() {
  static const std::string text = [] {
    static constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937_64 rng(42);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XmlBase64>\n  <ArchiveName>bench</ArchiveName>\n";
    out.reserve(kInputSize + 4096);
    for (int file = 0; out.size() < kInputSize; ++file) {
      out += "  <FileBase64 Name=\"part" + std::to_string(file) + ".vzm\">\n";
      const std::size_t lines = 200 + rng() % 2000;
      for (std::size_t line = 0; line < lines; ++line) {
        for (int i = 0; i < 76; i += 8) {
          std::uint64_t r = rng();
          for (int k = 0; k < 8 && i + k < 76; ++k, r >>= 6) out += kBase64[r & 63];
        }
        out += '\n';
      }
      out += "</FileBase64>\n";
    }
    out.resize(kInputSize - 14);
    out += "</XmlBase64>\n";
    return out;
  }();
  return text;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// zlib's Huffman-only stream of `input` into a fresh malloc'd buffer.
unsigned char* ZlibDeflate(const std::string& input, std::size_t* size) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_HUFFMAN_ONLY);
  const uLong bound = deflateBound(&z, static_cast<uLong>(input.size()));
  auto* out = static_cast<unsigned char*>(std::malloc(bound));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = out;
  z.avail_out = static_cast<uInt>(bound);
  deflate(&z, Z_FINISH);
  *size = z.total_out;
  deflateEnd(&z);
  return out;
}

unsigned char* ZlibInflate(const unsigned char* stream, std::size_t size, std::size_t outputSize) {
  z_stream z{};
  inflateInit2(&z, 15);
  auto* out = static_cast<unsigned char*>(std::malloc(outputSize));
  z.next_in = const_cast<Bytef*>(stream);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(outputSize);
  inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return out;
}

void BM_HuffmanCompress(benchmark::State& state) {
  const std::string& input = ArchiveText();
  double ours = 0, zlib = 0;
  std::size_t ourSize = 0, zlibSize = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    char* output = nullptr;
    ULONG length = 0;
    PELMWebHuffmanEncoder encoder;
    encoder.Compress(input.data(), static_cast<int>(input.size()), output, length);
    benchmark::DoNotOptimize(output);
    std::free(output);
    const double t = Seconds(start);
    ours += t;
    ourSize = length;
    state.SetIterationTime(t);

    start = Clock::now();
    unsigned char* reference = ZlibDeflate(input, &zlibSize);
    benchmark::DoNotOptimize(reference);
    std::free(reference);
    zlib += Seconds(start);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.counters["speed_vs_zlib"] = zlib / ours;
  state.counters["size_vs_zlib"] = static_cast<double>(ourSize) / static_cast<double>(zlibSize);
}
BENCHMARK(BM_HuffmanCompress)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

void BM_HuffmanDecompress(benchmark::State& state) {
  const std::string& input = ArchiveText();
  char* stream = nullptr;
  ULONG streamSize = 0;
  PELMWebHuffmanEncoder().Compress(input.data(), static_cast<int>(input.size()), stream, streamSize);
  std::size_t zlibSize = 0;
  unsigned char* zlibStream = ZlibDeflate(input, &zlibSize);
  bool same = true;
  double ours = 0, zlib = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    char* output = nullptr;
    ULONG length = 0;
    PELMWebHuffmanDecoder decoder;
    decoder.Decompress(stream, streamSize, output, length);
    benchmark::DoNotOptimize(output);
    const double t = Seconds(start);
    same = same && length == input.size() && std::memcmp(output, input.data(), length) == 0;
    std::free(output);
    ours += t;
    state.SetIterationTime(t);

    start = Clock::now();
    unsigned char* reference = ZlibInflate(zlibStream, zlibSize, input.size());
    benchmark::DoNotOptimize(reference);
    zlib += Seconds(start);
    std::free(reference);
  }
  std::free(stream);
  std::free(zlibStream);
  if (!same) state.SkipWithError("decoded bytes differ from the input");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.counters["speed_vs_zlib"] = zlib / ours;
}
BENCHMARK(BM_HuffmanDecompress)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
