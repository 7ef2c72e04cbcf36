#include "PELMWebViewerBase64.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// The 64 characters of the values 0..63, then the padding character.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr char kPad = '=';
// Decoding table entry of a character outside the alphabet; "=" decodes with
// this value too, so that a "=" early in a group reads as 63.
constexpr unsigned char kInvalid = 127;

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

constexpr std::array<unsigned char, 128> BuildDecodingTable() {
  std::array<unsigned char, 128> table{};
  for (unsigned char& entry : table) entry = kInvalid;
  for (unsigned char value = 0; value < 64; ++value) table[static_cast<unsigned char>(kAlphabet[value])] = value;
  return table;
}

constexpr std::array<unsigned char, 128> kDecodingTable = BuildDecodingTable();

// The two characters of each 12-bit value, the first in the low byte, so that
// a little-endian store writes them in order.
constexpr std::array<std::uint16_t, 4096> BuildPairTable() {
  std::array<std::uint16_t, 4096> table{};
  for (unsigned v = 0; v < 4096; ++v) {
    const auto first = static_cast<unsigned char>(kAlphabet[v >> 6]);
    const auto second = static_cast<unsigned char>(kAlphabet[v & 63]);
    table[v] = static_cast<std::uint16_t>(first | (second << 8));
  }
  return table;
}

constexpr std::array<std::uint16_t, 4096> kPairs = BuildPairTable();

// Whole-group decoding: for each byte and each place in a group of four, the
// bits its value contributes to the three output bytes (the first byte in the
// low 8 bits), or kBadFlag for any byte that is not a character of the
// alphabet ("=" included), which sends the group to the character-by-character
// path.
constexpr std::uint32_t kBadFlag = 0x01000000u;
constexpr std::uint32_t kBadMask = 0xFF000000u;

