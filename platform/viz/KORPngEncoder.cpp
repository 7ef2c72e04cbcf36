#include "KORPngEncoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace {

constexpr std::size_t kPixelBytes = 4;
// Raw bytes a band holds at least: below it the threads cost more than
// they give.
constexpr std::size_t kBandBytes = std::size_t{64} << 10;
constexpr std::size_t kMaxBands = 8;
// The compressed data goes in IDAT chunks of at most this many bytes.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}

// A chunk: its length, type, data and the CRC of type and data.
void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t size) {
  Put32(out, static_cast<std::uint32_t>(size));
  const std::size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), out.data() + at, static_cast<uInt>(4 + size));
  Put32(out, static_cast<std::uint32_t>(crc));
}

inline int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Filters `bytes` bytes of `row` into `out` by `predict` (the byte to the
// left, the one above, the one above the left one; zero outside the row);
// the sum of the results read as signed, in magnitude.
template <class Predict>
unsigned long Filter(const std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes, std::uint8_t* out,
                     Predict predict) {
  unsigned long sum = 0;
  std::size_t i = 0;
  for (; i < kPixelBytes && i < bytes; ++i) {
    out[i] = static_cast<std::uint8_t>(row[i] - predict(0, prior[i], 0));
    sum += static_cast<unsigned long>(std::abs(static_cast<int>(static_cast<std::int8_t>(out[i]))));
  }
  for (; i < bytes; ++i) {
    out[i] = static_cast<std::uint8_t>(row[i] - predict(row[i - kPixelBytes], prior[i], prior[i - kPixelBytes]));
    sum += static_cast<unsigned long>(std::abs(static_cast<int>(static_cast<std::int8_t>(out[i]))));
  }
  return sum;
}

// Filters `row` (`prior` the row above it, or zeros for the first) into
// `out`: the filter type, then the filtered bytes. Of the five filters, the
// one whose bytes, read as signed, sum smallest in magnitude.
void FilterRow(const std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes, std::uint8_t* out,
               std::uint8_t* candidates) {
  unsigned long sums[5];
  sums[0] = Filter(row, prior, bytes, candidates, [](int, int, int) { return 0; });
  sums[1] = Filter(row, prior, bytes, candidates + bytes, [](int left, int, int) { return left; });
  sums[2] = Filter(row, prior, bytes, candidates + 2 * bytes, [](int, int up, int) { return up; });
  sums[3] = Filter(row, prior, bytes, candidates + 3 * bytes, [](int left, int up, int) { return (left + up) >> 1; });
  sums[4] = Filter(row, prior, bytes, candidates + 4 * bytes, Paeth);
  std::size_t best = 0;
  for (std::size_t type = 1; type < 5; ++type)
    if (sums[type] < sums[best]) best = type;
  out[0] = static_cast<std::uint8_t>(best);
  std::memcpy(out + 1, candidates + best * bytes, bytes);
}

// Rows [first, last): filtered, compressed into a piece of the deflate
// stream (closing it when `last` is the final row), and the Adler-32 of the
// filtered bytes.
struct Band {
  std::size_t first = 0, last = 0;
  std::vector<std::uint8_t> compressed;
  uLong adler = 0;
  std::size_t raw = 0;
  bool ok = false;
};

void CompressBand(Band& band, const std::uint8_t* rgba, std::size_t stride, bool closes) noexcept {
  try {
    const std::size_t rows = band.last - band.first;
    band.raw = rows * (stride + 1);
    std::vector<std::uint8_t> filtered(band.raw);
    std::vector<std::uint8_t> candidates(5 * stride);
    const std::vector<std::uint8_t> zeros(band.first == 0 ? stride : 0);
    for (std::size_t r = band.first; r < band.last; ++r) {
      const std::uint8_t* row = rgba + r * stride;
      const std::uint8_t* prior = r == 0 ? zeros.data() : row - stride;
      FilterRow(row, prior, stride, filtered.data() + (r - band.first) * (stride + 1), candidates.data());
    }
    band.adler = adler32(adler32(0L, Z_NULL, 0), filtered.data(), static_cast<uInt>(filtered.size()));
    z_stream z;
    std::memset(&z, 0, sizeof z);
    // Raw deflate: the zlib header and checksum are the whole stream's.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    band.compressed.resize(deflateBound(&z, static_cast<uLong>(filtered.size())) + 64);
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    int rc = Z_OK;
    for (;;) {
      z.next_out = band.compressed.data() + z.total_out;
      z.avail_out = static_cast<uInt>(band.compressed.size() - z.total_out);
      // A band that does not close the stream ends on a byte boundary
      // without the final block, so that the next band's piece follows.
      rc = deflate(&z, closes ? Z_FINISH : Z_SYNC_FLUSH);
      if (rc == Z_STREAM_ERROR || (rc != Z_STREAM_END && z.avail_out != 0)) break;
      if (rc == Z_STREAM_END) break;
      band.compressed.resize(band.compressed.size() * 2);
    }
    band.ok = closes ? rc == Z_STREAM_END : (rc == Z_OK || rc == Z_BUF_ERROR) && z.avail_in == 0;
    band.compressed.resize(z.total_out);
    deflateEnd(&z);
  } catch (const std::bad_alloc&) {
    band.ok = false;
  }
}

}  // namespace

