// KORLightXmlParser: reads XML text into a light XML tree and writes a tree
// back as XML text. Stateless: every operation may run on any thread at
// once, on different elements.
//
// Reading accepts UTF-8 (with or without a byte order mark), UTF-16 and
// UTF-32 with a byte order mark, and the encodings that a declaration names
// as Latin-1. Comments, processing instructions, the XML declaration and a
// document type declaration are skipped: a DTD is never honoured, no entity
// it declares is expanded and no external entity is ever fetched. The five
// predefined entities and character references are decoded; any other
// '&' text is kept as it stands. Text that is only white space is kept when
// it is the whole content of an element and dropped between child elements.
// A document is malformed, besides the usual syntax faults, when it has no or
// several root elements, text outside the root, two attributes of the same
// name, a character that XML cannot hold (control characters, written raw or
// as references), or elements nested deeper than kMaxDepth.
//
// Writing gives UTF-8 with an XML declaration. Elements that hold only child
// elements have their children on lines of their own, indented by two spaces
// per level; no white space is ever added inside an element that holds text,
// so every value comes back exactly as it was. Reading the written text gives
// the same tree again.
#pragma once

#include <string>
#include <string_view>

#include "KORLightXmlElementItf.h"
#include "KORLightXmlInputStreamBuffer.h"
#include "KORLightXmlOutputStreamBuffer.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"

class KOR_EXPORT KORLightXmlParser {
 public:
  // The deepest nesting of elements that Parse accepts (the root is depth 1).
  static constexpr int kMaxDepth = 1024;

  KORLightXmlParser() = default;

  // Parses the document in `input` and fills `element` with its root element
  // (name, attributes, text and children; whatever `element` held before is
  // gone). Non-zero on success. For malformed input, 0 with `element` reset;
  // when `error` is not null it then receives a one-line description of the
  // fault (with its byte offset for syntax errors).
  static int Parse(KORLightXmlInputStreamBuffer& input, KORLightXmlElementItf& element,
                   KORUnicodeString* error = nullptr);

  // Appends the XML text of `element` and its subtree to `output`. Non-zero on
  // success. 0 when the tree cannot be written as well-formed XML (an element
  // or attribute name that is not an XML name, a character that XML cannot
  // hold, an unpaired surrogate) or memory runs out; `output` then keeps
  // exactly what it held before the call.
  static int GetXml(const KORLightXmlElementItf& element, KORLightXmlOutputStreamBuffer& output);

  // The value Parse gives for `raw`, the bytes of an element's text (between
  // two tags, without markup) or, when `attribute` is set, of an attribute's
  // value (between its quotes), as they stand in a UTF-8 document: line ends
  // normalised (in attribute values, line ends, line feeds and tabs become
  // spaces), the five predefined entities and character references decoded,
  // any other '&' kept, invalid UTF-8 read as U+FFFD. Appended to `out`.
  // False, with `out` as it was, when it holds a character that XML cannot
  // hold, raw or as a reference. For readers that scan a document of a
  // known shape themselves and must agree with Parse.
  static bool DecodeCharacterData(std::string_view raw, bool attribute, std::u16string& out);
};
