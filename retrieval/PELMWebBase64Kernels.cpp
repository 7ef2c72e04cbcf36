#include "PELMWebBase64Kernels.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PELMWEB_BASE64_VECTOR 1
#endif

namespace {

// The 64 characters of the values 0..63.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kPad = '=';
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

void EncodePortable(const unsigned char* in, std::size_t n, char* out) {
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
    out[2] = static_cast<char>(kPad);
    out[3] = static_cast<char>(kPad);
  } else if (end - in == 2) {
    out[0] = kAlphabet[in[0] >> 2];
    out[1] = kAlphabet[((in[0] & 3) << 4) | (in[1] >> 4)];
    out[2] = kAlphabet[(in[1] & 15) << 2];
    out[3] = static_cast<char>(kPad);
  }
}

#if PELMWEB_BASE64_VECTOR

bool HasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

// 24 bytes to 32 chars. Reads 28 bytes from `in` (two 16-byte loads, 12
// bytes apart, so that each 128-bit half holds its 12 bytes from its start).
[[gnu::target("avx2")]] inline void EncodeBlockAvx2(const unsigned char* in, char* out) {
  __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), 1);
  // Each group of three bytes b0 b1 b2 becomes the word b1 b0 b2 b1 (lowest
  // byte first), which holds the four 6-bit values at bits 10, 4, 22 and 16.
  v = _mm256_shuffle_epi8(v, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5, 4,
                                              7, 6, 8, 7, 10, 9, 11, 10));
  // Move the values to bytes 0 and 2 (a high multiply) and 1 and 3 (a low
  // multiply) of each word.
  const __m256i first =
      _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0FC0FC00)), _mm256_set1_epi32(0x04000040));
  const __m256i second =
      _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003F03F0)), _mm256_set1_epi32(0x01000010));
  const __m256i values = _mm256_or_si256(first, second);
  // Each value's char is the value plus an offset that depends on its range:
  // 0..25 +65, 26..51 +71, 52..61 -4, 62 -19, 63 -16. The range index is 13
  // for 0..25, 0 for 26..51 and 1..12 for 52..63.
  __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
  range =
      _mm256_or_si256(range, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), values), _mm256_set1_epi8(13)));
  const __m256i offsets = _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0, 71, -4, -4,
                                           -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0);
  const __m256i chars = _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), chars);
}

[[gnu::target("avx2")]] void EncodeAvx2(const unsigned char* in, std::size_t n, char* out) {
  const unsigned char* const end = in + n;
  while (end - in >= 52) {
    EncodeBlockAvx2(in, out);
    EncodeBlockAvx2(in + 24, out + 32);
    in += 48;
    out += 64;
  }
  while (end - in >= 28) {
    EncodeBlockAvx2(in, out);
    in += 24;
    out += 32;
  }
  EncodePortable(in, static_cast<std::size_t>(end - in), out);
}

// The places of the 32 chars of `c` that are characters of the alphabet, one
// bit each, the first char lowest.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t AlphabetPlacesAvx2(__m256i c) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i low = _mm256_and_si256(c, nibble);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi32(c, 4), nibble);
  // A char is outside the alphabet when the classes its low nibble rules out
  // include the class of its high nibble. Classes: 1 high nibble 2 (only
  // "+" and "/"), 2 high nibble 3 (digits, low nibble up to 9), 4 high nibble
  // 4 or 6 (letters, low nibble from 1), 8 high nibble 5 or 7 (letters, low
  // nibble up to 10), 16 every other high nibble (no char of the alphabet).
  const __m256i lowRulesOut =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
                       0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i highClass =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i bad = _mm256_and_si256(_mm256_shuffle_epi8(lowRulesOut, low), _mm256_shuffle_epi8(highClass, high));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bad, _mm256_setzero_si256())));
}

