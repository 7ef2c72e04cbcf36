/*
 * Writes an element tree depth first as UTF-8 XML at the end of an output buffer. WriteElement
 * recurses through the children and sends names through WriteName and values through WriteEscaped.
 * The writing helpers reserve room first, then write behind the current length and raise it. A
 * false from any of them ends the recursion, and WriteDocument then sets the length back, so the
 * helpers need not undo their own output.
 */
#include "KORLightXmlWriter.h"

#include <algorithm>
#include <cstring>

#include "KORLightXmlText.h"
#include "KORLightXmlTree.h"

namespace {

// Text is escaped in slices of this many UTF-16 units: room for a slice is
// made once, then the slice is written without further checks.
constexpr std::size_t kSlice = 4096;
// The most bytes one unit can take: "&quot;".
constexpr std::size_t kMaxBytesPerUnit = 6;

// The ASCII characters that are written as they are in every context.
struct PlainTable {
  // Indexed by ASCII code. Entries below 0x20 stay false, so that control characters reach the
  // switch in WriteEscaped.
  bool plain[128] = {};
  constexpr PlainTable() {
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '&' && c != '<' && c != '>' && c != '"';
  }
};
constexpr PlainTable kPlain;

bool AllSpace(std::u16string_view text) {
  for (const char16_t c : text)
    if (!kor::xml::IsXmlSpace(c)) return false;
  return true;
}

// Writes a decimal reference of at most two digits, so `code` must be below 100: a space gives
// "&#32;", a tab "&#9;". Gives the position behind it.
char* PutReference(char* out, unsigned code) {
  *out++ = '&';
  *out++ = '#';
  if (code >= 10) *out++ = static_cast<char>('0' + code / 10);
  *out++ = static_cast<char>('0' + code % 10);
  *out++ = ';';
  return out;
}

}  // namespace

