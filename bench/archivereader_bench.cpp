// Reading an archive of 96 MB in 48 files (random bytes, mesh-like text and
// long runs) with PELMWebViewerArchiveStreamReader, the bytes of each file
// handed to a visitor that only counts them, against:
//   - PELMWebViewerArchiveReader::Read, which holds the document, its tree
//     and every file;
//   - zlib's inflate of the same document coded by zlib's Huffman-only raw
//     deflate, in blocks into one reused buffer, and OpenSSL's
//     EVP_DecodeBlock of each file's text as it has come whole (the places
//     of the texts known beforehand): like the stream reader, it holds one
//     file's text at a time and fills nothing with zeros first.
// The sides run in turns, the side going first changing every round.
//   ratio archive_stream_read_speed      over the whole reader's speed
//   ratio archive_stream_read_vs_zlib_openssl
//                                         over zlib + OpenSSL's speed
//   ratio archive_stream_read_peak_over_archive
//                        the stream reader's peak of heap memory above what
//                        was in use before the call, over the archive's size
//   whole_read_peak_over_archive
//                        the same for the whole reader, for comparison
// (the peaks of whole pelmweb archive list and unpack processes are in
// tools_bench).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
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
#include "PELMWebHuffmanDecoder.h"
#include "PELMWebViewerArchiveReader.h"
#include "PELMWebViewerArchiveStreamReader.h"
#include "PELMWebViewerArchiveWriter.h"

namespace {

constexpr int kFiles = 48;
constexpr std::size_t kTotal = 96u << 20;

struct Archive {
  std::string bytes;
  std::uint64_t fileBytes = 0;
  // zlib's stream of the same document, and where each file's text lies in
  // that document.
  std::string zlib;
  std::size_t documentSize = 0;
  std::vector<std::pair<std::size_t, std::size_t>> texts;
};

// The bytes of file `i` (generated again on each read, so that the archive
// is the only thing held).
char FileByte(int i, std::uint64_t offset) {
  std::uint64_t x = (offset + 1) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(i) * 0xD1B54A32D192ED03ull;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  switch (i % 3) {
    case 0:
      return static_cast<char>(x);
    case 1:
      return "vertex 0.25 -1.5 3.75 face 12 13 14\n"[x % 36];
    default:
      return (offset / 4096) % 2 ? '\0' : static_cast<char>(x % 7);
  }
}

const Archive& TheArchive() {
  static const Archive archive = [] {
    Archive a;
    std::vector<PELMWebViewerArchiveWriter::File> files;
    constexpr std::uint64_t kFileSize = kTotal / kFiles;
    for (int i = 0; i < kFiles; ++i) {
      a.fileBytes += kFileSize;
      files.push_back({KORUnicodeString(("part" + std::to_string(i) + ".bin").c_str()),
                       [i](std::uint64_t offset, char* buffer, std::size_t n) -> long long {
                         std::size_t k = 0;
                         for (; k < n && offset + k < kFileSize; ++k) buffer[k] = FileByte(i, offset + k);
                         return static_cast<long long>(k);
                       }});
    }
    char* bytes = nullptr;
    ULONG size = 0;
    if (PELMWebViewerArchiveWriter::Write("bench", files, bytes, size) != S_OK) std::abort();
    a.bytes.assign(bytes, size);
    std::free(bytes);

    char* text = nullptr;
    ULONG length = 0;
    if (PELMWebHuffmanDecoder().Decompress(a.bytes.data(), size, text, length) != S_OK) std::abort();
    const std::string document(text, length);
    std::free(text);
    a.documentSize = document.size();
    for (std::size_t at = 0; (at = document.find("<FileBase64 Name=", at)) != std::string::npos;) {
      const std::size_t begin = document.find('>', at) + 1;
      const std::size_t end = document.find('<', begin);
      a.texts.emplace_back(begin, end - begin);
      at = end;
    }
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_HUFFMAN_ONLY);
    a.zlib.resize(deflateBound(&z, static_cast<uLong>(document.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(document.data()));
    z.avail_in = static_cast<uInt>(document.size());
    z.next_out = reinterpret_cast<Bytef*>(a.zlib.data());
    z.avail_out = static_cast<uInt>(a.zlib.size());
    deflate(&z, Z_FINISH);
    a.zlib.resize(z.total_out);
    deflateEnd(&z);
    return a;
  }();
  return archive;
}

class Counter final : public PELMWebViewerArchiveStreamReader::Visitor {
 public:
  bool ArchiveName(const KORUnicodeString&) override { return true; }
  bool FileBegin(int, const KORUnicodeString&) override { return true; }
  bool FileData(const char* bytes, std::size_t size) override {
    benchmark::DoNotOptimize(bytes);
    count += size;
    return true;
  }
  bool FileEnd() override { return true; }
  std::uint64_t count = 0;
};

std::uint64_t Stream(const Archive& a) {
  Counter counter;
  if (PELMWebViewerArchiveStreamReader::Read(a.bytes.data(), a.bytes.size(), counter) != S_OK) return 0;
  return counter.count;
}

std::uint64_t Whole(const Archive& a) {
  PELMWebViewerArchiveReader reader;
  if (reader.Read(a.bytes.data(), static_cast<ULONG>(a.bytes.size())) != S_OK) return 0;
  std::uint64_t count = 0;
  for (int i = 1; i <= reader.GetFileCount(); ++i) {
    const char* bytes = nullptr;
    std::int32_t size = 0;
    reader.GetFile(i, bytes, size);
    count += static_cast<std::uint64_t>(size);
  }
  return count;
}

std::uint64_t ZlibOpenSsl(const Archive& a) {
  // Inflated in blocks into one reused block buffer; a window keeps the
  // bytes from the start of the next text on, so that only one text (and a
  // block) is held at a time, as the stream reader holds it.
  constexpr std::size_t kBlock = 256 << 10;
  std::unique_ptr<char[]> block(new char[kBlock]);
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(a.zlib.data()));
  z.avail_in = static_cast<uInt>(a.zlib.size());
  std::string window;
  std::uint64_t windowStart = 0;  // the document offset of window[0]
  std::size_t next = 0;
  std::uint64_t count = 0;
  std::vector<unsigned char> out;
  int rc = Z_OK;
  while (next < a.texts.size() && rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(block.get());
    z.avail_out = static_cast<uInt>(kBlock);
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    window.append(block.get(), kBlock - z.avail_out);
    for (; next < a.texts.size(); ++next) {
      const auto [at, size] = a.texts[next];
      if (at + size > windowStart + window.size()) break;
      const char* text = window.data() + (at - windowStart);
      out.resize(3 * (size / 4) + 3);
      const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text), static_cast<int>(size));
      benchmark::DoNotOptimize(out.data());
      // EVP_DecodeBlock counts the padding as bytes.
      if (n > 0)
        count += static_cast<std::uint64_t>(n) - (size > 0 && text[size - 1] == '=') -
                 (size > 1 && text[size - 2] == '=');
    }
    const std::uint64_t keep = next < a.texts.size() ? a.texts[next].first : windowStart + window.size();
    if (keep > windowStart) {
      const std::size_t drop = static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), keep - windowStart));
      window.erase(0, drop);
      windowStart += drop;
    }
  }
  inflateEnd(&z);
  return count;
}

