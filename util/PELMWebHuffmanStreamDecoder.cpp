#include "PELMWebHuffmanStreamDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

#include "PELMWebByteRemap.h"

namespace {

constexpr std::size_t kHeaderSize = 5;
constexpr unsigned kMaxLeaves = 256;
constexpr unsigned kMaxCodeLength = 56;
constexpr std::uint64_t kMaxOutput = 0x7FFFFFFF;

// Data bytes a reader's stream is taken in at a time.
constexpr std::size_t kInputBlock = std::size_t{1} << 18;
// A block is refilled once fewer bytes than this remain in it: more than the
// fast loop's reach and the longest code.
constexpr std::size_t kRefillMargin = 64;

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

// Decodes the bits of `data` (`size` bytes) from bit `position` on into
// `out` (room for `capacity` bytes), moving `position` past what it decoded;
// gives the number of bytes written, or -1 when the data ends inside a code.
// With `last`, the data ends at bit `endBits`; otherwise more data follows
// the block, and only codes that end inside it for sure (those starting
// `maxLength` bits or more before its end) are decoded.
// With `paired`, the fast loop looks up the entries of the next four times
// kTableBits bits at once after each refill, and uses each one whose entries
// before take all of their bits: worth it when nearly all entries do (a code
// of mostly 6-bit codes, as of Base64 text).
template <bool paired>
std::int64_t DecodeData(const Code& code, const unsigned char* data, std::size_t size, std::uint64_t endBits, bool last,
                        std::uint64_t& position, unsigned char* out, std::size_t capacity) {
  unsigned char* const begin = out;
  unsigned char* const outEnd = out + capacity;
  const unsigned char* in = data + (position >> 3);
  const unsigned char* const inEnd = data + size;
  const unsigned need = std::max(code.maxLength, kTableBits);
  const std::uint32_t* const table = code.table;
  const std::uint32_t* const multi = code.multi;

  // Fast loop: the top `bitsLeft` bits of `bitBuffer` are the next bits of
  // the data, those that end at `in`; the refill leaves 56 to 63 of them and
  // reads 8 bytes at once, without a branch. It stops 8 bytes before the
  // end, so that every bit it consumes is a data bit and never a padding
  // bit. Each round writes at most 63 symbols and one byte past them.
  std::uint64_t bitBuffer = 0;
  unsigned bitsLeft = 0;
  if ((position & 7) != 0 && in < inEnd) {
    bitsLeft = 8 - static_cast<unsigned>(position & 7);
    bitBuffer = std::uint64_t{*in} << (56 + (position & 7));
    ++in;
  }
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
  position = static_cast<std::uint64_t>(in - data) * 8 - bitsLeft;
  const std::uint64_t stop = last ? endBits : (endBits >= code.maxLength ? endBits - code.maxLength + 1 : 0);
  while (position < stop && out != outEnd) {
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
    if (length > endBits - position) return -1;
    *out++ = symbol;
    position += length;
  }
  return out - begin;
}

enum class Mode { kOneSymbol, kRemap, kCode };

}  // namespace

struct PELMWebHuffmanStreamDecoder::State {
  // The stream, held whole, or its reader.
  const unsigned char* stream = nullptr;
  Reader read;
  std::uint64_t length = 0;

  Mode mode = Mode::kCode;
  unsigned char oneSymbol = 0;
  std::uint64_t dataStart = 0;  // where the data starts in the stream
  std::uint64_t dataSize = 0;
  std::uint64_t totalBits = 0;
  std::unique_ptr<Code> code;
  bool paired = false;

  // The data bytes at hand: the whole data of a stream held whole, else a
  // block of the reader's, starting at data byte `blockStart`.
  const unsigned char* block = nullptr;
  std::uint64_t blockStart = 0;
  std::size_t blockSize = 0;
  std::unique_ptr<unsigned char[]> buffer;

  std::uint64_t position = 0;  // in bits from the data's start
  std::uint64_t produced = 0;
  bool failed = false;
  bool end = false;