// Writes 32 bytes at `out`, the first 3 of each group of 4 chars of `c` being
// the group's bytes when its chars are characters of the alphabet.
[[gnu::target("avx2"), gnu::always_inline]] inline void TranslateAvx2(__m256i c, unsigned char* out) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi32(c, 4), nibble);
  // The value is the char plus an offset chosen by its high nibble, "/"
  // (whose high nibble is that of "+") moved to the slot before.
  const __m256i offsets = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                                           -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i slot = _mm256_add_epi8(high, _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/')));
  const __m256i values = _mm256_add_epi8(c, _mm256_shuffle_epi8(offsets, slot));
  // Join the four 6-bit values of each word into 24 bits, then put the three
  // bytes of each word in order, first byte first, and the 24 bytes together.
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  const __m256i bytes =
      _mm256_shuffle_epi8(words, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5,
                                                  4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  const __m256i packed = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
}

// 32 zero bytes, then 32 bytes of all ones: 32 bytes from position 32 - k on
// select the places from k on.
alignas(64) constexpr unsigned char kFromPlace[64] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline bool LineBreak(unsigned char c) { return c == '\n' || c == '\r'; }

// The 32 chars from `at` with the `gap` chars at place `k` of the block `c`
// (the 32 chars at `at`) left out: those before place k, then those from
// k + gap on. Reads 32 + gap chars from `at`.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i JoinAvx2(__m256i c, const unsigned char* at, unsigned k,
                                                                    unsigned gap) {
  const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + gap));
  const __m256i select = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFromPlace + 32 - k));
  return _mm256_blendv_epi8(c, tail, select);
}

// The up to 8 chars at `p` as one little-endian word.
inline std::uint64_t Load64(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The longest line break a block is joined over.
constexpr unsigned kMaxGap = 8;

// Decodes whole groups of alphabet chars from `in` on while at least 44 chars
// remain before `end`, taking line breaks (runs of up to kMaxGap CR and LF
// chars) out of the blocks wherever they fall, between groups or inside one;
// stops before the first group that holds another char. Moves `in` and `out`
// past what it did. Each block decoded is 32 alphabet chars, eight whole
// groups, so the result is that of the char-by-char rule.
[[gnu::target("avx2")]] void DecodeRunAvx2(const unsigned char*& in, const unsigned char* end, unsigned char*& out) {
  const unsigned char* const base = in;
  const auto size = static_cast<std::size_t>(end - in);
  std::size_t at = 0;
  unsigned char* to = out;
  // Wrapped text: once two breaks of the same chars have been seen at least
  // a block apart, the next is expected as far on (`period`: a line and its
  // break), at `due`, and the block holding it is joined without looking for
  // it. The guess is dropped as soon as the chars there are not that break.
  // `due` is never before `at`.
  constexpr std::size_t kNone = SIZE_MAX;
  std::size_t due = kNone, period = 0, lastBreak = kNone;
  std::uint64_t breakChars = 0, breakMask = 0;
  unsigned gap = 0;
  while (size - at >= 44) {
    const unsigned char* const p = base + at;
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if (due - at >= 32) {
      if (AlphabetPlacesAvx2(c) == 0xFFFFFFFFu) {
        TranslateAvx2(c, to);
        at += 32;
        to += 24;
        continue;
      }
      due = kNone;
    } else {
      if ((Load64(base + due) & breakMask) == breakChars) {
        const __m256i j = JoinAvx2(c, p, static_cast<unsigned>(due - at), gap);
        if (AlphabetPlacesAvx2(j) == 0xFFFFFFFFu) {
          TranslateAvx2(j, to);
          at += 32 + gap;
          to += 24;
          due += period;
          continue;
        }
      }
      due = kNone;
    }
    const std::uint32_t good = AlphabetPlacesAvx2(c);
    if (good == 0xFFFFFFFFu) {
      TranslateAvx2(c, to);
      at += 32;
      to += 24;
      continue;
    }
    const auto first = static_cast<unsigned>(std::countr_zero(~good));
    if (LineBreak(p[first])) {
      // The 44 chars of margin hold the block, a break of up to kMaxGap
      // chars and the 8-char word read at a break.
      unsigned g = 1;
      while (g < kMaxGap && LineBreak(p[first + g])) ++g;
      const __m256i j = JoinAvx2(c, p, first, g);
      if (AlphabetPlacesAvx2(j) == 0xFFFFFFFFu) {
        const std::size_t breakAt = at + first;
        const std::uint64_t mask = g == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * g)) - 1;
        const std::uint64_t chars = Load64(base + breakAt) & mask;
        if (lastBreak != kNone && g == gap && chars == breakChars && breakAt - lastBreak >= 32 + g) {
          period = breakAt - lastBreak;
          due = breakAt + period;
        }
        lastBreak = breakAt;
        gap = g;
        breakChars = chars;
        breakMask = mask;
        TranslateAvx2(j, to);
        at += 32 + g;
        to += 24;
        continue;
      }
    }
    // Whole groups before the char, then the char-by-char rule, unless it
    // is a line break between groups, which is passed over here.
    const unsigned done = first & ~3u;
    if (done) TranslateAvx2(c, to);
    at += done;
    to += done / 4 * 3;
    if (done != first || !LineBreak(base[at])) break;
    do ++at;
    while (at < size && LineBreak(base[at]));
  }
  in = base + at;
  out = to;
}

