/*
 * Holds text as UTF-16 units in _units and converts to and from UTF-8 at its edges. The UTF-8 form
 * is made on demand by ConvertToChar, kept in _narrow and marked by _narrowValid, so a method that
 * changes the units of an existing string has to call InvalidateNarrow afterwards. SearchSubString
 * and ReplaceAll share one forward search, which tests blocks of positions with vector comparisons
 * and hands over to SearchLinear when too many candidates fail. Backward search follows the same
 * plan from the other end.
 */
#include "KORUnicodeString.h"

#include <sys/mman.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "KORUtf8.h"

namespace {

// Linear-time substring search. Horspool's skip table (indexed by the low
// byte of a unit) makes the common case sublinear; when it has spent more
// than a few comparisons per text unit, the search restarts from where it
// stands with Knuth-Morris-Pratt, whose cost is linear whatever the input.
template <class It>
It SearchLinear(It first, It last, It nfirst, It nlast) {
  const std::ptrdiff_t n = last - first;
  const std::ptrdiff_t m = nlast - nfirst;
  // The rest relies on 1 <= m <= n: the skip table and the loop bounds are built from m - 1 and n
  // - m.
  if (m == 0 || m > n) return last;
  if (m == 1) {
    for (It it = first; it != last; ++it)
      if (*it == *nfirst) return it;
    return last;
  }
  std::array<std::ptrdiff_t, 256> skip;
  skip.fill(m);
  // The distance from a unit's last place in the needle to the needle's end. For "abcab" the slots
  // are a = 1, b = 3, c = 2, and 5 for the others. The last unit is left out, as its distance 0
  // would stop the search from moving. Units that share a low byte share a slot; the later,
  // smaller distance wins, so a shift may be short but never jumps over a match.
  for (std::ptrdiff_t i = 0; i < m - 1; ++i) skip[static_cast<unsigned char>(nfirst[i])] = m - 1 - i;

  const std::ptrdiff_t budget = 4 * n + 64;
  std::ptrdiff_t spent = 0;
  std::ptrdiff_t pos = 0;
  const auto lastUnit = nfirst[m - 1];
  while (pos <= n - m) {
    const auto tail = first[pos + m - 1];
    if (tail == lastUnit) {
      std::ptrdiff_t i = m - 2;
      while (i >= 0 && first[pos + i] == nfirst[i]) --i;
      // Counts the units compared here, the failing one included.
      spent += m - 1 - i;
      if (i < 0) return first + pos;
    }
    ++spent;
    // Leaves `pos` on a position already ruled out, with no match before it, so the second search
    // can start there and forget the rest.
    if (spent > budget) break;
    pos += skip[static_cast<unsigned char>(tail)];
  }
  if (pos > n - m) return last;

  // Knuth-Morris-Pratt from `pos` on.
  std::vector<std::ptrdiff_t> fail(static_cast<std::size_t>(m), 0);
  // fail[i] is the length of the longest proper prefix of the needle that also ends at i: "abab"
  // gives 0, 0, 1, 2. After a mismatch the search goes on with that many units already matched.
  for (std::ptrdiff_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && nfirst[i] != nfirst[k]) k = fail[static_cast<std::size_t>(k - 1)];
    if (nfirst[i] == nfirst[k]) ++k;
    fail[static_cast<std::size_t>(i)] = k;
  }
  // `i` never steps back, which is what bounds the cost. A match is seen at its last unit, so it
  // starts at i - m + 1.
  for (std::ptrdiff_t i = pos, k = 0; i < n; ++i) {
    while (k > 0 && first[i] != nfirst[k]) k = fail[static_cast<std::size_t>(k - 1)];
    if (first[i] == nfirst[k]) ++k;
    if (k == m) return first + (i - m + 1);
  }
  return last;
}

// The fast path of substring search. For a block of candidate positions, one
// vector comparison finds those where the text has the needle's first unit
// and, m - 1 units further, its last unit; only those are compared in full.
// On ordinary text that runs at memory speed. On text built to defeat it
// (many candidates that fail late) the compared units are counted, and past
// a linear budget the search goes on with SearchLinear, so that the whole
// search stays linear in the text's length.
constexpr std::size_t kBlock = 32;

