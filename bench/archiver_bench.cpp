// PELMWebViewerArchiver::ArchiveFiles on 100 files totalling 64 MB, against
// OpenSSL and zlib building the same document: EVP_EncodeBlock of each file
// into one XML text, then zlib's Huffman-only raw deflate of that text. The
// two sides run in turns, the side going first changing every round.
//   ratio archiver_speed       the archiver's speed over the reference's
//   ratio archiver_peak_over_input
//                        the archiver's peak of heap memory above what was in
//                        use before the call, over the input's size
//   whole_tree_peak_vs_input
//                        the same peak for the plain way of writing the
//                        document (the whole element tree, then GetXml), for
//                        comparison
//
// Peak memory: every heap allocation of the process goes through the
// counting allocator of BenchHeap.h (an upper bound of the resident memory).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchHeap.h"
#include "BenchRatio.h"
#include "KORLightXmlElement.h"
#include "KORLightXmlParser.h"
#include "PELMWebViewerArchiver.h"
#include "PELMWebViewerBase64.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 100;
constexpr std::size_t kTotal = 64u << 20;

struct Input {
  std::vector<std::string> bytes;
  KORRawCollPV files;
  std::unique_ptr<std::int32_t[]> sizes;
  KORListValKORUnicodeString names;
};

// Half the files random bytes, half text.
const Input& Files() {
  static const Input input = [] {
    Input in;
    std::mt19937_64 rng(64);
    in.bytes.resize(kFiles);
    in.sizes = std::make_unique<std::int32_t[]>(kFiles);
    for (int i = 0; i < kFiles; ++i) {
      std::string& b = in.bytes[static_cast<std::size_t>(i)];
      b.resize(kTotal / kFiles + (i == kFiles - 1 ? kTotal % kFiles : 0));
      for (std::size_t k = 0; k < b.size(); ++k)
        b[k] = i % 2 ? static_cast<char>(rng()) : "vertex 0.25 -1.5 face 12 13 14\n"[rng() % 31];
      in.files.Append(b.data());
      in.sizes[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(b.size());
      in.names.Append(("part" + std::to_string(i) + ".bin").c_str());
    }
    return in;
  }();
  return input;
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void Archive(const Input& in) {
  char* archive = nullptr;
  ULONG size = 0;
  PELMWebViewerArchiver archiver;
  archiver.ArchiveFiles(in.files, in.sizes.get(), "bench", in.names, archive, size);
  benchmark::DoNotOptimize(archive);
  std::free(archive);
}

// The same document written with OpenSSL's Base64 into one text, then
// compressed by zlib's Huffman-only raw deflate into a fresh buffer.
void Reference(const Input& in) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XmlBase64>\n  <ArchiveName>bench</ArchiveName>\n";
  std::size_t total = text.size();
  for (int i = 0; i < kFiles; ++i) total += 4 * ((static_cast<std::size_t>(in.sizes[i]) + 2) / 3) + 64;
  text.reserve(total + 32);
  for (int i = 0; i < kFiles; ++i) {
    text += "  <FileBase64 Name=\"part" + std::to_string(i) + ".bin\">";
    const std::size_t at = text.size();
    text.resize(at + 4 * ((static_cast<std::size_t>(in.sizes[i]) + 2) / 3) + 1);
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + at),
                                       static_cast<const unsigned char*>(in.files[i + 1]), in.sizes[i]);
    text.resize(at + static_cast<std::size_t>(length));
    text += "</FileBase64>\n";
  }
  text += "</XmlBase64>\n";
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_HUFFMAN_ONLY);
  const uLong bound = deflateBound(&z, static_cast<uLong>(text.size()));
  auto* out = static_cast<unsigned char*>(std::malloc(bound));
  z.next_in = reinterpret_cast<Bytef*>(text.data());
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out;
  z.avail_out = static_cast<uInt>(bound);
  deflate(&z, Z_FINISH);
  deflateEnd(&z);
  benchmark::DoNotOptimize(out);
  std::free(out);
}

// The whole document as one tree, written by GetXml.
void WholeTree(const Input& in) {
  KORLightXmlElement root{KORUnicodeString("XmlBase64")};
  root.AddChild(KORLightXmlElement(KORUnicodeString("ArchiveName")))->SetValue("bench");
  for (int i = 0; i < kFiles; ++i) {
    KORLightXmlElementItf* element = root.AddChild(KORLightXmlElement(KORUnicodeString("FileBase64")));
    element->SetAttributeValue("Name", in.names[i + 1]);
    char* text = nullptr;
    std::int32_t length = 0;
    PELMWebViewerBase64::encode(static_cast<const char*>(in.files[i + 1]), in.sizes[i], text, length);
    KORUnicodeString value(text, length);
    delete[] text;
    element->SetValue(value);
  }
  KORLightXmlOutputStreamBuffer out;
  benchmark::DoNotOptimize(KORLightXmlParser::GetXml(root, out));
}

void BM_ArchiveFiles(benchmark::State& state) {
  const Input& in = Files();
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    Archive(in);
    state.SetIterationTime(Seconds(start));
  }
  const auto times = bench_ratio::Alternate([&] { Archive(in); }, [&] { Reference(in); }, 1, 4);
  const std::size_t peak = bench_heap::PeakDuring([&] { Archive(in); });
  const std::size_t wholeTreePeak = bench_heap::PeakDuring([&] { WholeTree(in); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
  state.counters["whole_tree_peak_vs_input"] = static_cast<double>(wholeTreePeak) / static_cast<double>(kTotal);
  bench_ratio::Report("archiver_speed", times.Ratio(), 1);
  bench_ratio::Report("archiver_peak_over_input", static_cast<double>(peak) / static_cast<double>(kTotal), "<= 1.3");
}
BENCHMARK(BM_ArchiveFiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace

PELMWEB_BENCH_MAIN();
