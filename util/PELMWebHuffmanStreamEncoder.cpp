#include "PELMWebHuffmanStreamEncoder.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "PELMWebByteRemap.h"
#include "PELMWebHugePages.h"

namespace {

constexpr int kSymbols = 256;
constexpr char kMagic[3] = {'H', 'U', 'F'};

// Codes are held left-aligned in 64 bits with their length in the low bits,
// which a left-aligned code of at most kMaxCodeLength bits leaves free.
constexpr unsigned kMaxCodeLength = 57;
constexpr std::uint64_t kLengthMask = 0x7F;

struct Node {
  std::uint32_t count;
  unsigned char symbol;
  Node* left;
  Node* right;
};

// Orders node pointers by count, the counts taken as signed 32-bit values.
int CompareCounts(const void* a, const void* b) {
  const auto x = static_cast<std::int32_t>((*static_cast<Node* const*>(a))->count);
  const auto y = static_cast<std::int32_t>((*static_cast<Node* const*>(b))->count);
  return (x > y) - (x < y);
}

// Adds the counts of the bytes of `in` to `counts`.
void CountBytes(const unsigned char* in, std::size_t n, std::uint64_t* counts) {
  // Four tables, so that runs of one byte value do not serialise on a single
  // counter.
  std::uint32_t c[4][kSymbols] = {};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, in + i, 8);
    ++c[0][w & 0xFF];
    ++c[1][(w >> 8) & 0xFF];
    ++c[2][(w >> 16) & 0xFF];
    ++c[3][(w >> 24) & 0xFF];
    ++c[0][(w >> 32) & 0xFF];
    ++c[1][(w >> 40) & 0xFF];
    ++c[2][(w >> 48) & 0xFF];
    ++c[3][w >> 56];
  }
  for (; i < n; ++i) ++c[0][in[i]];
  for (int s = 0; s < kSymbols; ++s) counts[s] += c[0][s] + c[1][s] + c[2][s] + c[3][s];
}

// The two bytes at `p` as the index of their pair: the first byte low.
inline std::size_t PairIndex(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else {
    return p[0] | (std::size_t{p[1]} << 8);
  }
}

constexpr std::size_t kPairs = std::size_t{1} << 16;
// From this length on a text is packed a pair of bytes at a time.
constexpr std::uint64_t kPairedText = 256 * 1024;

// The byte counts of a text given in pieces. Large texts are counted by
// pairs of bytes: half as many counter updates, which are what a count
// costs, into a table of 64K counters summed into the byte counts at the
// end. The table's row of second byte b starts 8 counters further on than
// the row before it would: without the skew, the counters a text uses fall
// into few cache sets, as every row starts on a multiple of 1 KiB.
class ByteCounts {
 public:
  void Add(const unsigned char* in, std::size_t n) {
    for (; n > kMaxPiece; in += kMaxPiece, n -= kMaxPiece) Add(in, kMaxPiece);
    _given += n;
    if (n >= kPairPiece && _given >= kPairText && _pairs == nullptr)
      _pairs.reset(new (std::nothrow) std::uint32_t[kTableSize]());
    if (n < kPairPiece || _given < kPairText || _pairs == nullptr) {
      CountBytes(in, n, _counts);
      return;
    }
    // A fold before any pair counter could pass 32 bits; a piece never
    // counts more pairs than they hold.
    if (_pairsCounted + n / 2 > UINT32_MAX) Fold();
    _pairsCounted += n / 2;
    std::uint32_t* const pairs = _pairs.get();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      ++pairs[Slot(in + i)];
      ++pairs[Slot(in + i + 2)];
      ++pairs[Slot(in + i + 4)];
      ++pairs[Slot(in + i + 6)];
    }
    for (; i + 2 <= n; i += 2) ++pairs[Slot(in + i)];
    if (i < n) ++_counts[in[i]];
  }

  // The counts of all bytes given so far.
  const std::uint64_t* Totals() {
    Fold();
    return _counts;
  }

 private:
  // Below these sizes the pair table costs more than it saves.
  static constexpr std::size_t kPairPiece = 4096;
  static constexpr std::uint64_t kPairText = 64 * 1024;
  static constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
  static constexpr std::size_t kSkew = 8;
  static constexpr std::size_t kTableSize = kPairs + kSkew * (kSymbols - 1);

  static std::size_t Slot(const unsigned char* p) { return PairIndex(p) + kSkew * p[1]; }

  // Moves the pair counts into the byte counts: pair (a, b) counts once for
  // a and once for b. No sum passes 32 bits, as no more than 2^32 - 1 pairs
  // were counted.
  void Fold() {
    if (_pairsCounted == 0) return;
    std::uint32_t* const pairs = _pairs.get();
    std::uint32_t first[kSymbols] = {};
    for (std::size_t b = 0; b < kSymbols; ++b) {
      const std::uint32_t* const row = pairs + (kSymbols + kSkew) * b;
      std::uint32_t second = 0;
      for (std::size_t a = 0; a < kSymbols; ++a) {
        first[a] += row[a];
        second += row[a];
      }
      _counts[b] += second;
    }
    for (std::size_t a = 0; a < kSymbols; ++a) _counts[a] += first[a];
    std::memset(pairs, 0, kTableSize * sizeof *pairs);
    _pairsCounted = 0;
  }

  std::uint64_t _counts[kSymbols] = {};
  std::unique_ptr<std::uint32_t[]> _pairs;
  std::uint64_t _pairsCounted = 0;
  std::uint64_t _given = 0;
};