void BM_ArchiveStreamRead(benchmark::State& state) {
  const Archive& a = TheArchive();
  for (auto _ : state) benchmark::DoNotOptimize(Stream(a));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.bytes.size()));
  if (Stream(a) != a.fileBytes || Whole(a) != a.fileBytes || ZlibOpenSsl(a) != a.fileBytes) {
    state.SkipWithError("a reader did not give back the files");
    return;
  }
  const auto whole = bench_ratio::Alternate([&] { Stream(a); }, [&] { Whole(a); }, 1, 4);
  const auto zlib = bench_ratio::Alternate([&] { Stream(a); }, [&] { ZlibOpenSsl(a); }, 1, 4);
  const std::size_t streamPeak = bench_heap::PeakDuring([&] { Stream(a); });
  const std::size_t wholePeak = bench_heap::PeakDuring([&] { Whole(a); });
  const double size = static_cast<double>(a.bytes.size());
  state.counters["archive_MB"] = size / (1 << 20);
  bench_ratio::Report("archive_stream_read_speed", whole.Ratio(), 1);
  bench_ratio::Report("archive_stream_read_vs_zlib_openssl", zlib.Ratio(), 1);
  bench_ratio::Report("archive_stream_read_peak_over_archive", static_cast<double>(streamPeak) / size, "<= 2");
  state.counters["whole_read_peak_over_archive"] = static_cast<double>(wholePeak) / size;
  state.counters["stream_read_peak_MiB"] = static_cast<double>(streamPeak) / (1 << 20);
}
BENCHMARK(BM_ArchiveStreamRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

PELMWEB_BENCH_MAIN();
