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

// Rows [first, last): filtered and compressed a few rows at a time into a
// piece of the deflate stream (closing it when `last` is the final row),
// with the Adler-32 of the filtered bytes; no more than a few rows of
// filtered bytes are held at once.
struct Band {
  std::size_t first = 0, last = 0;
  std::vector<std::uint8_t> compressed;
  std::size_t compressedSize = 0;
  uLong adler = 0;
  std::size_t raw = 0;
  bool ok = false;
};

// Filtered bytes compressed a step at a time.
constexpr std::size_t kStepBytes = std::size_t{256} << 10;

// Feeds `size` bytes at `data` to `z` with `flush`, growing the band's
// output as needed; false on a zlib error.
bool Deflate(z_stream& z, Band& band, std::uint8_t* data, std::size_t size, int flush) {
  z.next_in = data;
  z.avail_in = static_cast<uInt>(size);
  for (;;) {
    if (band.compressed.size() - band.compressedSize < 64 << 10)
      band.compressed.resize(std::max<std::size_t>(band.compressed.size() * 2, 256 << 10));
    z.next_out = band.compressed.data() + band.compressedSize;
    const std::size_t room = band.compressed.size() - band.compressedSize;
    z.avail_out = static_cast<uInt>(room);
    const int rc = deflate(&z, flush);
    band.compressedSize += room - z.avail_out;
    if (rc == Z_STREAM_ERROR) return false;
    if (rc == Z_STREAM_END) return true;
    // Everything taken, and for a flush everything given out.
    if (z.avail_in == 0 && z.avail_out != 0) return flush != Z_FINISH;
  }
}

void CompressBand(Band& band, const std::uint8_t* rgba, std::size_t stride, bool closes) noexcept {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  // Raw deflate: the zlib header and checksum are the whole stream's.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  try {
    band.raw = (band.last - band.first) * (stride + 1);
    const std::size_t rowsPerStep = std::max<std::size_t>(1, kStepBytes / (stride + 1));
    std::vector<std::uint8_t> filtered(std::min(rowsPerStep, band.last - band.first) * (stride + 1));
    std::vector<std::uint8_t> candidates(5 * stride);
    const std::vector<std::uint8_t> zeros(band.first == 0 ? stride : 0);
    band.adler = adler32(0L, Z_NULL, 0);
    bool ok = true;
    for (std::size_t r = band.first; ok && r < band.last;) {
      const std::size_t rows = std::min(rowsPerStep, band.last - r);
      for (std::size_t k = 0; k < rows; ++k, ++r) {
        const std::uint8_t* row = rgba + r * stride;
        const std::uint8_t* prior = r == 0 ? zeros.data() : row - stride;
        FilterRow(row, prior, stride, filtered.data() + k * (stride + 1), candidates.data());
      }
      const std::size_t bytes = rows * (stride + 1);
      band.adler = adler32(band.adler, filtered.data(), static_cast<uInt>(bytes));
      // A band that does not close the stream ends on a byte boundary
      // without the final block, so that the next band's piece follows.
      const int flush = r < band.last ? Z_NO_FLUSH : closes ? Z_FINISH : Z_SYNC_FLUSH;
      ok = Deflate(z, band, filtered.data(), bytes, flush);
    }
    band.ok = ok;
  } catch (const std::bad_alloc&) {
    band.ok = false;
  }
  deflateEnd(&z);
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
      compressed += part.compressedSize;
    }
    // The zlib stream: its header (deflate, a 32 KiB window, the default
    // level), the pieces, the Adler-32 of every filtered byte; put straight
    // into IDAT chunks, each piece freed once it is in.
    uLong adler = adler32(0L, Z_NULL, 0);
    for (const Band& part : parts) adler = adler32_combine(adler, part.adler, static_cast<z_off_t>(part.raw));
    std::vector<std::uint8_t> head = {0x78, 0x9C}, tail;
    Put32(tail, static_cast<std::uint32_t>(adler));
    const std::size_t streamSize = head.size() + compressed + tail.size();

    png.reserve(8 + 25 + streamSize + 12 * (streamSize / kChunkBytes + 1) + 12);
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.insert(png.end(), kSignature, kSignature + 8);
    std::vector<std::uint8_t> header;
    Put32(header, static_cast<std::uint32_t>(width));
    Put32(header, static_cast<std::uint32_t>(height));
    // 8 bits a sample, RGBA, deflate, adaptive filters, no interlace.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    PutChunk(png, "IHDR", header.data(), header.size());
    // Each IDAT's length and type, then its data as the pieces give it, its
    // CRC once it is full (or the stream ends).
    std::size_t inChunk = 0, chunkAt = 0;
    const auto open = [&] {
      chunkAt = png.size();
      Put32(png, 0);
      png.insert(png.end(), {'I', 'D', 'A', 'T'});
      inChunk = 0;
    };
    const auto close = [&] {
      const std::uint32_t size = static_cast<std::uint32_t>(inChunk);
      for (int k = 0; k < 4; ++k) png[chunkAt + k] = static_cast<std::uint8_t>(size >> (24 - 8 * k));
      const uLong crc = crc32(crc32(0L, Z_NULL, 0), png.data() + chunkAt + 4, static_cast<uInt>(4 + inChunk));
      Put32(png, static_cast<std::uint32_t>(crc));
    };
    const auto put = [&](const std::uint8_t* data, std::size_t size) {
      while (size > 0) {
        if (inChunk == kChunkBytes) {
          close();
          open();
        }
        const std::size_t take = std::min(size, kChunkBytes - inChunk);
        png.insert(png.end(), data, data + take);
        inChunk += take;
        data += take;
        size -= take;
      }
    };
    open();
    put(head.data(), head.size());
    for (Band& part : parts) {
      put(part.compressed.data(), part.compressedSize);
      part.compressed = std::vector<std::uint8_t>();
    }
    put(tail.data(), tail.size());
    close();
    PutChunk(png, "IEND", nullptr, 0);
    return true;
  } catch (const std::bad_alloc&) {
    png.clear();
    error = "cannot encode the picture: not enough memory";
  }
  return false;
}