// The Huffman tree of one input: 256 leaves and at most 255 inner nodes.
class Tree {
 public:
  // Builds the tree of `counts`. Ties are broken by the C library's qsort,
  // so the tree, and with it the stream, is the one that sort gives.
  explicit Tree(const std::uint32_t* counts) {
    Node* slots[kSymbols];
    for (int s = 0; s < kSymbols; ++s) {
      _nodes[s] = Node{counts[s], static_cast<unsigned char>(s), nullptr, nullptr};
      slots[s] = &_nodes[s];
    }
    std::qsort(slots, kSymbols, sizeof(Node*), CompareCounts);
    int first = 0;
    while (first < kSymbols && slots[first]->count == 0) slots[first++] = nullptr;
    int next = kSymbols;
    for (int i = first; i < kSymbols - 1; ++i) {
      Node* inner = &_nodes[next++];
      *inner = Node{slots[i]->count + slots[i + 1]->count, 0, slots[i], slots[i + 1]};
      slots[i + 1] = inner;
      slots[i] = nullptr;
      std::qsort(slots + i + 1, static_cast<std::size_t>(kSymbols - 1 - i), sizeof(Node*), CompareCounts);
    }
    _root = slots[kSymbols - 1];
  }

  // Fills `codes` (left-aligned code | length, 0 for absent symbols) and
  // `leaves` (the leaves in tree order); gives the leaf count. A root that is
  // a leaf gets length 0.
  int AssignCodes(std::uint64_t* codes, const Node** leaves, unsigned* maxLength) const {
    for (int s = 0; s < kSymbols; ++s) codes[s] = 0;
    *maxLength = 0;
    if (_root->left == nullptr) {
      leaves[0] = _root;
      return 1;
    }
    struct Pending {
      const Node* node;
      std::uint64_t code;
      unsigned length;
    };
    // Right children wait on the stack while the left subtree is walked; the
    // stack never holds more than one entry per tree level.
    Pending stack[kSymbols];
    int top = 0;
    int leafCount = 0;
    stack[top++] = Pending{_root, 0, 0};
    while (top > 0) {
      const Pending p = stack[--top];
      if (p.node->left == nullptr) {
        leaves[leafCount++] = p.node;
        // A deeper code cannot come from a 32-bit input length (its counts
        // would have to exceed the Fibonacci numbers that far); it is refused
        // by the caller.
        if (p.length <= kMaxCodeLength) codes[p.node->symbol] = (p.code << (64 - p.length)) | p.length;
        if (p.length > *maxLength) *maxLength = p.length;
        continue;
      }
      stack[top++] = Pending{p.node->right, (p.code << 1) | 1, p.length + 1};
      stack[top++] = Pending{p.node->left, p.code << 1, p.length + 1};
    }
    return leafCount;
  }

 private:
  std::array<Node, 2 * kSymbols - 1> _nodes;
  const Node* _root;
};

inline void StoreBigEndian64(unsigned char* out, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(out, &v, 8);
}

// The bit writer: `pending` bits wait at the top of `acc`, every bit below
// them is zero.
struct BitWriter {
  unsigned char* out;
  std::uint64_t acc;
  unsigned pending;
};

