#include "PELMWebHuffmanDecoder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "PELMWebByteRemap.h"

namespace {

constexpr std::size_t kHeaderSize = 5;
constexpr unsigned kMaxLeaves = 256;
constexpr unsigned kMaxCodeLength = 56;
constexpr std::uint64_t kMaxOutput = 0x7FFFFFFF;

// The primary table maps the next kTableBits bits to the code they start
// with. Entry layout: bits 8-11 the code's length, 12-13 the symbol count (1;
// 0: the code is longer than kTableBits, look it up from the leaf at bits
// 16-23 on), 16-23 the symbol.
constexpr unsigned kTableBits = 12;
constexpr std::size_t kTableSize = std::size_t{1} << kTableBits;

inline unsigned EntryFirstLength(std::uint32_t e) { return (e >> 8) & 0xF; }
inline unsigned EntryCount(std::uint32_t e) { return (e >> 12) & 0x3; }
inline unsigned EntryFirst(std::uint32_t e) { return (e >> 16) & 0xFF; }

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
  // The fast loop's table: up to three whole codes in the next kTableBits
  // bits. Bits 0-5 the bits to consume, 6-7 the symbol count (0: the code is
  // longer than kTableBits, look it up from the leaf at bits 8-15 on), 8-31
  // the symbols, first symbol lowest.
  std::uint32_t multi[kTableSize];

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
  // Each entry of the fast table takes codes while they end within its bits.
  for (std::size_t x = 0; x < kTableSize; ++x) {
    unsigned used = 0, count = 0;
    std::uint32_t symbols = 0;
    while (count < 3) {
      const std::uint32_t e = table[(x << used) & (kTableSize - 1)];
      if (EntryCount(e) == 0 || used + EntryFirstLength(e) > kTableBits) break;
      symbols |= std::uint32_t{EntryFirst(e)} << (8 * count);
      used += EntryFirstLength(e);
      ++count;
    }
    code.multi[x] = count == 0 ? std::uint32_t{EntryFirst(table[x])} << 8 : used | (count << 6) | (symbols << 8);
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

// Writes the symbols of fast-table entry `e` (count 1 to 3) at `out`, and
// one byte past them; gives the position after them.
inline unsigned char* PutSymbols(std::uint32_t e, unsigned char* out) {
  const std::uint32_t symbols = e >> 8;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &symbols, 4);
  } else {
    out[0] = static_cast<unsigned char>(symbols);
    out[1] = static_cast<unsigned char>(symbols >> 8);
    out[2] = static_cast<unsigned char>(symbols >> 16);
  }
  return out + ((e >> 6) & 3);
}

