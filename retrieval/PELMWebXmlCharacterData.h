// PELMWebXmlCharacterData: turns the raw bytes of an element's text or of an
// attribute's value, as they stand in a UTF-8 document, into the UTF-16
// value that the light XML parser gives for them: line ends normalised
// (attribute values also have their white space turned into spaces), the
// five predefined entities and character references decoded, any other '&'
// kept as it stands, invalid UTF-8 read as U+FFFD, and a character that XML
// cannot hold (raw or as a reference) refused.
//
// Stateless: calls may run at once.
#pragma once

#include <string>
#include <string_view>

#include "KORTypes.h"

class PELMWEB_EXPORT PELMWebXmlCharacterData final {
 public:
  PELMWebXmlCharacterData() = delete;

  // Appends the value of the element text `raw` (the bytes between two
  // tags, without markup) to `out`. False, with `out` as it was, when it
  // holds a character that XML cannot hold.
  static bool DecodeText(std::string_view raw, std::u16string& out);

  // The same for the value of an attribute, the bytes between its quotes.
  static bool DecodeAttribute(std::string_view raw, std::u16string& out);

 private:
  static bool Decode(std::string_view normalised, std::u16string& out);
};