// Packs `in[0..n)` while at least 8 bytes of room remain, G codes at a time:
// G x (longest code) is at most 56, so that with at most 7 pending bits the
// group fits the accumulator, which is then written out 8 bytes at once.
// Gives the number of input bytes packed.
template <int G>
std::size_t PackFast(const unsigned char* in, std::size_t n, const std::uint64_t* codes, BitWriter& w,
                     const unsigned char* end) {
  std::uint64_t acc = w.acc;
  unsigned pending = w.pending;
  unsigned char* out = w.out;
  std::size_t i = 0;
  const auto append = [&](unsigned char byte) {
    const std::uint64_t code = codes[byte];
    acc |= (code & ~kLengthMask) >> pending;
    pending += static_cast<unsigned>(code & kLengthMask);
  };
  while (n - i >= static_cast<std::size_t>(G) && end - out >= 8) {
    [&]<std::size_t... K>(std::index_sequence<K...>) { (append(in[i + K]), ...); }
    (std::make_index_sequence<G>{});
    i += static_cast<std::size_t>(G);
    StoreBigEndian64(out, acc);
    out += pending >> 3;
    acc <<= pending & 0x38;
    pending &= 7;
  }
  w.acc = acc;
  w.pending = pending;
  w.out = out;
  return i;
}

// Packs the rest one code at a time, writing single bytes; gives false,
// writing nothing more, when the bytes would pass `end`.
bool PackTail(const unsigned char* in, std::size_t n, const std::uint64_t* codes, BitWriter& w,
              const unsigned char* end) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t code = codes[in[i]];
    w.acc |= (code & ~kLengthMask) >> w.pending;
    w.pending += static_cast<unsigned>(code & kLengthMask);
    while (w.pending >= 8) {
      if (w.out == end) return false;
      *w.out++ = static_cast<unsigned char>(w.acc >> 56);
      w.acc <<= 8;
      w.pending -= 8;
    }
  }
  return true;
}

// The pair table: for each two bytes a and b (index a | b << 8), the code of
// a followed by the code of b, left-aligned, with their total length in the
// low byte. It takes codes of up to 28 bits, whose pairs leave that byte
// free. A byte without a code adds nothing, as in the one-code tables.
constexpr unsigned kMaxPairedLength = 28;
constexpr std::uint64_t kPairLengthMask = 0xFF;

void BuildPairs(const std::uint64_t* codes, std::uint64_t* pairs) {
  std::uint64_t first[kSymbols];
  unsigned length[kSymbols];
  for (int a = 0; a < kSymbols; ++a) {
    length[a] = static_cast<unsigned>(codes[a] & kLengthMask);
    first[a] = (codes[a] & ~kLengthMask) | length[a];
  }
  // A row of the table at a time, in the order of its entries.
  for (int b = 0; b < kSymbols; ++b) {
    std::uint64_t* const row = pairs + (b << 8);
    const std::uint64_t second = codes[b] & ~kLengthMask;
    const auto secondLength = static_cast<unsigned>(codes[b] & kLengthMask);
    for (int a = 0; a < kSymbols; ++a) row[a] = first[a] + ((second >> length[a]) | secondLength);
  }
}

// Packs `in[0..n)` while room remains, 2 x G bytes at a time: G pairs of at
// most 2 x (longest code) bits each, which together take at most 56 bits,
// joined before they go to the accumulator, as in PackFast. Gives the number
// of input bytes packed.
template <int G>
std::size_t PackPairs(const unsigned char* in, std::size_t n, const std::uint64_t* pairs, BitWriter& w,
                      const unsigned char* end) {
  constexpr std::size_t kStep = 2 * G;
  std::uint64_t acc = w.acc;
  unsigned pending = w.pending;
  unsigned char* out = w.out;
  std::size_t i = 0;
  for (;;) {
    // Each step writes 8 bytes and moves on at most 7: the steps that surely
    // stay before `end`, counted once rather than checked one by one.
    const auto room = static_cast<std::size_t>(end - out);
    if (room < 16) break;
    std::size_t steps = std::min((n - i) / kStep, (room - 8) / 7);
    if (steps == 0) break;
    const unsigned char* p = in + i;
    i += steps * kStep;
    for (; steps > 0; --steps, p += kStep) {
      std::uint64_t e[G];
      unsigned l[G];
#pragma GCC unroll 4
      for (int k = 0; k < G; ++k) {
        e[k] = pairs[PairIndex(p + 2 * k)];
        l[k] = static_cast<unsigned>(e[k] & kPairLengthMask);
      }
      // The lengths in the low bytes only ever shift into the low byte.
      std::uint64_t code;
      unsigned length;
      if constexpr (G == 1) {
        code = e[0];
        length = l[0];
      } else if constexpr (G == 2) {
        code = e[0] | (e[1] >> l[0]);
        length = l[0] + l[1];
      } else if constexpr (G == 3) {
        code = e[0] | (e[1] >> l[0]) | (e[2] >> (l[0] + l[1]));
        length = l[0] + l[1] + l[2];
      } else {
        const unsigned front = l[0] + l[1];
        code = e[0] | (e[1] >> l[0]) | ((e[2] | (e[3] >> l[2])) >> front);
        length = front + l[2] + l[3];
      }
      acc |= (code & ~kPairLengthMask) >> pending;
      pending += length;
      StoreBigEndian64(out, acc);
      out += pending >> 3;
      acc <<= pending & 0x38;
      pending &= 7;
    }
  }
  w.acc = acc;
  w.pending = pending;
  w.out = out;
  return i;
}