// Bit k set when a match may start at `at + k`, for k in [0, kBlock).
// REQUIRES: at[0 .. kBlock + m - 2] readable.
[[gnu::always_inline]] inline std::uint32_t BlockCandidates(const char16_t* at, std::size_t m, char16_t f, char16_t l) {
#if defined(__SSE2__)
  const __m128i vf = _mm_set1_epi16(static_cast<short>(f));
  const __m128i vl = _mm_set1_epi16(static_cast<short>(l));
  // Loading at `at + k` and `tail + k` lines up the first and the last unit of the same candidate
  // in one lane.
  const char16_t* tail = at + m - 1;
  const auto eq = [&](std::size_t k) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail + k));
    return _mm_and_si128(_mm_cmpeq_epi16(a, vf), _mm_cmpeq_epi16(b, vl));
  };
  const __m128i e0 = eq(0), e1 = eq(8), e2 = eq(16), e3 = eq(24);
  // Most blocks have no candidate: one test for all 32 positions.
  if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(e0, e1), _mm_or_si128(e2, e3))) == 0) return 0;
  // Narrow each 16-bit lane to one byte, then one bit.
  const auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(e0, e1)));
  // The lanes are 0 or -1, which the signed saturation of packs keeps as 0x00 or 0xFF, so each
  // position gives exactly one bit. This half holds positions 16 to 31, hence the shift below.
  const auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(e2, e3)));
  return low | (high << 16);
#else
  std::uint32_t mask = 0;
  for (std::size_t k = 0; k < kBlock; ++k) mask |= static_cast<std::uint32_t>(at[k] == f && at[k + m - 1] == l) << k;
  return mask;
#endif
}

// The units between the first and the last match: the check that remains
// for a candidate.
inline bool MiddleMatches(const char16_t* at, const char16_t* needle, std::size_t m) {
  // The test of m comes first because m - 2 would wrap round for a needle of one unit. Up to two
  // units, the first and the last are the whole needle.
  return m <= 2 || std::memcmp(at + 1, needle + 1, (m - 2) * sizeof(char16_t)) == 0;
}

// Looks for a match at the positions [i, starts) of `first` one by one: the
// tail of a block search. Gives `last` when none.
const char16_t* FindForwardTail(const char16_t* first, const char16_t* last, std::size_t i, std::size_t starts,
                                const char16_t* needle, std::size_t m) {
  const char16_t f = needle[0];
  const char16_t l = needle[m - 1];
  for (; i < starts; ++i)
    if (first[i] == f && first[i + m - 1] == l && MiddleMatches(first + i, needle, m)) return first + i;
  return last;
}

// The first match in [first, last), or `last`.
const char16_t* FindForward(const char16_t* first, const char16_t* last, const char16_t* needle, std::size_t m) {
  const std::size_t n = static_cast<std::size_t>(last - first);
  if (m == 0 || m > n) return last;
  const char16_t f = needle[0];
  const char16_t l = needle[m - 1];
  // With n = 102 and m = 5 there are 98 positions: three blocks cover 0 to 95, and the tail search
  // looks at 96 and 97.
  const std::size_t starts = n - m + 1;  // possible match positions
  const std::size_t budget = 4 * n + 64;
  std::size_t spent = 0;
  std::size_t i = 0;
  // A whole block must fit into the match positions: the furthest unit it reads is then i + kBlock
  // + m - 2, at most n - 1, so nothing past `last` is loaded.
  for (; i + kBlock <= starts; i += kBlock) {
    // Clearing the lowest set bit each time visits the candidates from left to right, so the first
    // one that passes is the first match.
    for (std::uint32_t mask = BlockCandidates(first + i, m, f, l); mask != 0; mask &= mask - 1) {
      const char16_t* at = first + i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (MiddleMatches(at, needle, m)) return at;
      // Charges the full needle length, an upper bound, since memcmp does not tell how far it got.
      spent += m;
    }
    // Checked only after the whole block, so all its positions are ruled out and the linear search
    // can start behind it. What remains may be shorter than the needle; SearchLinear then gives
    // `last`.
    if (spent > budget) return SearchLinear(first + i + kBlock, last, needle, needle + m);
  }
  return FindForwardTail(first, last, i, starts, needle, m);
}

#if defined(__x86_64__) && defined(__GNUC__)
// FindForward with 256-bit comparisons, for processors that have them: the
// same search, half the instructions. Chosen at run time.
constexpr std::size_t kBlockAvx2 = 64;

