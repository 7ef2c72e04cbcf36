// The Huffman coder's large outputs: PELMWebHuffmanEncoder::Compress of
// 64 MB of Base64 text in 76-char lines and of English text, each call
// writing a fresh malloc'd stream, against zlib's Huffman-only raw deflate
// (level 1) into a fresh malloc'd buffer of deflateBound's size, with the
// same large-page hint. The two sides run in turns, the side going first
// changing every round.
//   ratio huffman_encode_64MB_KIND          project speed over zlib's
//   ratio huffman_encode_64MB_KIND_faults_per_mib
//                        page faults of one Compress per MiB of its stream
//                        (256 when every 4 KiB page of a fresh stream faults
//                        on its own; with huge pages, mostly those of the
//                        stream's ends outside whole 2 MiB pages)
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "BenchRatio.h"
#include "BenchTexts.h"
#include "BenchZlib.h"
#include "PELMWebHuffmanEncoder.h"

namespace {

constexpr std::size_t kInputSize = 64u << 20;

enum Kind { kBase64, kEnglish };

const char* const kNames[] = {"base64", "english"};

const std::string& Input(int kind) {
  static const std::string base64 = bench_texts::Base64(kInputSize);
  static const std::string english = bench_texts::English(kInputSize);
  return kind == kBase64 ? base64 : english;
}

bool Compress(const std::string& input, ULONG& length) {
  PELMWebHuffmanEncoder encoder;
  char* output = nullptr;
  const bool ok = encoder.Compress(input.data(), static_cast<int>(input.size()), output, length) == S_OK;
  benchmark::DoNotOptimize(output);
  std::free(output);
  return ok;
}

long MinorFaults() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void BM_CompressLarge(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::string& input = Input(kind);
  ULONG length = 0;
  for (auto _ : state)
    if (!Compress(input, length)) {
      state.SkipWithError("Compress failed");
      return;
    }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  const long before = MinorFaults();
  Compress(input, length);
  const double faults = static_cast<double>(MinorFaults() - before);
  const auto times = bench_ratio::Alternate([&] { Compress(input, length); },
                                            [&] {
                                              std::size_t size = 0;
                                              unsigned char* output = bench_zlib::Deflate(input, &size);
                                              benchmark::DoNotOptimize(output);
                                              std::free(output);
                                            },
                                            1);
  const std::string name = std::string("huffman_encode_64MB_") + kNames[kind];
  bench_ratio::Report(name, times.Ratio(), 8);
  bench_ratio::Report(name + "_faults_per_mib", faults / (static_cast<double>(length) / (1 << 20)),
                      std::string("<= 32"));
}

BENCHMARK(BM_CompressLarge)->Arg(kBase64)->Arg(kEnglish)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

PELMWEB_BENCH_MAIN();