// Decodes `totalBits` bits of `data` into `out` (room for `capacity` bytes
// plus one). Gives the number of bytes written, or -1 when the data ends
// inside a code or the output would pass `capacity`. With `paired`, the fast
// loop looks up the entries of the next four times kTableBits bits at once
// after each refill, and uses each one whose entries before take all of
// their bits: worth it when nearly all entries do (a code of mostly 6-bit
// codes, as of Base64 text).
template <bool paired>
std::int64_t DecodeData(const Code& code, const unsigned char* data, std::size_t size, std::uint64_t totalBits,
                        unsigned char* out, std::size_t capacity) {
  unsigned char* const begin = out;
  unsigned char* const outEnd = out + capacity;
  const unsigned char* in = data;
  const unsigned char* const inEnd = data + size;
  const unsigned need = std::max(code.maxLength, kTableBits);
  const std::uint32_t* const table = code.table;
  const std::uint32_t* const multi = code.multi;

  // Fast loop: the top `bitsLeft` bits of `bitBuffer` are the next bits of
  // the data; the refill leaves 56 to 63 of them and reads 8 bytes at once,
  // without a branch. It stops 8 bytes before the end, so that every bit it
  // consumes is a data bit and never a padding bit. Each round writes at most
  // 63 symbols and one byte past them.
  std::uint64_t bitBuffer = 0;
  unsigned bitsLeft = 0;
  const auto one = [&] {
    const std::uint32_t e = multi[bitBuffer >> (64 - kTableBits)];
    unsigned consumed;
    if (e & 0xC0) {
      out = PutSymbols(e, out);
      consumed = e & 63;
    } else {
      const unsigned leaf = code.Find(bitBuffer, (e >> 8) & 0xFF);
      *out++ = code.symbol[leaf];
      consumed = code.length[leaf];
    }
    bitBuffer <<= consumed;
    bitsLeft -= consumed;
  };
  while (inEnd - in >= 8 && outEnd - out >= 64) {
    bitBuffer |= LoadBigEndian64(in) >> bitsLeft;
    in += (63 - bitsLeft) >> 3;
    bitsLeft |= 56;
    if constexpr (paired) {
      // After the refill at least need + 3 x kTableBits bits wait: one step
      // of up to four entries, then the next refill.
      const std::uint32_t e = multi[bitBuffer >> (64 - kTableBits)];
      const std::uint32_t f = multi[(bitBuffer << kTableBits) >> (64 - kTableBits)];
      const std::uint32_t g = multi[(bitBuffer << (2 * kTableBits)) >> (64 - kTableBits)];
      const std::uint32_t h = multi[(bitBuffer << (3 * kTableBits)) >> (64 - kTableBits)];
      if ((e & 63) == kTableBits && (f & 63) == kTableBits && (g & 63) == kTableBits && (h & 0xC0)) {
        out = PutSymbols(h, PutSymbols(g, PutSymbols(f, PutSymbols(e, out))));
        const unsigned consumed = 3 * kTableBits + (h & 63);
        bitBuffer <<= consumed;
        bitsLeft -= consumed;
      } else if ((e & 63) == kTableBits && (f & 63) == kTableBits && (g & 0xC0)) {
        out = PutSymbols(g, PutSymbols(f, PutSymbols(e, out)));
        const unsigned consumed = 2 * kTableBits + (g & 63);
        bitBuffer <<= consumed;
        bitsLeft -= consumed;
      } else if ((e & 63) == kTableBits && (f & 0xC0)) {
        out = PutSymbols(f, PutSymbols(e, out));
        const unsigned consumed = kTableBits + (f & 63);
        bitBuffer <<= consumed;
        bitsLeft -= consumed;
      } else {
        one();
      }
      continue;
    }
    while (bitsLeft >= need) one();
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
  if (code->minLength == 8 && code->maxLength == 8) {
    // A byte remap; the data cannot end inside a code when it has no padding.
    if (padding != 0 || dataSize > kMaxOutput) return E_FAIL;
    auto* buffer = static_cast<unsigned char*>(std::malloc(dataSize + 1));
    if (buffer == nullptr) return E_FAIL;
    // When every code has 8 bits, code i (in code order) is the byte i, and
    // the data is the output with each byte replaced by its leaf's symbol.
    PELMWebByteRemap::Apply(code->symbol, data, dataSize, buffer);
    output = reinterpret_cast<char*>(buffer);
    outputLength = static_cast<ULONG>(dataSize);
    return S_OK;
  }
  BuildTable(*code);

  // Every code takes at least the shortest length, which bounds the output.
  const std::uint64_t capacity = std::min(totalBits / code->minLength, kMaxOutput);
  auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(capacity) + 1));
  if (buffer == nullptr) return E_FAIL;
  // Under the code itself every window of bits is about equally likely, so
  // the share of fast-table entries taking all their bits is the share of
  // lookups that would.
  unsigned full = 0;
  for (std::size_t x = 0; x < kTableSize; ++x) full += (code->multi[x] & 63) == kTableBits;
  const bool paired = full >= kTableSize * 7 / 8 && std::max(code->maxLength, kTableBits) + 3 * kTableBits <= 56;
  const std::int64_t written =
      paired ? DecodeData<true>(*code, data, dataSize, totalBits, buffer, static_cast<std::size_t>(capacity))
             : DecodeData<false>(*code, data, dataSize, totalBits, buffer, static_cast<std::size_t>(capacity));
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