// As BlockCandidates, for kBlockAvx2 positions.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t BlockCandidatesAvx2(const char16_t* at, std::size_t m,
                                                                                     __m256i vf, __m256i vl) {
  const char16_t* tail = at + m - 1;
  const auto eq = [&](std::size_t k) __attribute__((target("avx2"), always_inline)) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + k));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tail + k));
    return _mm256_and_si256(_mm256_cmpeq_epi16(a, vf), _mm256_cmpeq_epi16(b, vl));
  };
  const __m256i e0 = eq(0), e1 = eq(16), e2 = eq(32), e3 = eq(48);
  const __m256i any = _mm256_or_si256(_mm256_or_si256(e0, e1), _mm256_or_si256(e2, e3));
  if (_mm256_testz_si256(any, any)) return 0;
  // packs works within 128-bit halves: put the four quarters back in order.
  const auto bits = [](__m256i x, __m256i y) __attribute__((target("avx2"), always_inline)) {
    // For x and y the pack gives the quarters x low, y low, x high, y high; 0xD8 picks them in the
    // order 0, 2, 1, 3, so that bit k again stands for position k.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(x, y), 0xD8);
    // The mask comes as a signed int. Without the step through 32 unsigned bits, a set bit 31
    // would spread into the upper half of the result.
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(packed)));
  };
  return bits(e0, e1) | (bits(e2, e3) << 32);
}

// Same plan as FindForward with 64 positions a block. It may run only where HasAvx2 is true, since
// the processor would otherwise meet instructions it does not know.
[[gnu::target("avx2")]] const char16_t* FindForwardAvx2(const char16_t* first, const char16_t* last,
                                                        const char16_t* needle, std::size_t m) {
  const std::size_t n = static_cast<std::size_t>(last - first);
  if (m == 0 || m > n) return last;
  const __m256i vf = _mm256_set1_epi16(static_cast<short>(needle[0]));
  const __m256i vl = _mm256_set1_epi16(static_cast<short>(needle[m - 1]));
  const std::size_t starts = n - m + 1;
  const std::size_t budget = 4 * n + 64;
  std::size_t spent = 0;
  std::size_t i = 0;
  for (; i + kBlockAvx2 <= starts; i += kBlockAvx2) {
    for (std::uint64_t mask = BlockCandidatesAvx2(first + i, m, vf, vl); mask != 0; mask &= mask - 1) {
      const char16_t* at = first + i + static_cast<std::size_t>(__builtin_ctzll(mask));
      if (MiddleMatches(at, needle, m)) return at;
      spent += m;
    }
    if (spent > budget) return SearchLinear(first + i + kBlockAvx2, last, needle, needle + m);
  }
  // Fewer than 64 positions are left: FindForward takes at most one block of 32 and then single
  // positions. When none is left, the remainder is shorter than the needle and `last` comes back.
  return FindForward(first + i, last, needle, m);
}

bool HasAvx2() {
  // The processor is asked once, on the first call; later calls read the stored answer.
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

// FindForward with the widest comparisons this processor has.
const char16_t* FindForwardFast(const char16_t* first, const char16_t* last, const char16_t* needle, std::size_t m) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasAvx2()) return FindForwardAvx2(first, last, needle, m);
#endif
  return FindForward(first, last, needle, m);
}

// The last match in [first, last), or null.
const char16_t* FindBackward(const char16_t* first, const char16_t* last, const char16_t* needle, std::size_t m) {
  const std::size_t n = static_cast<std::size_t>(last - first);
  if (m == 0 || m > n) return nullptr;
  const char16_t f = needle[0];
  const char16_t l = needle[m - 1];
  const std::size_t budget = 4 * n + 64;
  std::size_t spent = 0;
  std::size_t end = n - m + 1;  // match positions still to look at: [0, end)
  while (end >= kBlock) {
    // Blocks are laid from the top down. With 98 positions they start at 66, 34 and 2, and
    // positions 1 and 0 are left to the loop at the end.
    const std::size_t base = end - kBlock;
    for (std::uint32_t mask = BlockCandidates(first + base, m, f, l); mask != 0;) {
      // Takes the highest set bit first, so the first candidate that passes is the last match.
      const int k = 31 - __builtin_clz(mask);
      const char16_t* at = first + base + static_cast<std::size_t>(k);
      if (MiddleMatches(at, needle, m)) return at;
      spent += m;
      mask &= ~(std::uint32_t{1} << k);
    }
    end = base;
    if (spent > budget) {
      // The rest, [0, end), with the reversed search.
      if (end == 0) return nullptr;
      // The highest position still open is end - 1, and a match there ends m units further. The
      // reversed text has to begin at that point, not at `last`, or positions already ruled out
      // would be searched again.
      const auto rfirst = std::make_reverse_iterator(first + end - 1 + m);
      const auto rlast = std::make_reverse_iterator(first);
      const auto found =
          SearchLinear(rfirst, rlast, std::make_reverse_iterator(needle + m), std::make_reverse_iterator(needle));
      // In the reversed text a match begins at its last unit, so base() points just past the match
      // and m units back is its start.
      return found == rlast ? nullptr : found.base() - m;
    }
  }
  while (end > 0) {
    --end;
    if (first[end] == f && first[end + m - 1] == l && MiddleMatches(first + end, needle, m)) return first + end;
  }
  return nullptr;
}

