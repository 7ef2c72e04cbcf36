/*
 * Tests UTF-16 text against the XML name rules and turns UTF-8 character data into UTF-16. The
 * decoder walks the bytes once, copying plain ASCII directly, passing a '&' to ReadReference when
 * references are wanted, and assembling multi-byte sequences itself. The name test joins surrogate
 * pairs first, because the character classes work on whole code points. No state outlives a call,
 * and a failed decode gives the output string its former length back.
 */
#include "KORLightXmlText.h"

namespace kor::xml {

namespace {

bool IsNameStartChar(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// Digits, '-', '.' and combining marks may continue a name but not begin it: "a1" is a name, "1a"
// is not.
bool IsNameChar(char32_t c) {
  return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// kNone leaves the '&' as ordinary text, while kForbidden makes the whole decode fail: "&foo;"
// gives kNone, "&#0;" gives kForbidden.
enum class Reference { kNone, kDecoded, kForbidden };

// Reads the reference that starts at raw[i] == '&'. On kDecoded, `c` is its
// character and `length` its length in bytes. Reads only as far as the
// reference goes, so that a text full of '&' stays linear.
Reference ReadReference(std::string_view raw, std::size_t i, char32_t& c, std::size_t& length) {
  const std::string_view rest = raw.substr(i + 1);
  static constexpr struct {
    std::string_view name;
    char32_t c;
  } kPredefined[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}};
  for (const auto& entity : kPredefined) {
    // The names include the ';', so "&lt" without it does not match. substr stops at the end of
    // the text, so a short rest is simply unequal.
    if (rest.substr(0, entity.name.size()) == entity.name) {
      c = entity.c;
      length = entity.name.size() + 1;
      return Reference::kDecoded;
    }
  }
  if (rest.size() < 2 || rest[0] != '#') return Reference::kNone;
  const bool hex = rest[1] == 'x';
  std::size_t j = hex ? 2 : 1;
  const std::size_t firstDigit = j;
  char32_t value = 0;
  bool tooLarge = false;
  for (; j < rest.size() && rest[j] != ';'; ++j) {
    const char d = rest[j];
    int digit;
    if (d >= '0' && d <= '9') {
      digit = d - '0';
    } else if (hex && d >= 'a' && d <= 'f') {
      digit = d - 'a' + 10;
    } else if (hex && d >= 'A' && d <= 'F') {
      digit = d - 'A' + 10;
    } else {
      return Reference::kNone;
    }
    // The value is at most 0x110000 before a step, so a hexadecimal step gives at most 0x110000F,
    // which fits in 32 bits.
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    if (value > 0x10FFFF) {
      tooLarge = true;
      value = 0x110000;  // keeps the arithmetic from wrapping
    }
  }
  // Without a digit ("&#;") or a closing ';' this is no reference, even if the number was already
  // too large.
  if (j == firstDigit || j >= rest.size()) return Reference::kNone;
  if (tooLarge || !IsXmlChar(value)) return Reference::kForbidden;
  c = value;
  // j is the index of ';' in `rest`, which starts one byte after '&'. For "&#65;" j is 3 and the
  // length is 5.
  length = j + 2;
  return Reference::kDecoded;
}

}  // namespace

bool IsXmlName(std::u16string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char32_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
      // Joins the pair and steps over its second unit: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    // After a pair at the very start, i is already 1 and IsNameChar is asked. The result is the
    // same, since both tests accept the same characters above 0xFFFF.
    if (!(i == 0 ? IsNameStartChar(c) : IsNameChar(c))) return false;
  }
  return true;
}

bool DecodeCharacterData(std::string_view raw, bool decodeReferences, std::u16string& out) {
  // Decoded in place into room made once: no UTF-8 sequence or reference
  // gives more UTF-16 units than it has bytes. Texts of many megabytes pass
  // through here, so the plain ASCII case comes first and costs one test.
  const std::size_t base = out.size();
  out.resize(base + raw.size());
  char16_t* const first = out.data() + base;
  char16_t* o = first;
  const auto* const begin = reinterpret_cast<const unsigned char*>(raw.data());
  const auto* const end = begin + raw.size();
  const auto* p = begin;
  const auto fail = [&] {
    out.resize(base);
    return false;
  };
  while (p < end) {
    const unsigned b = *p;
    if (b < 0x80) {
      if (b >= 0x20 && b != '&') {
        *o++ = static_cast<char16_t>(b);
        ++p;
        continue;
      }
      if (b == '&') {
        char32_t c = 0;
        std::size_t length = 0;
        const Reference kind =
            decodeReferences ? ReadReference(raw, static_cast<std::size_t>(p - begin), c, length) : Reference::kNone;
        if (kind == Reference::kForbidden) return fail();
        if (kind == Reference::kDecoded) {
          if (c < 0x10000) {
            *o++ = static_cast<char16_t>(c);
          } else {
            *o++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
          }
          p += length;
        } else {
          *o++ = u'&';
          ++p;
        }
        continue;
      }
      // The other control characters make the call fail instead of becoming U+FFFD: they are valid
      // UTF-8, but XML cannot hold them.
      if (b != '\t' && b != '\n' && b != '\r') return fail();
      *o++ = static_cast<char16_t>(b);
      ++p;
      continue;
    }
    // A multi-byte sequence; anything invalid becomes U+FFFD, as in the
    // framework's strings.
    int extra;
    char32_t c;
    // The smallest code point that needs this many bytes; a lower result is an overlong form. The
    // lead bytes 0xC0 and 0xC1 could only start such forms and are not accepted below.
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, c = b & 0x07, min = 0x10000;
    } else {
      *o++ = 0xFFFD;
      ++p;
      continue;
    }
    ++p;
    int taken = 0;
    // Stops at the first byte that does not continue the sequence and leaves it for the next
    // round: E2 82 41 gives U+FFFD and then 'A'.
    while (taken < extra && p < end && (*p & 0xC0) == 0x80) {
      c = (c << 6) | (*p & 0x3F);
      ++p;
      ++taken;
    }
    if (taken < extra || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      *o++ = 0xFFFD;
    } else if (c < 0x10000) {
      // Correctly encoded, but not XML characters, so they fail where a broken sequence would be
      // replaced.
      if (c == 0xFFFE || c == 0xFFFF) return fail();
      *o++ = static_cast<char16_t>(c);
    } else {
      *o++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  // Cuts off the room that was not used, as multi-byte sequences and references mostly give fewer
  // units than bytes.
  out.resize(base + static_cast<std::size_t>(o - first));
  return true;
}

}  // namespace kor::xml
