/*
 * Compares PELMWebXmlCharacterData with the light XML parser, which serves as the reference. Each
 * raw string is put into a small document, and what the parser reads back as text and as attribute
 * must equal what the two decode functions give. One test feeds chosen rows, the other strings
 * glued together at random from awkward pieces.
 */
#include "PELMWebXmlCharacterData.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "KORLightXmlElement.h"
#include "KORLightXmlInputStreamBuffer.h"
#include "KORLightXmlParser.h"

namespace {

// What the light XML parser makes of `raw` as the text of an element and as
// the value of an attribute; false when it refuses the document.
bool Parsed(const std::string& raw, std::u16string& text, std::u16string& attribute) {
  // Raw text stands in both places unescaped, so the inputs must hold no bare double quote or "<",
  // which would change the document itself. The rows and pieces below keep to that.
  const std::string document = "<a x=\"" + raw + "\">" + raw + "</a>";
  KORLightXmlInputStreamBuffer input(document.data(), static_cast<int>(document.size()));
  KORLightXmlElement root;
  if (!KORLightXmlParser::Parse(input, root)) return false;
  text = root.GetValue().Units();
  attribute = root.GetAttributeValue("x").Units();
  return true;
}

void ExpectAsTheParser(const std::string& raw) {
  SCOPED_TRACE(raw);
  std::u16string text, attribute;
  const bool parsed = Parsed(raw, text, attribute);
  // Starting from "kept" shows that DecodeText appends to its output and leaves it alone on
  // failure.
  std::u16string ourText = u"kept", ourAttribute;
  const bool textOk = PELMWebXmlCharacterData::DecodeText(raw, ourText);
  const bool attributeOk = PELMWebXmlCharacterData::DecodeAttribute(raw, ourAttribute);
  // The parser accepts or refuses the document as a whole, so it is compared with both decoders
  // together.
  EXPECT_EQ(parsed, textOk && attributeOk);
  if (!textOk) {
    EXPECT_EQ(ourText, u"kept");  // left as it was
  }
  if (!parsed) return;
  EXPECT_EQ(ourText, u"kept" + text);
  EXPECT_EQ(ourAttribute, attribute);
}

TEST(PELMWebXmlCharacterData, DecodesAsTheLightXmlParser) {
  const std::string rows[] = {
      "plain",
      "a&amp;b&lt;c&gt;d&apos;e&quot;f",
      "&#65;&#x42;&#X43;&#x1F600;&#1114111;&#1114112;&#xD800;&#0;&#9;&#x0A;&#13;",
      "&unknown; & &# &#; &#x; &#12a; &#65",
      "line\r\nend\rlone\n\tand tab",
      "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
      "\xff\xc3(\xe2\x82\xed\xa0\x80\xef\xbf\xbe\xef\xbf\xbd",
      "\x01",
      "\x7f",
      "&#0000000065;",
      "&#x110000;",
      "",
  };
  for (const std::string& row : rows) ExpectAsTheParser(row);
}

TEST(PELMWebXmlCharacterData, DecodesRandomTextsAsTheLightXmlParser) {
  static const char* const kPieces[] = {
      "a",  " ",  "&",    "&amp;", "&lt;",     "&#",       "&#x",          "x",    "1", "F", "9",      ";", "\r",
      "\n", "\t", "\xc3", "\xa9",  "\xf0\x9f", "\x98\x80", "\xef\xbf\xbf", "\x02", "'", ">", "&quot;", "0"};
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(9);
  for (int round = 0; round < 3000; ++round) {
    std::string raw;
    // Takes 0 to 11 pieces, so the empty string occurs too.
    for (unsigned n = rng() % 12; n > 0; --n) raw += kPieces[rng() % std::size(kPieces)];
    ExpectAsTheParser(raw);
    if (HasFailure()) break;
  }
}

}  // namespace