// Folds A to Z only, as Compare needs it; LowerUnit and UpperUnit also cover the Latin-1 letters.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

char16_t LowerUnit(char16_t c) {
  // In Latin-1 the capitals 0xC0 to 0xDE lie 32 below their small letters, so 0xC9 becomes 0xE9.
  // 0xD7 is the multiplication sign and has no case.
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
  return c;
}

char16_t UpperUnit(char16_t c) {
  // 0xF7 is the division sign. 0xDF and 0xFF lie outside the range because their capitals are not
  // 32 below them.
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 32);
  return c;
}

// Space and the codes 9 to 13, whatever the locale.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

KORUnicodeString::KORUnicodeString(const char* text) {
  if (text != nullptr) _units = kor::Utf8ToUtf16(std::string_view(text));
}

KORUnicodeString::KORUnicodeString(const char* text, int byteCount) {
  if (text == nullptr || byteCount <= 0) return;
  // The text ends at the first zero byte or after byteCount bytes, whichever comes first: "ab\0cd"
  // with a count of 5 gives "ab".
  const void* zero = std::memchr(text, 0, static_cast<std::size_t>(byteCount));
  const std::size_t len =
      zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : static_cast<std::size_t>(byteCount);
  _units = kor::Utf8ToUtf16(std::string_view(text, len));
}

KORUnicodeString::KORUnicodeString(KORUnicodeChar c, int count) {
  if (count > 0) _units.assign(static_cast<std::size_t>(count), c.Unit());
}

KORUnicodeString& KORUnicodeString::operator=(const char* text) {
  // The conversion is complete before the narrow form is dropped, so `text` may point into this
  // string's own ConvertToChar result. Null empties the string.
  _units = text ? kor::Utf8ToUtf16(std::string_view(text)) : std::u16string();
  InvalidateNarrow();
  return *this;
}

KORUnicodeString KORUnicodeString::FromUTF16(std::u16string_view units) {
  KORUnicodeString s;
  // The units are taken as they stand, without conversion or a stop at a zero unit.
  s._units.assign(units);
  return s;
}

bool KORUnicodeString::operator==(const char* text) const {
  // Null counts as the empty string, as it does in the constructor and the assignment.
  if (text == nullptr) return _units.empty();
  return std::string_view(ConvertToChar()) == std::string_view(text);
}

// Gives 2 for identical strings, 1 when they differ only in the case of A to Z, and 0 otherwise.
// "Abc" against "abc" gives 1, but 0xC9 against 0xE9 gives 0, although ToLower would make them
// equal.
int KORUnicodeString::Compare(const KORUnicodeString& other) const {
  if (_units == other._units) return 2;
  if (_units.size() != other._units.size()) return 0;
  for (std::size_t i = 0; i < _units.size(); ++i)
    if (FoldAscii(_units[i]) != FoldAscii(other._units[i])) return 0;
  return 1;
}

KORUnicodeString KORUnicodeString::operator+(const KORUnicodeString& other) const {
  KORUnicodeString r;
  r._units.reserve(_units.size() + other._units.size());
  r._units = _units;
  r._units += other._units;
  return r;
}

KORUnicodeString KORUnicodeString::operator+(const char* text) const { return *this + KORUnicodeString(text); }

KORUnicodeString operator+(const char* text, const KORUnicodeString& s) { return KORUnicodeString(text) + s; }

KORUnicodeString& KORUnicodeString::operator+=(const KORUnicodeString& other) {
  _units += other._units;
  InvalidateNarrow();
  return *this;
}

KORUnicodeString& KORUnicodeString::operator+=(const char* text) {
  if (text != nullptr) kor::AppendUtf8AsUtf16(std::string_view(text), _units);
  InvalidateNarrow();
  return *this;
}

KORUnicodeString& KORUnicodeString::operator+=(KORUnicodeChar c) {
  _units.push_back(c.Unit());
  InvalidateNarrow();
  return *this;
}

