#include "PELMWebHuffmanDecoder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr std::size_t kHeaderSize = 5;
constexpr unsigned kMaxLeaves = 256;
constexpr unsigned kMaxCodeLength = 56;
constexpr std::uint64_t kMaxOutput = 0x7FFFFFFF;

// The primary table maps the next kTableBits bits to up to two symbols.
// Entry layout: bits 0-7 the bits to consume, 8-11 the first code's length,
// 12-13 the symbol count (0: the code is longer than kTableBits, look it up
// from the leaf at bits 16-23 on), 16-23 the first symbol, 24-31 the second.
constexpr unsigned kTableBits = 12;
constexpr std::size_t kTableSize = std::size_t{1} << kTableBits;

inline unsigned EntryBits(std::uint32_t e) { return e & 0xFF; }
inline unsigned EntryFirstLength(std::uint32_t e) { return (e >> 8) & 0xF; }
inline unsigned EntryCount(std::uint32_t e) { return (e >> 12) & 0x3; }
inline unsigned EntryFirst(std::uint32_t e) { return (e >> 16) & 0xFF; }
inline unsigned EntrySecond(std::uint32_t e) { return e >> 24; }

// The code of a stream: its leaves in code order, each code left-aligned in
// 64 bits, so that a leaf owns the values from its start up to the next
// leaf's start.
struct Code {
  unsigned leafCount = 0;
  unsigned minLength = 0;
  unsigned maxLength = 0;
  std::uint64_t start[kMaxLeaves];
  unsigned char symbol[kMaxLeaves];
  unsigned char length[kMaxLeaves];
  std::uint32_t table[kTableSize];

  // The leaf whose range holds `window` (bits beyond the code do not matter),
  // searching from leaf `from`.
  unsigned Find(std::uint64_t window, unsigned from) const {
    return static_cast<unsigned>(std::upper_bound(start + from, start + leafCount, window) - start) - 1;
  }
};

// Rebuilds the codes from the table pairs: each leaf's code follows the
// previous one in a walk of the tree, left before right. Fails unless the
// pairs list every leaf of one full binary tree, each symbol once.
bool BuildCode(const unsigned char* pairs, unsigned leafCount, Code& code) {
  bool seen[256] = {};
  code.leafCount = leafCount;
  code.minLength = kMaxCodeLength;
  code.maxLength = 0;
  std::uint64_t value = 0;
  unsigned previous = 0;
  for (unsigned i = 0; i < leafCount; ++i) {
    const unsigned char symbol = pairs[2 * i];
    const unsigned length = pairs[2 * i + 1];
    if (seen[symbol] || length == 0 || length > kMaxCodeLength) return false;
    seen[symbol] = true;
    if (i > 0) {
      ++value;
      if (value >> previous) return false;  // the previous code was the last of its depth
      if (length >= previous) {
        value <<= length - previous;
      } else {
        const unsigned up = previous - length;
        if (value & ((std::uint64_t{1} << up) - 1)) return false;  // not the first leaf of a subtree
        value >>= up;
      }
    }
    code.start[i] = value << (64 - length);
    code.symbol[i] = symbol;
    code.length[i] = static_cast<unsigned char>(length);
    code.minLength = std::min(code.minLength, length);
    code.maxLength = std::max(code.maxLength, length);
    previous = length;
  }
  // A complete code ends with the all-ones code of its length.
  return value == (std::uint64_t{1} << previous) - 1;
}

