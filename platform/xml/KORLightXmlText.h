// Character-level rules of XML 1.0 shared by the reader and the writer of the
// light XML component: which characters a document may hold, which texts are
// names, and the decoding of references in character data. Stateless.
#pragma once

#include <string>
#include <string_view>

namespace kor::xml {

// A character that XML 1.0 allows in a document (Char production).
inline bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// White space in the sense of XML (space, tab, line feed, carriage return).
inline bool IsXmlSpace(char32_t c) { return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD; }

// Whether the UTF-16 text is an XML name (Name production, namespaces
// allowed as plain colons). Unpaired surrogates make it no name.
bool IsXmlName(std::u16string_view name);

// Decodes the character data `raw` (UTF-8 as it stands in the document,
// after line-end normalisation) into UTF-16 appended to `out`. When
// `decodeReferences` is set, "&lt;", "&gt;", "&amp;", "&apos;", "&quot;" and
// character references are replaced by their character; any other '&' stays
// as it is. Invalid UTF-8 becomes U+FFFD. Gives false when the text holds a
// character that XML cannot hold, raw or through a character reference.
bool DecodeCharacterData(std::string_view raw, bool decodeReferences, std::u16string& out);

}  // namespace kor::xml