#endif

// The exact rule, one char at a time; `vector` lets runs of whole groups of
// alphabet chars go through DecodeRunAvx2.
template <bool vector>
std::size_t DecodeStream(PELMWebBase64Kernels::DecodeState& state, const unsigned char* in, std::size_t n,
                         unsigned char* out) {
  const unsigned char* const end = in + n;
  unsigned char* const begin = out;
  int taken = state.taken;
  while (in < end) {
    if (taken == 0) {
      // Between groups, whole groups of alphabet chars decode four or more at
      // a time. The group stores write past their bytes (one byte each, or
      // up to 8 after a vector block), which later groups or the caller's
      // terminating zero overwrite; the buffer holds those bytes because each
      // group consumes at least four input chars and at least 44 chars follow
      // a vector block's start.
      if constexpr (kLittleEndian) {
        for (;;) {
#if PELMWEB_BASE64_VECTOR
          if constexpr (vector) DecodeRunAvx2(in, end, out);
#endif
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
    if (c != kPad && (c >= 128 || kDecodingTable[c] == kInvalid)) continue;
    state.chars[taken] = c;
    if (++taken < 4) continue;
    taken = 0;
    const unsigned char* g = state.chars;
    unsigned values[4];
    for (int k = 0; k < 4; ++k) values[k] = g[k] == kPad ? kInvalid : kDecodingTable[g[k]];
    const int count = g[2] == kPad ? 1 : g[3] == kPad ? 2 : 3;
    out[0] = static_cast<unsigned char>(((values[0] & 63) << 2) | ((values[1] >> 4) & 3));
    if (count > 1) out[1] = static_cast<unsigned char>((values[1] << 4) | ((values[2] >> 2) & 15));
    if (count > 2) out[2] = static_cast<unsigned char>((values[2] << 6) | (values[3] & 63));
    out += count;
  }
  state.taken = taken;
  return static_cast<std::size_t>(out - begin);
}

}  // namespace

PELMWebBase64Kernels::Path PELMWebBase64Kernels::Best() {
  return Available(Path::kVector) ? Path::kVector : Path::kPortable;
}

bool PELMWebBase64Kernels::Available(Path path) {
  if (path == Path::kPortable) return true;
#if PELMWEB_BASE64_VECTOR
  return HasAvx2();
#else
  return false;
#endif
}

void PELMWebBase64Kernels::Encode(const unsigned char* in, std::size_t n, char* out, Path path) {
#if PELMWEB_BASE64_VECTOR
  if (path == Path::kVector) return EncodeAvx2(in, n, out);
#else
  (void)path;
#endif
  EncodePortable(in, n, out);
}

std::size_t PELMWebBase64Kernels::Decode(DecodeState& state, const unsigned char* in, std::size_t n, unsigned char* out,
                                         Path path) {
#if PELMWEB_BASE64_VECTOR
  if (path == Path::kVector) return DecodeStream<true>(state, in, n, out);
#else
  (void)path;
#endif
  return DecodeStream<false>(state, in, n, out);
}