bool KORLightXmlWriter::WriteDocument(const KORLightXmlElement& root) {
  const std::size_t before = _output._length;
  if (WriteRaw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") && WriteElement(root, 0, true)) return true;
  // Only the length goes back: what the buffer held before the call stays, and the bytes behind it
  // no longer count.
  _output._length = before;
  return false;
}

// Writes the value before the children. An element "a" with only an empty child "b" gives "<a>", a
// line with "<b/>" indented by two spaces, and "</a>". The recursion goes as deep as the tree.
bool KORLightXmlWriter::WriteElement(const KORLightXmlElement& element, int depth, bool indent) {
  const auto& value = KORLightXmlTree::Value(element).Units();
  const auto& children = KORLightXmlTree::ChildrenOf(element);
  if (indent && !WriteIndent(depth)) return false;
  if (!WriteRaw("<") || !WriteName(KORLightXmlTree::Name(element))) return false;
  for (const auto& [name, attributeValue] : KORLightXmlTree::Attributes(element)) {
    if (!WriteRaw(" ") || !WriteName(name) || !WriteRaw("=\"") ||
        !WriteEscaped(attributeValue.Units(), Context::kAttribute, false) || !WriteRaw("\""))
      return false;
  }
  if (value.empty() && children.empty()) return WriteRaw(indent ? "/>\n" : "/>");
  if (!WriteRaw(">")) return false;
  // A value of white space alone needs its first character as a reference only beside children; in
  // an element without children it is written raw.
  if (!value.empty() && !WriteEscaped(value, Context::kText, !children.empty() && AllSpace(value))) return false;
  if (!children.empty()) {
    // Line breaks and indentation only where the element holds no text: the
    // reader drops white space between child elements, never a value.
    const bool indentChildren = indent && value.empty();
    if (indentChildren && !WriteRaw("\n")) return false;
    // Once an element holds text, its children get `indent` false and pass it on, so nothing is
    // indented anywhere below it.
    for (const auto& child : children)
      if (!WriteElement(*child, depth + 1, indentChildren)) return false;
    if (indentChildren && !WriteIndent(depth)) return false;
  }
  return WriteRaw("</") && WriteName(KORLightXmlTree::Name(element)) && WriteRaw(indent ? ">\n" : ">");
}

bool KORLightXmlWriter::WriteName(const KORUnicodeString& name) {
  // Checked before anything is written, because escaping cannot make a bad name valid; an empty
  // name also fails the document.
  if (!kor::xml::IsXmlName(name.Units())) return false;
  // A name holds nothing to escape.
  return WriteEscaped(name.Units(), Context::kText, false);
}

// Fails on what XML cannot hold: an unpaired surrogate, a control character other than tab, line
// feed and carriage return, or U+FFFE and U+FFFF. The length grows slice by slice, so bytes of the
// failing slice are not counted, but those of earlier slices are until WriteDocument takes them
// back.
bool KORLightXmlWriter::WriteEscaped(std::u16string_view text, Context context, bool escapeFirst) {
  std::size_t i = 0;
  if (escapeFirst && !text.empty()) {
    if (!_output.Reserve(kMaxBytesPerUnit)) return false;
    char* const start = _output._data + _output._length;
    _output._length += static_cast<std::size_t>(PutReference(start, text[0]) - start);
    i = 1;
  }
  while (i < text.size()) {
    // A slice may end inside a surrogate pair: take the pair's second unit too.
    std::size_t end = std::min(text.size(), i + kSlice);
    if (end < text.size() && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) ++end;
    // A full slice reserves 4096 * 6 = 24576 bytes, or six more when it was extended for a pair.
    // That bound is what lets the loop write without checks.
    if (!_output.Reserve((end - i) * kMaxBytesPerUnit)) return false;
    // Taken anew after each Reserve, so that nothing here relies on the data staying in place.
    char* const start = _output._data + _output._length;
    char* out = start;
    for (; i < end; ++i) {
      const char16_t c = text[i];
      if (c < 0x80 && kPlain.plain[c]) {
        *out++ = static_cast<char>(c);
        continue;
      }
      if (c < 0x80) {
        switch (c) {
          case '&':
            std::memcpy(out, "&amp;", 5), out += 5;
            continue;
          case '<':
            std::memcpy(out, "&lt;", 4), out += 4;
            continue;
          // '>' only matters after "]]", but escaping it always is simpler.
          case '>':
            std::memcpy(out, "&gt;", 4), out += 4;
            continue;
          // A raw carriage return would come back as a line feed, since XML readers normalise line
          // ends; it is therefore written as a reference in text and attributes alike.
          case '\r':
            out = PutReference(out, c);
            continue;
          case '"':
            if (context == Context::kAttribute) {
              std::memcpy(out, "&quot;", 6), out += 6;
              continue;
            }
            // A quote in text needs no escaping: leaving the switch writes the unit as it stands.
            break;
          // Readers turn raw tabs and line breaks of attribute values into spaces.
          case '\t':
          case '\n':
            if (context == Context::kAttribute) {
              out = PutReference(out, c);
              continue;
            }
            break;
          default:
            // XML 1.0 forbids these characters even as references, so there is no way to write
            // them.
            if (c < 0x20) return false;
            break;
        }
        *out++ = static_cast<char>(c);
      } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        // Refuses a second unit that comes first and a first unit without its second.
        if (c > 0xDBFF || i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
        // The pair D83D DE00 becomes 0x1F600 and is written as F0 9F 98 80. The increment skips
        // the second unit.
        const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[++i] - 0xDC00);
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        if (c == 0xFFFE || c == 0xFFFF) return false;
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    _output._length += static_cast<std::size_t>(out - start);
  }
  return true;
}

// Nothing is escaped here, so it is only for markup, not for names or values.
bool KORLightXmlWriter::WriteRaw(std::string_view bytes) {
  if (!_output.Reserve(bytes.size())) return false;
  std::memcpy(_output._data + _output._length, bytes.data(), bytes.size());
  _output._length += bytes.size();
  return true;
}

// Two spaces for each level: depth 3 gives six.
bool KORLightXmlWriter::WriteIndent(int depth) {
  const auto count = static_cast<std::size_t>(depth) * 2;
  if (!_output.Reserve(count)) return false;
  std::memset(_output._data + _output._length, ' ', count);
  _output._length += count;
  return true;
}