constexpr std::array<std::uint32_t, 256> BuildGroupTable(int place) {
  std::array<std::uint32_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    if (c >= 128 || kDecodingTable[c] == kInvalid) {
      table[c] = kBadFlag;
      continue;
    }
    const std::uint32_t t = kDecodingTable[c];
    switch (place) {
      case 0:
        table[c] = t << 2;
        break;
      case 1:
        table[c] = (t >> 4) | ((t & 15) << 12);
        break;
      case 2:
        table[c] = ((t >> 2) << 8) | ((t & 3) << 22);
        break;
      default:
        table[c] = t << 16;
        break;
    }
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kGroup0 = BuildGroupTable(0);
constexpr std::array<std::uint32_t, 256> kGroup1 = BuildGroupTable(1);
constexpr std::array<std::uint32_t, 256> kGroup2 = BuildGroupTable(2);
constexpr std::array<std::uint32_t, 256> kGroup3 = BuildGroupTable(3);

inline std::uint64_t LoadBigEndian64(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return __builtin_bswap64(w);
}

inline std::uint64_t EncodeSixBytes(std::uint64_t w) {
  // w holds the six bytes in its top 48 bits, the first byte highest.
  return std::uint64_t{kPairs[w >> 52]} | (std::uint64_t{kPairs[(w >> 40) & 0xFFF]} << 16) |
         (std::uint64_t{kPairs[(w >> 28) & 0xFFF]} << 32) | (std::uint64_t{kPairs[(w >> 16) & 0xFFF]} << 48);
}

inline std::uint32_t DecodeGroup(const unsigned char* s) {
  return kGroup0[s[0]] | kGroup1[s[1]] | kGroup2[s[2]] | kGroup3[s[3]];
}

// Encodes the n bytes of `in` into 4 * ceil(n / 3) chars at `out`.
void EncodeAll(const unsigned char* in, std::size_t n, char* out) {
  const unsigned char* const end = in + n;
  if constexpr (kLittleEndian) {
    // Twelve bytes to sixteen chars a step; the second load reads two bytes
    // past its group, hence the margin.
    while (static_cast<std::size_t>(end - in) >= 14) {
      const std::uint64_t a = EncodeSixBytes(LoadBigEndian64(in));
      const std::uint64_t b = EncodeSixBytes(LoadBigEndian64(in + 6));
      std::memcpy(out, &a, 8);
      std::memcpy(out + 8, &b, 8);
      in += 12;
      out += 16;
    }
  }
  while (end - in >= 3) {
    const unsigned v = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = kAlphabet[(v >> 6) & 63];
    out[3] = kAlphabet[v & 63];
    in += 3;
    out += 4;
  }
  if (end - in == 1) {
    out[0] = kAlphabet[in[0] >> 2];
    out[1] = kAlphabet[(in[0] & 3) << 4];
    out[2] = kPad;
    out[3] = kPad;
  } else if (end - in == 2) {
    out[0] = kAlphabet[in[0] >> 2];
    out[1] = kAlphabet[((in[0] & 3) << 4) | (in[1] >> 4)];
    out[2] = kAlphabet[(in[1] & 15) << 2];
    out[3] = kPad;
  }
}

// Decodes the n chars of `in` into `out`, which holds at least 3 * (n / 4) + 1
// bytes; gives the number of bytes decoded.
std::size_t DecodeAll(const unsigned char* in, std::size_t n, const std::array<unsigned char, 128>& table,
                      unsigned char* out) {
  const unsigned char* const end = in + n;
  unsigned char* const begin = out;
  unsigned char chars[4];  // the taken characters of the group being collected
  unsigned values[4];      // their table values
  int taken = 0;
  while (in < end) {
    if (taken == 0) {
      // Between groups, whole groups of alphabet characters decode four at a
      // time. Each group store writes one byte past its three, which the next
      // group or the terminating zero overwrites; the buffer holds that byte
      // because every group consumes at least four input chars.
      if constexpr (kLittleEndian) {
        for (;;) {
          while (end - in >= 8) {
            const std::uint32_t x = DecodeGroup(in);
            const std::uint32_t y = DecodeGroup(in + 4);
            if ((x | y) & kBadMask) break;
            std::memcpy(out, &x, 4);
            std::memcpy(out + 3, &y, 4);
            in += 8;
            out += 6;
          }
          // Line breaks between groups, as in wrapped text, are skipped here
          // rather than one by one below.
          if (in < end && (*in == '\n' || *in == '\r')) {
            do ++in;
            while (in < end && (*in == '\n' || *in == '\r'));
            continue;
          }
          if (end - in >= 4) {
            const std::uint32_t x = DecodeGroup(in);
            if (!(x & kBadMask)) {
              std::memcpy(out, &x, 4);
              in += 4;
              out += 3;
              continue;
            }
          }
          break;
        }
        if (in == end) break;
      }
    }
    // One char at a time: "=" is always taken; any other char outside the
    // alphabet is skipped.
    const unsigned char c = *in++;
    unsigned value;
    if (c == static_cast<unsigned char>(kPad)) {
      value = kInvalid;
    } else if (c >= 128 || table[c] == kInvalid) {
      continue;
    } else {
      value = table[c];
    }
    chars[taken] = c;
    values[taken] = value;
    if (++taken < 4) continue;
    taken = 0;
    const int count = chars[2] == static_cast<unsigned char>(kPad)   ? 1
                      : chars[3] == static_cast<unsigned char>(kPad) ? 2
                                                                     : 3;
    out[0] = static_cast<unsigned char>(((values[0] & 63) << 2) | ((values[1] >> 4) & 3));
    if (count > 1) out[1] = static_cast<unsigned char>((values[1] << 4) | ((values[2] >> 2) & 15));
    if (count > 2) out[2] = static_cast<unsigned char>((values[2] << 6) | (values[3] & 63));
    out += count;
  }
  // One to three taken chars of an incomplete last group are dropped.
  return static_cast<std::size_t>(out - begin);
}

// A new array of n chars for a result, or null when memory is short. A large
// result is written once from end to end, and faulting its fresh pages in one
// by one costs more than the conversion itself, so the kernel is asked to back
// it with huge pages where it can (a hint: any failure is ignored).
char* NewResultArray(std::size_t n) {
  char* array = new (std::nothrow) char[n];
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (array && n >= 4 * kHugePage) {
    const auto begin = (reinterpret_cast<std::uintptr_t>(array) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(array) + n) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#endif
  return array;
}

}  // namespace

PELMWebViewerBase64* PELMWebViewerBase64::_instance = nullptr;

PELMWebViewerBase64::PELMWebViewerBase64() : _decodingTable(kDecodingTable) {}

PELMWebViewerBase64::~PELMWebViewerBase64() = default;

PELMWebViewerBase64* PELMWebViewerBase64::getInstance() {
  static std::once_flag once;
  std::call_once(once, [] { _instance = new (std::nothrow) PELMWebViewerBase64(); });
  return _instance;
}

std::int32_t PELMWebViewerBase64::encodedLength(std::int32_t inputLength) {
  if (inputLength <= 0) return 0;
  const std::int64_t length = 4 * ((std::int64_t{inputLength} + 2) / 3);
  if (length > std::numeric_limits<std::int32_t>::max()) return -1;
  return static_cast<std::int32_t>(length);
}

void PELMWebViewerBase64::encode(const char* input, std::int32_t inputLength, char*& output,
                                 std::int32_t& outputLength) {
  const PELMWebViewerBase64* codec = getInstance();
  if (!codec) return;
  codec->encodeInternal(input, inputLength, output, outputLength);
}

void PELMWebViewerBase64::decode(const char* input, std::int32_t inputLength, char*& output,
                                 std::int32_t& outputLength) {
  const PELMWebViewerBase64* codec = getInstance();
  if (!codec) return;
  codec->decodeInternal(input, inputLength, output, outputLength);
}

void PELMWebViewerBase64::encodeInternal(const char* input, std::int32_t inputLength, char*& output,
                                         std::int32_t& outputLength) const {
  output = nullptr;
  outputLength = 0;
  const std::int32_t length = input ? encodedLength(inputLength) : 0;
  if (length <= 0) return;
  // The length is exact, so the text is written straight into the array that
  // is handed out.
  char* text = NewResultArray(static_cast<std::size_t>(length) + 1);
  if (!text) return;
  EncodeAll(reinterpret_cast<const unsigned char*>(input), static_cast<std::size_t>(inputLength), text);
  text[length] = 0;
  output = text;
  outputLength = length;
}

void PELMWebViewerBase64::decodeInternal(const char* input, std::int32_t inputLength, char*& output,
                                         std::int32_t& outputLength) const {
  output = nullptr;
  outputLength = 0;
  const std::size_t n = input && inputLength > 0 ? static_cast<std::size_t>(inputLength) : 0;
  // Room for every char of the input being taken, plus the terminating zero.
  const std::size_t capacity = 3 * (n / 4) + 1;
  char* bytes = NewResultArray(capacity);
  if (!bytes) return;
  const std::size_t count = n ? DecodeAll(reinterpret_cast<const unsigned char*>(input), n, _decodingTable,
                                          reinterpret_cast<unsigned char*>(bytes))
                              : 0;
  bytes[count] = 0;
  // Skipped characters (line breaks, say) leave a little room unused; a text
  // that was mostly not Base64 gets an array of its own size, so that the
  // caller does not hold on to a mostly empty one.
  if (capacity - (count + 1) > capacity / 8) {
    char* exact = NewResultArray(count + 1);
    if (exact) {
      std::memcpy(exact, bytes, count + 1);
      delete[] bytes;
      bytes = exact;
    }
  }
  output = bytes;
  outputLength = static_cast<std::int32_t>(count);
}
