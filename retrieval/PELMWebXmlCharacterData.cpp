/*
 * Decodes raw XML character data into UTF-16 in two passes. DecodeText and DecodeAttribute first
 * build a copy with line ends, and for attributes white space, normalised; both then hand it to
 * Decode, which resolves references through ReadReference and writes characters through Put.
 * Normalising has to come first: a carriage return or tab written as a reference, such as "&#13;",
 * is decoded afterwards and so survives. Output is appended to the caller's string, which is cut
 * back to its earlier length on failure.
 */
#include "PELMWebXmlCharacterData.h"

namespace {

inline bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// kNone leaves the '&' as ordinary text, while kForbidden makes the whole decode fail.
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
    if (rest.substr(0, entity.name.size()) == entity.name) {
      c = entity.c;
      length = entity.name.size() + 1;
      return Reference::kDecoded;
    }
  }
  if (rest.size() < 2 || rest[0] != '#') return Reference::kNone;
  // An upper-case 'X' does not count as hexadecimal: it is then read as a decimal digit, fails,
  // and gives kNone.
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
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    if (value > 0x10FFFF) {
      // The loop goes on after this, because a later bad character or a missing ';' still makes
      // the whole thing plain text, not a forbidden reference.
      tooLarge = true;
      value = 0x110000;  // keeps the arithmetic from wrapping
    }
  }
  if (j == firstDigit || j >= rest.size()) return Reference::kNone;
  if (tooLarge || !IsXmlChar(value)) return Reference::kForbidden;
  c = value;
  // Adds the '&' and the ';' to the j characters between them: "&#x41;" stops at j = 4 and has
  // length 6.
  length = j + 2;
  return Reference::kDecoded;
}

void Put(char32_t c, std::u16string& out) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // A surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
    out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
}

}  // namespace

bool PELMWebXmlCharacterData::DecodeText(std::string_view raw, std::u16string& out) {
  // A line end is "\r\n" or a lone "\r", read as "\n".
  std::string normalised;
  normalised.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      normalised += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      normalised += raw[i];
    }
  }
  return Decode(normalised, out);
}

bool PELMWebXmlCharacterData::DecodeAttribute(std::string_view raw, std::u16string& out) {
  // Every line end ("\r\n" counting as one), line feed and tab is a space.
  std::string normalised;
  normalised.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\r') {
      normalised += ' ';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      normalised += c == '\n' || c == '\t' ? ' ' : c;
    }
  }
  return Decode(normalised, out);
}

bool PELMWebXmlCharacterData::Decode(std::string_view raw, std::u16string& out) {
  const std::size_t base = out.size();
  const auto fail = [&] {
    out.resize(base);
    return false;
  };
  const auto* const begin = reinterpret_cast<const unsigned char*>(raw.data());
  const auto* const end = begin + raw.size();
  const auto* p = begin;
  while (p < end) {
    const unsigned b = *p;
    if (b < 0x80) {
      if (b == '&') {
        char32_t c = 0;
        std::size_t length = 0;
        const Reference kind = ReadReference(raw, static_cast<std::size_t>(p - begin), c, length);
        if (kind == Reference::kForbidden) return fail();
        if (kind == Reference::kDecoded) {
          Put(c, out);
          // Skips the whole reference, so its result is not read again: "&amp;lt;" gives the text
          // "&lt;".
          p += length;
        } else {
          out += u'&';
          ++p;
        }
        continue;
      }
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return fail();
      out += static_cast<char16_t>(b);
      ++p;
      continue;
    }
    // A multi-byte sequence; anything invalid becomes U+FFFD.
    int extra;
    char32_t c;
    char32_t min;
    // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 only values beyond
    // U+10FFFF, so they end in the last branch, as stray continuation bytes do.
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, c = b & 0x07, min = 0x10000;
    } else {
      out += u'\xFFFD';
      ++p;
      continue;
    }
    ++p;
    int taken = 0;
    // Stops before the first byte that is no continuation, which is then read afresh: C3 41 gives
    // U+FFFD and 'A'.
    while (taken < extra && p < end && (*p & 0xC0) == 0x80) {
      c = (c << 6) | (*p & 0x3F);
      ++p;
      ++taken;
    }
    // `min` catches overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (taken < extra || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += u'\xFFFD';
    } else {
      // These two are well-formed UTF-8 but no XML characters, so they are refused, not replaced.
      if (c == 0xFFFE || c == 0xFFFF) return fail();
      Put(c, out);
    }
  }
  return true;
}