bool KORPngEncoder::Encode(int width, int height, const std::uint8_t* rgba, std::vector<std::uint8_t>& png,
                           std::string& error) {
  png.clear();
  if (width <= 0 || height <= 0 || rgba == nullptr) {
    error = "no picture to encode";
    return false;
  }
  try {
    const std::size_t stride = static_cast<std::size_t>(width) * kPixelBytes;
    const std::size_t rows = static_cast<std::size_t>(height);
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t bands =
        std::clamp<std::size_t>(rows * stride / kBandBytes, 1, std::min({kMaxBands, hardware, rows}));
    std::vector<Band> parts(bands);
    for (std::size_t b = 0; b < bands; ++b) {
      parts[b].first = rows * b / bands;
      parts[b].last = rows * (b + 1) / bands;
    }
    std::vector<std::thread> threads;
    for (std::size_t b = 1; b < bands; ++b) {
      try {
        threads.emplace_back(CompressBand, std::ref(parts[b]), rgba, stride, b + 1 == bands);
      } catch (const std::system_error&) {  // no thread to be had: here, after the first
        break;
      }
    }
    CompressBand(parts[0], rgba, stride, bands == 1);
    for (std::thread& t : threads) t.join();
    for (std::size_t b = threads.size() + 1; b < bands; ++b) CompressBand(parts[b], rgba, stride, b + 1 == bands);

    std::size_t compressed = 0;
    for (const Band& part : parts) {
      if (!part.ok) {
        error = "cannot encode the picture: not enough memory";
        return false;
      }
      compressed += part.compressed.size();
    }
    // The zlib stream: its header (deflate, a 32 KiB window, the default
    // level), the pieces, the Adler-32 of every filtered byte.
    std::vector<std::uint8_t> stream;
    stream.reserve(2 + compressed + 4);
    stream.push_back(0x78);
    stream.push_back(0x9C);
    uLong adler = adler32(0L, Z_NULL, 0);
    for (const Band& part : parts) {
      stream.insert(stream.end(), part.compressed.begin(), part.compressed.end());
      adler = adler32_combine(adler, part.adler, static_cast<z_off_t>(part.raw));
    }
    Put32(stream, static_cast<std::uint32_t>(adler));

    png.reserve(8 + 25 + stream.size() + 12 * (stream.size() / kChunkBytes + 1) + 12);
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.insert(png.end(), kSignature, kSignature + 8);
    std::vector<std::uint8_t> header;
    Put32(header, static_cast<std::uint32_t>(width));
    Put32(header, static_cast<std::uint32_t>(height));
    // 8 bits a sample, RGBA, deflate, adaptive filters, no interlace.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    PutChunk(png, "IHDR", header.data(), header.size());
    for (std::size_t at = 0; at < stream.size(); at += kChunkBytes)
      PutChunk(png, "IDAT", stream.data() + at, std::min(kChunkBytes, stream.size() - at));
    PutChunk(png, "IEND", nullptr, 0);
    return true;
  } catch (const std::bad_alloc&) {
    png.clear();
    error = "cannot encode the picture: not enough memory";
  }
  return false;
}