  // Copies `n` bytes of the stream from `offset` into `out`.
  bool Fetch(std::uint64_t offset, unsigned char* out, std::size_t n) {
    if (stream != nullptr) {
      std::memcpy(out, stream + offset, n);
      return true;
    }
    std::size_t got = 0;
    while (got < n) {
      const long long r = read(offset + got, reinterpret_cast<char*>(out) + got, n - got);
      if (r <= 0 || static_cast<std::size_t>(r) > n - got) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }

  bool BlockIsLast() const { return blockStart + blockSize == dataSize; }

  // Moves the reader's block on to the data from the current position, when
  // it runs short and more data follows.
  bool Refill() {
    if (stream != nullptr || BlockIsLast()) return true;
    const std::uint64_t at = position >> 3;
    const std::size_t skip = static_cast<std::size_t>(at - blockStart);
    if (blockSize - skip >= kRefillMargin) return true;
    const std::size_t keep = blockSize - skip;
    std::memmove(buffer.get(), buffer.get() + skip, keep);
    blockStart = at;
    const std::size_t more =
        static_cast<std::size_t>(std::min<std::uint64_t>(kInputBlock - keep, dataSize - (blockStart + keep)));
    if (!Fetch(dataStart + blockStart + keep, buffer.get() + keep, more)) return false;
    blockSize = keep + more;
    block = buffer.get();
    return true;
  }
};

PELMWebHuffmanStreamDecoder::PELMWebHuffmanStreamDecoder() = default;

PELMWebHuffmanStreamDecoder::~PELMWebHuffmanStreamDecoder() = default;

HRESULT PELMWebHuffmanStreamDecoder::Open(const char* stream, std::uint64_t length) {
  _state.reset(new (std::nothrow) State);
  if (_state == nullptr) return E_FAIL;
  if (stream == nullptr) return _state->failed = true, E_FAIL;
  _state->stream = reinterpret_cast<const unsigned char*>(stream);
  return Start(length);
}

HRESULT PELMWebHuffmanStreamDecoder::Open(Reader read, std::uint64_t length) {
  _state.reset(new (std::nothrow) State);
  if (_state == nullptr) return E_FAIL;
  if (!read) return _state->failed = true, E_FAIL;
  _state->read = std::move(read);
  return Start(length);
}

HRESULT PELMWebHuffmanStreamDecoder::Start(std::uint64_t length) {
  State& s = *_state;
  s.failed = true;  // until the stream is found sound
  s.length = length;
  if (length < kHeaderSize || length > UINT32_MAX) return E_FAIL;
  unsigned char head[kHeaderSize + 2 * kMaxLeaves];
  if (!s.Fetch(0, head, kHeaderSize)) return E_FAIL;
  if (std::memcmp(head, "HUF", 3) != 0) return E_FAIL;
  const std::size_t tableSize = (std::size_t{head[3]} << 8) | head[4];
  // Beyond the table at least a padding count and one more byte remain: the
  // last data byte or the 0x00 after a padding count of 0.
  if (tableSize == 0 || tableSize % 2 != 0 || tableSize > 2 * kMaxLeaves || kHeaderSize + tableSize + 2 > length)
    return E_FAIL;
  if (!s.Fetch(kHeaderSize, head + kHeaderSize, tableSize)) return E_FAIL;
  const unsigned leafCount = static_cast<unsigned>(tableSize / 2);
  const unsigned char* const pairs = head + kHeaderSize;

  // The padding count is the last byte, unless that byte is the 0x00 that
  // follows a padding count of 0. The byte before it may be the last data
  // byte, whose padding bits must be zero.
  unsigned char tail[3] = {};
  const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(3, length - kHeaderSize - tableSize));
  if (!s.Fetch(length - tailSize, tail + 3 - tailSize, tailSize)) return E_FAIL;
  const unsigned char last = tail[2];
  std::uint64_t dataEnd;
  unsigned padding;
  if (last == 0) {
    if (tail[1] != 0) return E_FAIL;
    dataEnd = length - 2;
    padding = 0;
  } else if (last <= 7) {
    dataEnd = length - 1;
    padding = last;
  } else {
    return E_FAIL;
  }
  s.dataStart = kHeaderSize + tableSize;
  s.dataSize = dataEnd - s.dataStart;

  if (leafCount == 1) {
    // One symbol: a code of length 0 and no data.
    if (pairs[1] != 0 || s.dataSize != 0) return E_FAIL;
    s.mode = Mode::kOneSymbol;
    s.oneSymbol = pairs[0];
    s.failed = false;
    return S_OK;
  }
  if (s.dataSize == 0) return E_FAIL;
  // The last data byte is the one before the padding count.
  const unsigned char lastData = last == 0 ? tail[0] : tail[1];
  if (padding > 0 && (lastData & ((1u << padding) - 1)) != 0) return E_FAIL;
  s.totalBits = s.dataSize * 8 - padding;

