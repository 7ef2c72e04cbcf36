/*
 * Converts between UTF-8 and UTF-16 in one pass, appending to what the caller's string already
 * holds. Neither direction can report bad input: what cannot be decoded becomes U+FFFD and the
 * pass goes on behind it.
 */
#include "KORUtf8.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kor {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

}  // namespace

void AppendUtf8AsUtf16(std::string_view in, std::u16string& out) {
  // A UTF-8 text never needs more UTF-16 units than it has bytes: write into
  // room of that size, then cut to what was written.
  const std::size_t start = out.size();
  out.resize(start + in.size());
  char16_t* w = out.data() + start;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* end = p + in.size();
  while (p < end) {
#if defined(__SSE2__)
    // Plain ASCII runs are the common case: sixteen bytes a step while they
    // last.
    while (end - p >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(bytes) != 0) break;
      const __m128i zero = _mm_setzero_si128();
      // Interleaving with zero bytes widens each byte to a 16-bit unit, low byte first as x86
      // stores it.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(bytes, zero));
      p += 16;
      w += 16;
    }
    if (p == end) break;
#endif
    // Plain ASCII runs are the common case.
    if (*p < 0x80) {
      *w++ = *p++;
      continue;
    }
    const unsigned char b = *p;
    int extra;
    char32_t cp;
    char32_t min;
    // C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF; they join the
    // stray continuation bytes in the last branch, one U+FFFD for each byte.
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      *w++ = kReplacement;
      ++p;
      continue;
    }
    if (end - p <= extra) {
      // Truncated sequence: take what continuation bytes there are.
      ++p;
      while (p < end && (*p & 0xC0) == 0x80) ++p;
      *w++ = kReplacement;
      continue;
    }
    bool ok = true;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) {
        ok = false;
        // Go on at the byte that broke the sequence, as it may start a character itself: E2 41 42
        // gives U+FFFD, 'A', 'B'.
        p += i;
        break;
      }
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (!ok) {
      *w++ = kReplacement;
      continue;
    }
    p += extra + 1;
    // The lead byte alone does not rule out every overlong form: E0 80 80 decodes to 0, below the
    // 0x800 that three bytes must reach.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      *w++ = kReplacement;
    } else if (cp < 0x10000) {
      *w++ = static_cast<char16_t>(cp);
    } else {
      // U+1F600 leaves 0xF600 here: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
      // give DE00.
      cp -= 0x10000;
      *w++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *w++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

void AppendUtf16AsUtf8(std::u16string_view in, std::string& out) {
  // One byte for each unit is the least the result can need; other than ASCII text may make the
  // string grow further.
  out.reserve(out.size() + in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
}

}  // namespace kor