KORUnicodeString& KORUnicodeString::Append(const KORUnicodeString& other) { return *this += other; }
KORUnicodeString& KORUnicodeString::Append(const char* text) { return *this += text; }

KORUnicodeString KORUnicodeString::SubString(int start, int length) const {
  KORUnicodeString r;
  // substr throws when the start lies past the end, so such calls give an empty string here. A
  // length that is too large is cut by substr: SubString(3, 10) of "hello" is "lo".
  if (start < 0 || length <= 0 || static_cast<std::size_t>(start) >= _units.size()) return r;
  r._units = _units.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
  return r;
}

KORUnicodeString& KORUnicodeString::Remove(int position, int count) {
  // A position outside the string changes nothing and keeps the narrow form; a count that is too
  // large removes up to the end.
  if (position < 0 || count <= 0 || static_cast<std::size_t>(position) >= _units.size()) return *this;
  _units.erase(static_cast<std::size_t>(position), static_cast<std::size_t>(count));
  InvalidateNarrow();
  return *this;
}

// The result is an index from the start of the string in both modes, or -1. Forward, `start` is
// the first position tried; backward, it is the number of units left out at the end. For "abc" in
// "abcabc", backward from 0 gives 3, while backward from 1 searches "abcab" and gives 0.
int KORUnicodeString::SearchSubString(const KORUnicodeString& text, int start, KORSearchMode mode) const {
  const std::u16string& needle = text._units;
  if (needle.empty() || start < 0 || static_cast<std::size_t>(start) > _units.size()) return -1;
  const char16_t* base = _units.data();
  if (mode == KORSearchBackward) {
    const char16_t* end = base + (_units.size() - static_cast<std::size_t>(start));
    const char16_t* found = FindBackward(base, end, needle.data(), needle.size());
    return found == nullptr ? -1 : static_cast<int>(found - base);
  }
  const char16_t* last = base + _units.size();
  const char16_t* found = FindForwardFast(base + start, last, needle.data(), needle.size());
  return found == last ? -1 : static_cast<int>(found - base);
}

KORUnicodeString& KORUnicodeString::ToLower() {
  // One unit becomes one unit, so the length and indices stay the same.
  for (char16_t& c : _units) c = LowerUnit(c);
  InvalidateNarrow();
  return *this;
}

KORUnicodeString& KORUnicodeString::ToUpper() {
  for (char16_t& c : _units) c = UpperUnit(c);
  InvalidateNarrow();
  return *this;
}

// Replaces from left to right without overlap, and never searches the text it puts in: "aaa" with
// "aa" replaced by "b" gives "ba" and a count of 1. The result is built apart and swapped in at
// the end, so `from` and `to` may be this string itself.
int KORUnicodeString::ReplaceAll(const KORUnicodeString& from, const KORUnicodeString& to) {
  if (from._units.empty() || _units.empty()) return 0;
  std::u16string out;
  int count = 0;
  const char16_t* base = _units.data();
  const char16_t* last = base + _units.size();
  const char16_t* cur = base;
  const char16_t* nf = from._units.data();
  const char16_t* nl = nf + from._units.size();
  while (cur < last) {
    const char16_t* hit = FindForwardFast(cur, last, nf, static_cast<std::size_t>(nl - nf));
    if (hit == last) break;
    // Room is taken at the first hit only, so a search without a match allocates nothing for the
    // result.
    if (count == 0) out.reserve(_units.size());
    out.append(cur, hit);
    out += to._units;
    cur = hit + from._units.size();
    ++count;
  }
  if (count == 0) return 0;
  out.append(cur, last);
  _units.swap(out);
  InvalidateNarrow();
  return count;
}

// Although const, this fills the kept UTF-8 form on first use after a change. The pointer is into
// _narrow, so it must not be used once the string has changed or is gone.
const char* KORUnicodeString::ConvertToChar() const {
  if (!_narrowValid) {
    _narrow.clear();
    kor::AppendUtf16AsUtf8(_units, _narrow);
    _narrowValid = true;
  }
  return _narrow.c_str();
}

const char16_t* KORUnicodeString::ConvertToUCChar() const { return _units.c_str(); }

int KORUnicodeString::ConvertToUTF8(char* buffer) const {
  if (buffer == nullptr) return 0;
  // Has to come before _narrow.size(), which is out of date until the conversion has run.
  const char* narrow = ConvertToChar();
  const std::size_t len = _narrow.size();
  // Copies the closing zero too: `buffer` needs one byte more than the length returned.
  std::memcpy(buffer, narrow, len + 1);
  return static_cast<int>(len);
}