// `pairs` is null or the pair table of `codes`.
bool Pack(const unsigned char* in, std::size_t n, const std::uint64_t* codes, const std::uint64_t* pairs,
          unsigned maxLength, BitWriter& w, const unsigned char* end) {
  std::size_t done = 0;
  const unsigned group = 56 / maxLength;
  if (pairs != nullptr) {
    const unsigned pairGroup = group / 2;
    if (pairGroup >= 4)
      done = PackPairs<4>(in, n, pairs, w, end);
    else if (pairGroup >= 3)
      done = PackPairs<3>(in, n, pairs, w, end);
    else if (pairGroup >= 2)
      done = PackPairs<2>(in, n, pairs, w, end);
    else
      done = PackPairs<1>(in, n, pairs, w, end);
  } else if (group >= 8)
    done = PackFast<8>(in, n, codes, w, end);
  else if (group >= 4)
    done = PackFast<4>(in, n, codes, w, end);
  else if (group >= 3)
    done = PackFast<3>(in, n, codes, w, end);
  else if (group >= 2)
    done = PackFast<2>(in, n, codes, w, end);
  else
    done = PackFast<1>(in, n, codes, w, end);
  return PackTail(in + done, n - done, codes, w, end);
}

}  // namespace

struct PELMWebHuffmanStreamEncoder::State {
  ByteCounts counts;
  ByteCounts packedCounts;
  bool recounted = false;
  std::uint64_t codes[kSymbols] = {};
  unsigned char leafSymbols[kSymbols] = {};
  int leafCount = 0;
  unsigned maxLength = 0;
  std::uint64_t dataBits = 0;
  std::uint64_t length = 0;
  unsigned char* stream = nullptr;
  unsigned char* data = nullptr;  // where the data starts in the stream
  BitWriter writer{nullptr, 0, 0};
  bool overrun = false;
  // The pair table of the codes, for long enough texts of codes short
  // enough.
  std::unique_ptr<std::uint64_t[]> pairs;
  // When every byte value has a code of 8 bits, coding is a byte remap.
  bool remap = false;
  unsigned char remapTable[kSymbols] = {};
};

PELMWebHuffmanStreamEncoder::PELMWebHuffmanStreamEncoder() : _state(std::make_unique<State>()) {}

PELMWebHuffmanStreamEncoder::~PELMWebHuffmanStreamEncoder() = default;

void PELMWebHuffmanStreamEncoder::Count(const unsigned char* bytes, std::size_t n) { _state->counts.Add(bytes, n); }