void BuildTable(Code& code) {
  std::uint32_t* const table = code.table;
  // A complete code covers every entry; the marker only guards the pairing
  // below against a slot no code reached.
  constexpr std::uint32_t kUnset = 0xFFFFFFFF;
  for (std::size_t x = 0; x < kTableSize; ++x) table[x] = kUnset;
  for (unsigned i = 0; i < code.leafCount; ++i) {
    const unsigned length = code.length[i];
    const std::uint64_t prefix = code.start[i] >> (64 - kTableBits);
    if (length <= kTableBits) {
      const std::uint32_t e = length | (length << 8) | (1u << 12) | (std::uint32_t{code.symbol[i]} << 16);
      const std::size_t span = std::size_t{1} << (kTableBits - length);
      for (std::size_t x = prefix; x < prefix + span; ++x) table[x] = e;
    } else if (table[prefix] == kUnset) {
      // The first of the longer codes under this prefix.
      table[prefix] = std::uint32_t{i} << 16;
    }
  }
  // Pair each short code with the code that follows it when both fit in the
  // table's bits. An entry keeps its first symbol and length when paired, so
  // entries already paired still tell what their own bits start with.
  for (std::size_t x = 0; x < kTableSize; ++x) {
    const std::uint32_t e = table[x];
    if (EntryCount(e) != 1) continue;
    const unsigned first = EntryFirstLength(e);
    if (first >= kTableBits) continue;
    const std::uint32_t next = table[(x << first) & (kTableSize - 1)];
    if (EntryCount(next) != 1 && EntryCount(next) != 2) continue;
    const unsigned second = EntryFirstLength(next);
    if (first + second > kTableBits) continue;
    table[x] = (first + second) | (first << 8) | (2u << 12) | (std::uint32_t{EntryFirst(e)} << 16) |
               (std::uint32_t{EntryFirst(next)} << 24);
  }
}

inline std::uint64_t LoadBigEndian64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// The 64 bits of `data` (`size` bytes) from bit `position` on, zero past the
// end; at least 57 of them are the data's own while any remain.
inline std::uint64_t Window(const unsigned char* data, std::size_t size, std::uint64_t position) {
  const std::size_t at = static_cast<std::size_t>(position >> 3);
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | (at + i < size ? data[at + i] : 0);
  return v << (position & 7);
}

// Decodes `totalBits` bits of `data` into `out` (room for `capacity` bytes
// plus one). Gives the number of bytes written, or -1 when the data ends
// inside a code or the output would pass `capacity`.
std::int64_t DecodeData(const Code& code, const unsigned char* data, std::size_t size, std::uint64_t totalBits,
                        unsigned char* out, std::size_t capacity) {
  unsigned char* const begin = out;
  unsigned char* const outEnd = out + capacity;
  const unsigned char* in = data;
  const unsigned char* const inEnd = data + size;
  const unsigned need = std::max(code.maxLength, kTableBits);
  const std::uint32_t* const table = code.table;

  // Fast loop: the top `bitsLeft` bits of `bitBuffer` are the next bits of
  // the data; the refill leaves 56 to 63 of them and reads 8 bytes at once,
  // without a branch. It stops 8 bytes before the end, so that every bit it
  // consumes is a data bit and never a padding bit. Each round writes at most
  // 63 symbols.
  std::uint64_t bitBuffer = 0;
  unsigned bitsLeft = 0;
  while (inEnd - in >= 8 && outEnd - out >= 64) {
    bitBuffer |= LoadBigEndian64(in) >> bitsLeft;
    in += (63 - bitsLeft) >> 3;
    bitsLeft |= 56;
    do {
      const std::uint32_t e = table[bitBuffer >> (64 - kTableBits)];
      unsigned consumed;
      if (EntryCount(e) != 0) {
        out[0] = static_cast<unsigned char>(EntryFirst(e));
        out[1] = static_cast<unsigned char>(EntrySecond(e));
        out += EntryCount(e);
        consumed = EntryBits(e);
      } else {
        const unsigned leaf = code.Find(bitBuffer, EntryFirst(e));
        *out++ = code.symbol[leaf];
        consumed = code.length[leaf];
      }
      bitBuffer <<= consumed;
      bitsLeft -= consumed;
    } while (bitsLeft >= need);
  }

  // Tail: one code at a time from an exact bit position.
  std::uint64_t position = static_cast<std::uint64_t>(in - data) * 8 - bitsLeft;
  while (position < totalBits) {
    const std::uint64_t window = Window(data, size, position);
    const std::uint32_t e = table[window >> (64 - kTableBits)];
    unsigned length;
    unsigned char symbol;
    if (EntryCount(e) != 0) {
      length = EntryFirstLength(e);
      symbol = static_cast<unsigned char>(EntryFirst(e));
    } else {
      const unsigned leaf = code.Find(window, EntryFirst(e));
      length = code.length[leaf];
      symbol = code.symbol[leaf];
    }
    if (length > totalBits - position || out == outEnd) return -1;
    *out++ = symbol;
    position += length;
  }
  return out - begin;
}

}  // namespace