HRESULT KORUnicodeString::BuildFromUTF8(const char* bytes, int count) {
  if (count > 0 && bytes == nullptr) return E_FAIL;
  // Unlike the constructor with a count, this does not look for a zero byte. A count of 0 or less
  // empties the string and succeeds, even with null `bytes`.
  _units = count > 0 ? kor::Utf8ToUtf16(std::string_view(bytes, static_cast<std::size_t>(count))) : std::u16string();
  InvalidateNarrow();
  return S_OK;
}

HRESULT KORUnicodeString::AppendUTF8(const char* bytes, std::size_t count) {
  if (count > 0 && bytes == nullptr) return E_FAIL;
  // The bytes of one call are converted by themselves, so a multi-byte character has to lie whole
  // within a call.
  if (count > 0) kor::AppendUtf8AsUtf16(std::string_view(bytes, count), _units);
  InvalidateNarrow();
  return S_OK;
}

void KORUnicodeString::Reserve(std::size_t count) {
  _units.reserve(count);
#if defined(MADV_HUGEPAGE)
  // Only whole huge pages inside the room: the memory around it may belong
  // to other allocations.
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const std::size_t bytes = _units.capacity() * sizeof(char16_t);
  // Below 8 MiB of room no advice is given.
  if (bytes < (std::size_t{8} << 20)) return;
  const auto start = reinterpret_cast<std::uintptr_t>(_units.data());
  // Rounds the start up and, below, the end down to 2 MiB. Room of 16 MiB starting at 3 MiB gives
  // the range from 4 to 18 MiB.
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
  // The advice affects speed only, so its result is not looked at.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

std::string KORUnicodeString::ToUTF8() const {
  ConvertToChar();
  return _narrow;
}

// Reads a leading number and ignores what follows it: " -12px" gives -12. Without a digit after
// the optional sign it fails and leaves `*value` alone.
HRESULT KORUnicodeString::ConvertToNum(int* value, const char* format) const {
  if (value == nullptr) return E_FAIL;
  const char* s = ConvertToChar();
  while (IsCSpace(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = (*s++ == '-');
  if (*s < '0' || *s > '9') return E_FAIL;
  long long v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    // Past 2147483648 the result will be clamped anyway, so further digits are skipped; this keeps
    // `v` far from overflowing. "99999999999" stops growing at 9999999999 and ends as INT_MAX,
    // with S_OK.
    if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (*s - '0');
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  *value = static_cast<int>(v);
  return S_OK;
}

HRESULT KORUnicodeString::ConvertToNum(double* value, const char* format) const {
  if (value == nullptr) return E_FAIL;
  const char* s = ConvertToChar();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s, &end);
  // strtod leaves `end` at the start when it finds no number. Text after a number is accepted:
  // "2.5em" gives 2.5.
  if (end == s) return E_FAIL;
  *value = v;
  return S_OK;
}

HRESULT KORUnicodeString::BuildFromNum(int value, const char* format) {
  char buf[64];
  // `format` must take exactly one int. snprintf cuts the text to the buffer, so at most 63
  // characters are kept.
  const int n = std::snprintf(buf, sizeof buf, format ? format : "%d", value);
  if (n < 0) return E_FAIL;
  *this = buf;
  return S_OK;
}

HRESULT KORUnicodeString::BuildFromNum(double value, const char* format) {
  // Large enough for the default format: the greatest double has 309 digits before the point, and
  // a sign, the point and six decimals follow.
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, format ? format : "%lf", value);
  if (n < 0) return E_FAIL;
  *this = buf;
  return S_OK;
}

CATULONG KORUnicodeString::ComputeHashKey() const {
  // FNV-1a over the units, then a final avalanche so that every input bit
  // reaches every output bit.
  std::uint32_t h = 2166136261u;
  for (char16_t c : _units) {
    // A whole 16-bit unit goes in at each step, so the result differs from FNV-1a run over the
    // bytes. Case counts: strings for which Compare gives 1 usually have different keys.
    h ^= static_cast<std::uint32_t>(c);
    h *= 16777619u;
  }
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

KORUnicodeChar KORUnicodeString::operator[](int index) const {
  // An index outside the string gives a default KORUnicodeChar instead of reading past the units.
  if (index < 0 || static_cast<std::size_t>(index) >= _units.size()) return KORUnicodeChar();
  return KORUnicodeChar(_units[static_cast<std::size_t>(index)]);
}