  // The code's tables take about 19 KB, too much for the stack of every
  // caller.
  s.code.reset(new (std::nothrow) Code);
  if (s.code == nullptr || !BuildCode(pairs, leafCount, *s.code)) return E_FAIL;
  if (s.code->minLength == 8 && s.code->maxLength == 8) {
    // A byte remap; the data cannot end inside a code when it has no padding.
    if (padding != 0 || s.dataSize > kMaxOutput) return E_FAIL;
    s.mode = Mode::kRemap;
  } else {
    s.mode = Mode::kCode;
    BuildTable(*s.code);
    // Under the code itself every window of bits is about equally likely, so
    // the share of fast-table entries taking all their bits is the share of
    // lookups that would.
    unsigned full = 0;
    for (std::size_t x = 0; x < kTableSize; ++x) full += (s.code->multi[x] & 63) == kTableBits;
    s.paired = full >= kTableSize * 7 / 8 && std::max(s.code->maxLength, kTableBits) + 3 * kTableBits <= 56;
  }
  if (s.stream != nullptr) {
    s.block = s.stream + s.dataStart;
    s.blockSize = static_cast<std::size_t>(s.dataSize);
  } else {
    s.buffer.reset(new (std::nothrow) unsigned char[kInputBlock]);
    if (s.buffer == nullptr) return E_FAIL;
    s.block = s.buffer.get();
  }
  s.failed = false;
  return S_OK;
}

HRESULT PELMWebHuffmanStreamDecoder::Read(char* out, std::size_t capacity, std::size_t& written) {
  written = 0;
  if (_state == nullptr || _state->failed) return E_FAIL;
  if (out == nullptr || capacity == 0) return E_INVALIDARG;
  State& s = *_state;
  if (s.end) return S_OK;
  auto* const target = reinterpret_cast<unsigned char*>(out);
  const auto fail = [&] {
    s.failed = true;
    written = 0;
    return E_FAIL;
  };

  if (s.mode == Mode::kOneSymbol) {
    target[0] = s.oneSymbol;
    written = 1;
    s.produced = 1;
    s.end = true;
    return S_OK;
  }

  if (s.mode == Mode::kRemap) {
    // Every code is one byte: code i (in code order) is the byte i, and the
    // data is the output with each byte replaced by its leaf's symbol.
    const std::uint64_t at = s.position >> 3;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, s.dataSize - at));
    if (s.stream != nullptr) {
      PELMWebByteRemap::Apply(s.code->symbol, s.stream + s.dataStart + at, n, target);
    } else {
      if (!s.Fetch(s.dataStart + at, target, n)) return fail();
      PELMWebByteRemap::Apply(s.code->symbol, target, n, target);
    }
    s.position += std::uint64_t{n} * 8;
    s.produced += n;
    written = n;
    s.end = s.position == s.totalBits;
    return S_OK;
  }

  for (;;) {
    if (s.position >= s.totalBits) {
      s.end = true;
      return S_OK;
    }
    if (s.produced >= kMaxOutput) return fail();
    if (!s.Refill()) return fail();
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, kMaxOutput - s.produced));
    const bool last = s.BlockIsLast();
    const std::uint64_t endBits = last ? s.totalBits - s.blockStart * 8 : std::uint64_t{s.blockSize} * 8;
    std::uint64_t position = s.position - s.blockStart * 8;
    const std::int64_t n =
        s.paired ? DecodeData<true>(*s.code, s.block, s.blockSize, endBits, last, position, target, room)
                 : DecodeData<false>(*s.code, s.block, s.blockSize, endBits, last, position, target, room);
    if (n < 0) return fail();
    s.position = s.blockStart * 8 + position;
    s.produced += static_cast<std::uint64_t>(n);
    if (s.position >= s.totalBits) s.end = true;
    if (n > 0) {
      written = static_cast<std::size_t>(n);
      return S_OK;
    }
    // Nothing decoded: the block ran short before its end; refill.
  }
}

HRESULT PELMWebHuffmanStreamDecoder::Decode(const Sink& sink) {
  if (_state == nullptr || _state->failed) return E_FAIL;
  std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockSize]);
  if (block == nullptr) return E_FAIL;
  for (;;) {
    std::size_t written = 0;
    if (FAILED(Read(block.get(), kBlockSize, written))) return E_FAIL;
    if (written == 0) return S_OK;
    if (!sink(block.get(), written)) return S_FALSE;
  }
}

bool PELMWebHuffmanStreamDecoder::End() const { return _state != nullptr && _state->end; }

std::uint64_t PELMWebHuffmanStreamDecoder::InputConsumed() const {
  if (_state == nullptr) return 0;
  const State& s = *_state;
  if (s.end) return s.length;
  return s.dataStart + (s.position >> 3);
}

std::uint64_t PELMWebHuffmanStreamDecoder::OutputProduced() const { return _state ? _state->produced : 0; }

std::uint64_t PELMWebHuffmanStreamDecoder::OutputBound() const {
  if (_state == nullptr || _state->failed) return 0;
  const State& s = *_state;
  switch (s.mode) {
    case Mode::kOneSymbol:
      return 1;
    case Mode::kRemap:
      return s.dataSize;
    case Mode::kCode:
      break;
  }
  // Every code takes at least the shortest length.
  return std::min(s.totalBits / s.code->minLength, kMaxOutput);
}