HRESULT PELMWebHuffmanStreamEncoder::Start(std::uint64_t& streamLength) {
  State& s = *_state;
  const std::uint64_t* const given = s.counts.Totals();
  std::uint32_t counts[kSymbols];
  std::uint64_t total = 0;
  for (int i = 0; i < kSymbols; ++i) {
    total += given[i];
    // The tree compares counts as 32-bit values, as a 32-bit input length
    // allows.
    if (given[i] > INT32_MAX) return E_FAIL;
    counts[i] = static_cast<std::uint32_t>(given[i]);
  }
  if (total == 0 || total > INT32_MAX) return E_FAIL;
  const Tree tree(counts);
  const Node* leaves[kSymbols];
  s.leafCount = tree.AssignCodes(s.codes, leaves, &s.maxLength);
  if (s.maxLength > kMaxCodeLength) return E_FAIL;
  for (int i = 0; i < s.leafCount; ++i) s.leafSymbols[i] = leaves[i]->symbol;
  s.remap = s.leafCount == kSymbols && s.maxLength == 8;
  for (int i = 0; i < kSymbols; ++i) s.remapTable[i] = static_cast<unsigned char>(s.codes[i] >> 56);
  // The table takes about as long to build as packing 16 bytes per entry
  // that is not a zero-code one saves.
  s.pairs.reset();
  const auto symbols = static_cast<std::uint64_t>(s.leafCount);
  if (!s.remap && s.maxLength > 0 && s.maxLength <= kMaxPairedLength && total >= kPairedText &&
      total >= 16 * symbols * symbols) {
    s.pairs.reset(new (std::nothrow) std::uint64_t[kPairs]);
    if (s.pairs != nullptr) BuildPairs(s.codes, s.pairs.get());
  }

  // The length covers header and table (5 + 2 x leaves), the data and the
  // padding-count byte, plus one byte when the data ends on a byte boundary.
  s.dataBits = 0;
  for (int i = 0; i < kSymbols; ++i) s.dataBits += given[i] * (s.codes[i] & kLengthMask);
  const std::uint64_t totalBits = 16 * (static_cast<std::uint64_t>(s.leafCount) + 3) + s.dataBits;
  s.length = totalBits / 8 + 1;
  if (s.length > UINT32_MAX) return E_FAIL;
  streamLength = s.length;
  return S_OK;
}

void PELMWebHuffmanStreamEncoder::Begin(unsigned char* stream) {
  State& s = *_state;
  s.stream = stream;
  // The stream is written once from end to end, mostly into fresh pages.
  PELMWebHugePages::Advise(stream, static_cast<std::size_t>(s.length));
  unsigned char* out = stream;
  std::memcpy(out, kMagic, sizeof kMagic);
  out += sizeof kMagic;
  const unsigned tableSize = 2 * static_cast<unsigned>(s.leafCount);
  *out++ = static_cast<unsigned char>(tableSize >> 8);
  *out++ = static_cast<unsigned char>(tableSize);
  for (int i = 0; i < s.leafCount; ++i) {
    *out++ = s.leafSymbols[i];
    *out++ = static_cast<unsigned char>(s.codes[s.leafSymbols[i]] & kLengthMask);
  }
  s.data = out;
  s.writer = BitWriter{out, 0, 0};
}

void PELMWebHuffmanStreamEncoder::Pack(const unsigned char* bytes, std::size_t n) {
  _state->recounted = true;
  _state->packedCounts.Add(bytes, n);
  PackCounted(bytes, n);
}

void PELMWebHuffmanStreamEncoder::PackCounted(const unsigned char* bytes, std::size_t n) {
  State& s = *_state;
  if (s.maxLength == 0 || s.overrun) return;
  if (s.remap) {
    // Nothing is ever pending: each code fills one byte.
    unsigned char* const end = s.stream + s.length - 1;
    if (static_cast<std::size_t>(end - s.writer.out) < n) {
      s.overrun = true;
      return;
    }
    PELMWebByteRemap::Apply(s.remapTable, bytes, n, s.writer.out);
    s.writer.out += n;
    return;
  }
  // The data ends before the padding-count byte.
  if (!::Pack(bytes, n, s.codes, s.pairs.get(), s.maxLength, s.writer, s.stream + s.length - 1)) s.overrun = true;
}

HRESULT PELMWebHuffmanStreamEncoder::Finish() {
  State& s = *_state;
  BitWriter& w = s.writer;
  if (s.overrun || static_cast<std::uint64_t>(w.out - s.data) * 8 + w.pending != s.dataBits) return E_FAIL;
  if (s.recounted &&
      std::memcmp(s.counts.Totals(), s.packedCounts.Totals(), kSymbols * sizeof(std::uint64_t)) != 0)
    return E_FAIL;
  unsigned char padding = 0;
  if (w.pending > 0) {
    *w.out++ = static_cast<unsigned char>(w.acc >> 56);
    padding = static_cast<unsigned char>(8 - w.pending);
  }
  *w.out++ = padding;
  if (padding == 0) *w.out++ = 0;
  return S_OK;
}