PELMWebHuffmanDecoder::PELMWebHuffmanDecoder() = default;

PELMWebHuffmanDecoder::~PELMWebHuffmanDecoder() = default;

HRESULT PELMWebHuffmanDecoder::Decompress(const char* input, ULONG inputLength, char*& output, ULONG& outputLength) {
  output = nullptr;
  outputLength = 0;
  if (input == nullptr || inputLength < kHeaderSize) return E_FAIL;
  const auto* bytes = reinterpret_cast<const unsigned char*>(input);
  const std::size_t size = inputLength;
  if (std::memcmp(bytes, "HUF", 3) != 0) return E_FAIL;
  const std::size_t tableSize = (std::size_t{bytes[3]} << 8) | bytes[4];
  // Beyond the table at least a padding count and one more byte remain: the
  // last data byte or the 0x00 after a padding count of 0.
  if (tableSize == 0 || tableSize % 2 != 0 || tableSize > 2 * kMaxLeaves || kHeaderSize + tableSize + 2 > size)
    return E_FAIL;
  const unsigned leafCount = static_cast<unsigned>(tableSize / 2);
  const unsigned char* const pairs = bytes + kHeaderSize;

  // The padding count is the last byte, unless that byte is the 0x00 that
  // follows a padding count of 0.
  const unsigned char last = bytes[size - 1];
  std::size_t dataEnd;
  unsigned padding;
  if (last == 0) {
    if (bytes[size - 2] != 0) return E_FAIL;
    dataEnd = size - 2;
    padding = 0;
  } else if (last <= 7) {
    dataEnd = size - 1;
    padding = last;
  } else {
    return E_FAIL;
  }
  const unsigned char* const data = bytes + kHeaderSize + tableSize;
  const std::size_t dataSize = dataEnd - kHeaderSize - tableSize;

  if (leafCount == 1) {
    // One symbol: a code of length 0 and no data.
    if (pairs[1] != 0 || dataSize != 0) return E_FAIL;
    auto* buffer = static_cast<char*>(std::malloc(1));
    if (buffer == nullptr) return E_FAIL;
    buffer[0] = static_cast<char>(pairs[0]);
    output = buffer;
    outputLength = 1;
    return S_OK;
  }

  if (dataSize == 0) return E_FAIL;
  if (padding > 0 && (data[dataSize - 1] & ((1u << padding) - 1)) != 0) return E_FAIL;
  const std::uint64_t totalBits = std::uint64_t{dataSize} * 8 - padding;

  // The code's tables take about 19 KB, too much for the stack of every
  // caller.
  const std::unique_ptr<Code> code(new (std::nothrow) Code);
  if (code == nullptr || !BuildCode(pairs, leafCount, *code)) return E_FAIL;
  BuildTable(*code);

  // Every code takes at least the shortest length, which bounds the output.
  const std::uint64_t capacity = std::min(totalBits / code->minLength, kMaxOutput);
  auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(capacity) + 1));
  if (buffer == nullptr) return E_FAIL;
  const std::int64_t written = DecodeData(*code, data, dataSize, totalBits, buffer, static_cast<std::size_t>(capacity));
  if (written <= 0) {
    std::free(buffer);
    return E_FAIL;
  }
  const auto used = static_cast<std::size_t>(written);
  if (used < capacity) {
    if (void* smaller = std::realloc(buffer, used)) buffer = static_cast<unsigned char*>(smaller);
  }
  output = reinterpret_cast<char*>(buffer);
  outputLength = static_cast<ULONG>(used);
  return S_OK;
}
