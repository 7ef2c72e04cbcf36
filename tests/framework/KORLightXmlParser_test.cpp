/*
 * Checks a parser and a writer that carry element trees to and from XML text held in memory. Text
 * goes in through ParseText and comes back out through WriteText, while Dump flattens a tree into
 * one string so that a whole result can be compared at once. ForwardingElement repeats some cases
 * through the interface alone. A failed parse has to leave a reset element and a failed write has
 * to leave the earlier output, so those tests start from objects that already hold something.
 * DecodeCharacterData is measured against the parser itself, not against fixed answers.
 */
#include "KORLightXmlParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "KORLightXmlElement.h"
#include "KORLightXmlInputStreamBuffer.h"

namespace {

// A compact picture of a tree: name[attributes](text){children}.
std::string Dump(const KORLightXmlElementItf& e) {
  std::string out = e.GetName().ToUTF8() + "[";
  KORLightXmlPosition pos = e.GetAttributes();
  bool first = true;
  while (pos) {
    // Keep the name, since GetAttributeName has already moved pos to the next attribute; the value
    // is then looked up by name.
    const KORUnicodeString name = e.GetAttributeName(pos);
    out += (first ? "" : ",") + name.ToUTF8() + "=" + e.GetAttributeValue(name).ToUTF8();
    first = false;
  }
  out += "](" + e.GetValue().ToUTF8() + "){";
  pos = e.GetChildren();
  first = true;
  while (const KORLightXmlElementItf* child = e.GetChild(pos)) {
    out += (first ? "" : ",") + Dump(*child);
    first = false;
  }
  return out + "}";
}

int ParseText(const std::string& text, KORLightXmlElementItf& element, KORUnicodeString* error = nullptr) {
  // The length is passed separately, so zero bytes inside the text reach the parser instead of
  // ending the input.
  KORLightXmlInputStreamBuffer input(text.data(), static_cast<int>(text.size()));
  return KORLightXmlParser::Parse(input, element, error);
}

// GetXml's text, taken out of the stream with GetBuffer and freed with free.
std::string WriteText(const KORLightXmlElementItf& element) {
  KORLightXmlOutputStreamBuffer output;
  if (!KORLightXmlParser::GetXml(element, output)) return "<failed>";
  char* bytes = nullptr;
  int length = -1;
  EXPECT_EQ(output.GetBuffer(bytes, length), S_OK);
  EXPECT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[length], '\0');
  std::string text(bytes, static_cast<std::size_t>(length));
  std::free(bytes);
  return text;
}

// An element of another implementation: forwards to a KORLightXmlElement
// without being one, so that the parser and writer must go through the
// interface.
class ForwardingElement final : public KORLightXmlElementItf {
 public:
  void Assign(const KORLightXmlElementItf& s) override { _e.Assign(s); }
  // Hands out the child that _e stores, so only the outermost element is a ForwardingElement and
  // its descendants are whatever _e creates.
  KORLightXmlElementItf* AddChild(const KORLightXmlElementItf& c) override { return _e.AddChild(c); }
  HRESULT RemoveChild(const KORLightXmlElementItf* c) override { return _e.RemoveChild(c); }
  KORLightXmlPosition GetChildren() const override { return _e.GetChildren(); }
  const KORLightXmlElementItf* GetChild(KORLightXmlPosition& p) const override { return _e.GetChild(p); }
  KORLightXmlElementItf* GetChild(KORLightXmlPosition& p) override { return _e.GetChild(p); }
  KORUnicodeString GetName() const override { return _e.GetName(); }
  void SetName(const KORUnicodeString& n) override { _e.SetName(n); }
  KORLightXmlPosition GetAttributes() const override { return _e.GetAttributes(); }
  KORUnicodeString GetAttributeName(KORLightXmlPosition& p) const override { return _e.GetAttributeName(p); }
  KORUnicodeString GetAttributeValue(const KORUnicodeString& n) const override { return _e.GetAttributeValue(n); }
  KORUnicodeString GetAttributeValue(const KORUnicodeString& n, const KORUnicodeString& d) const override {
    return _e.GetAttributeValue(n, d);
  }
  HRESULT SetAttributeValue(const KORUnicodeString& n, const KORUnicodeString& v) override {
    return _e.SetAttributeValue(n, v);
  }
  HRESULT RemoveAttribute(const KORUnicodeString& n) override { return _e.RemoveAttribute(n); }
  KORUnicodeString GetValue() const override { return _e.GetValue(); }
  void SetValue(const KORUnicodeString& v) override { _e.SetValue(v); }
  void Reset() override { _e.Reset(); }

 private:
  KORLightXmlElement _e;
};

// Puts something into the name, the attributes, the text and the children, the four parts that
// Dump shows, so that anything a parse fails to clear becomes visible.
void FillWithLeftovers(KORLightXmlElementItf& e) {
  e.SetName("old");
  e.SetAttributeValue("stale", "1");
  e.SetValue("stale text");
  e.AddChild(KORLightXmlElement("oldChild"));
}

// What the light XML parser makes of `raw` as the text of an element and as
// the value of an attribute; false when it refuses the document.
bool ParsedCharacterData(const std::string& raw, std::u16string& text, std::u16string& attribute) {
  // The same raw text stands between tags and between double quotes, so raw must hold neither a
  // plain less-than sign nor a plain double quote, which would end the text or the attribute
  // early. The test rows and the random pieces keep to this.
  const std::string document = "<a x=\"" + raw + "\">" + raw + "</a>";
  KORLightXmlInputStreamBuffer input(document.data(), static_cast<int>(document.size()));
  KORLightXmlElement root;
  if (!KORLightXmlParser::Parse(input, root)) return false;
  text = root.GetValue().Units();
  attribute = root.GetAttributeValue("x").Units();
  return true;
}

void ExpectAsParse(const std::string& raw) {
  SCOPED_TRACE(raw);
  std::u16string text, attribute;
  const bool parsed = ParsedCharacterData(raw, text, attribute);
  // Starting with kept shows two things: a successful decode appends to the string, and a failed
  // one leaves it alone.
  std::u16string ourText = u"kept", ourAttribute;
  const bool textOk = KORLightXmlParser::DecodeCharacterData(raw, false, ourText);
  const bool attributeOk = KORLightXmlParser::DecodeCharacterData(raw, true, ourAttribute);
  // Parse refuses the document if either place is bad, so its result corresponds to both decodes
  // together.
  EXPECT_EQ(parsed, textOk && attributeOk);
  if (!textOk) {
    EXPECT_EQ(ourText, u"kept");  // left as it was
  }
  if (!parsed) return;
  EXPECT_EQ(ourText, u"kept" + text);
  EXPECT_EQ(ourAttribute, attribute);
}

TEST(KORLightXmlCharacterData, DecodesAsParse) {
  // The numeric references sit around the limits: 1114111 is hexadecimal 10FFFF, the last Unicode
  // code point, and 1114112 is one past it. The expected outcome is not listed, because
  // ExpectAsParse takes it from Parse.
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
  for (const std::string& row : rows) ExpectAsParse(row);
}

TEST(KORLightXmlCharacterData, DecodesRandomTextsAsParse) {
  // Some characters are cut in two, so chance decides whether they form valid UTF-8: \xc3 followed
  // by \xa9 gives one letter, while either half alone is invalid. In the same way &#, 9 and ; can
  // join into a tab reference.
  static const char* const kPieces[] = {
      "a",  " ",  "&",    "&amp;", "&lt;",     "&#",       "&#x",          "x",    "1", "F", "9",      ";", "\r",
      "\n", "\t", "\xc3", "\xa9",  "\xf0\x9f", "\x98\x80", "\xef\xbf\xbf", "\x02", "'", ">", "&quot;", "0"};
  // The fixed seed gives the same sequence of texts on each run, so a failure can be repeated.
  std::mt19937 rng(9);
  for (int round = 0; round < 3000; ++round) {
    std::string raw;
    for (unsigned n = rng() % 12; n > 0; --n) raw += kPieces[rng() % std::size(kPieces)];
    ExpectAsParse(raw);
    if (HasFailure()) break;
  }
}

}  // namespace

TEST(KORLightXmlParser, ReadsDocuments) {
  const struct {
    const char* what;
    // A std::string with an explicit length where the input holds zero bytes. The UTF-16 row has
    // 18 bytes: 2 for the byte order mark and 2 for each of the 8 characters.
    std::string xml;
    const char* tree;
  } rows[] = {
      {"empty element", "<a/>", "a[](){}"},
      {"byte order mark", "\xEF\xBB\xBF<a/>", "a[](){}"},
      {"order, comments, PIs and declaration",
       "<?xml version=\"1.0\"?>\n<!-- c --><?pi x?><r z=\"1\" b=\"2\" a=\"3\"><!--c--><?p?><y/>t<x/></r>\n",
       "r[z=1,b=2,a=3](t){y[](){},x[](){}}"},
      {"CDATA joins the text", "<a>x<![CDATA[<&amp;>]]>y</a>", "a[](x<&amp;>y){}"},
      {"references", "<a v=\"&lt;&gt;&amp;&apos;&quot;&#65;&#x42;\">&#x1F600;&#0065;</a>",
       "a[v=<>&'\"AB](\xF0\x9F\x98\x80"
       "A){}"},
      {"other ampersands stay", "<a>AT&T &#xZZ; &x;</a>", "a[](AT&T &#xZZ; &x;){}"},
      {"white space between children is dropped", "<a>\n  <b/>\n  <c/>\n</a>", "a[](){b[](){},c[](){}}"},
      {"white-space-only text is kept", "<a> \n </a>", "a[]( \n ){}"},
      {"attribute white space", "<a v=\"x\ny\tz&#10;\"/>", "a[v=x y z\n](){}"},
      {"line ends", "<a>x\r\ny\rz</a>", "a[](x\ny\nz){}"},
      {"Latin-1 by declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>", "a[](\xC3\xA9){}"},
      {"UTF-16 with byte order mark", std::string("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18), "a[](\xC3\xA9){}"},
      {"non-ASCII names", "<\xC3\xA9l\xC3\xA9ment \xC3\xA0=\"1\"/>", "\xC3\xA9l\xC3\xA9ment[\xC3\xA0=1](){}"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    KORLightXmlElement e;
    // None of the expected trees contains these leftovers, so the parse has to replace the old
    // content and not add to it.
    FillWithLeftovers(e);
    ASSERT_NE(ParseText(row.xml, e), 0);
    EXPECT_EQ(Dump(e), row.tree);
  }
}

// References to declared and undeclared names come back as the characters that were written, in
// text and in attributes alike. The document still parses, so a document type is passed over and
// is no reason for refusal.
TEST(KORLightXmlParser, NeverExpandsEntitiesOrHonoursTheDocumentType) {
  const struct {
    const char* what;
    const char* xml;
    const char* tree;
  } rows[] = {
      {"internal entity", "<!DOCTYPE a [<!ENTITY x \"boom\">]><a v=\"&x;\">&x;</a>", "a[v=&x;](&x;){}"},
      {"external entity", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>", "a[](&x;){}"},
      {"external DTD", "<!DOCTYPE a SYSTEM \"http://127.0.0.1:1/evil.dtd\"><a>&y;</a>", "a[](&y;){}"},
      {"exponential entities",
       "<!DOCTYPE a [<!ENTITY l \"lol\"><!ENTITY l1 \"&l;&l;&l;&l;&l;&l;&l;&l;&l;&l;\">"
       "<!ENTITY l2 \"&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;\">]><a>&l2;</a>",
       "a[](&l2;){}"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    KORLightXmlElement e;
    ASSERT_NE(ParseText(row.xml, e), 0);
    EXPECT_EQ(Dump(e), row.tree);
  }
}

TEST(KORLightXmlParser, MalformedInputGivesZeroAndAResetElement) {
  std::string tooDeep;
  // The bound is inclusive, so this nests kMaxDepth + 1 elements, one more than the limit. The
  // tags match up, which leaves the depth as the reason for refusal.
  for (int i = 0; i <= KORLightXmlParser::kMaxDepth; ++i) tooDeep += "<d>";
  for (int i = 0; i <= KORLightXmlParser::kMaxDepth; ++i) tooDeep += "</d>";
  const struct {
    const char* what;
    // Explicit lengths keep the zero bytes: the row with the zero byte after the root has 4 + 1 +
    // 4 = 9 bytes, so the second element is part of the input.
    std::string xml;
  } rows[] = {
      {"empty", ""},
      {"only white space", " \n "},
      {"truncated", "<a><b>text"},
      {"truncated tag", "<a"},
      {"mismatched tags", "<a><b></a></b>"},
      {"extra end tag", "<a></a></b>"},
      {"binary garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
      {"zero byte after the root", std::string("<a/>\0<b/>", 9)},
      {"only a DTD", "<!DOCTYPE a [<!ENTITY x \"y\">]>"},
      {"only a declaration and a comment", "<?xml version=\"1.0\"?><!-- nothing -->"},
      {"two roots", "<a/><b/>"},
      {"text before the root", "text<a/>"},
      {"text after the root", "<a/>text"},
      {"duplicate attribute", "<a x=\"1\" x=\"2\"/>"},
      {"duplicate among many attributes", "<a a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\" i=\"\" a=\"\"/>"},
      {"control character", "<a>\x01</a>"},
      {"zero character reference", "<a>x&#0;y</a>"},
      {"control reference in attribute", "<a v=\"&#x1b;\"/>"},
      {"reference beyond Unicode", "<a>&#x110000;</a>"},
      {"surrogate reference", "<a>&#xD800;</a>"},
      {"bad name", "<1a/>"},
      // Two names that differ only in invalid UTF-8 would become one.
      {"invalid UTF-8 in attribute names", "<a x\x86=\"1\" x\x87=\"2\"/>"},
      {"invalid UTF-8 in an attribute name", "<a x\xff=\"1\"/>"},
      {"invalid UTF-8 in an element name", "<a\xc3/>"},
      {"overlong form in a name", "<a\xc1\x81/>"},
      {"unquoted attribute", "<a x=1/>"},
      {"nested too deeply", tooDeep},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    KORLightXmlElement concrete;
    ForwardingElement other;
    for (KORLightXmlElementItf* e :
         {static_cast<KORLightXmlElementItf*>(&concrete), static_cast<KORLightXmlElementItf*>(&other)}) {
      FillWithLeftovers(*e);
      KORUnicodeString error;
      EXPECT_EQ(ParseText(row.xml, *e, &error), 0);
      // No name, attributes, text or children: neither the leftovers nor the part read before the
      // error may remain.
      EXPECT_EQ(Dump(*e), "[](){}");
      EXPECT_FALSE(error.IsEmpty());
    }
  }
  KORLightXmlElement e;
  KORLightXmlInputStreamBuffer null(nullptr, 10);
  EXPECT_EQ(KORLightXmlParser::Parse(null, e), 0);
}

TEST(KORLightXmlParser, TreesRoundTripThroughText) {
  // Many of these values would be lost by plain writing. The parser turns a carriage return into a
  // line feed and a line feed in an attribute into a space, so the writer has to put such
  // characters down as references; an ampersand has to be escaped too, or the last value would be
  // decoded.
  const char* const values[] = {
      "",
      "plain",
      "say \"hi\" & 'bye'",
      "a<b>c</b>",
      "]]>",
      "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
      "  leading and trailing  ",
      "line1\nline2\r\nline3\rend\n",
      "\t tab \t",
      "   ",
      "\n",
      "&amp; and &#65; as written",
  };
  for (const char* value : values) {
    SCOPED_TRACE(value);
    KORLightXmlElement root("doc");
    root.SetAttributeValue("v", value);
    root.SetAttributeValue("quotes", "'\"");
    KORLightXmlElement text("text");
    text.SetValue(value);
    root.AddChild(text);
    KORLightXmlElement mixed("mixed");
    // Text next to child elements is the harder case: the parser drops white space between
    // children, yet a value of three blanks has to come back from here as well.
    mixed.SetValue(value);
    mixed.AddChild(KORLightXmlElement("child"));
    mixed.AddChild(text);
    root.AddChild(mixed);
    KORLightXmlElement nested("nested");
    nested.AddChild(mixed);
    root.AddChild(nested);

    const std::string xml = WriteText(root);
    KORLightXmlElement back;
    ASSERT_NE(ParseText(xml, back), 0) << xml;
    EXPECT_EQ(Dump(back), Dump(root)) << xml;
    // Writing the tree again gives the same bytes, so loading and saving once more does not alter
    // the document.
    EXPECT_EQ(WriteText(back), xml);
  }
}

TEST(KORLightXmlParser, WritesDeclarationAndIndentsOnlyElementContent) {
  KORLightXmlElement root("Root");
  root.SetAttributeValue("a", "1");
  KORLightXmlElement item("Item");
  item.SetAttributeValue("n", "x");
  item.SetValue(" text ");
  root.AddChild(item);
  root.AddChild(KORLightXmlElement("Empty"));
  KORLightXmlElement group("Group");
  group.AddChild(KORLightXmlElement("Leaf"));
  root.AddChild(group);
  KORLightXmlElement mixed("Mixed");
  mixed.SetValue("m");
  // The same group is added below Root and below mixed. Under Root it gets its own indented lines,
  // but mixed holds text, so everything inside it stays on one line; a line break there could
  // become part of the text.
  mixed.AddChild(group);
  root.AddChild(mixed);
  EXPECT_EQ(WriteText(root),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Root a=\"1\">\n"
            "  <Item n=\"x\"> text </Item>\n"
            "  <Empty/>\n"
            "  <Group>\n"
            "    <Leaf/>\n"
            "  </Group>\n"
            "  <Mixed>m<Group><Leaf/></Group></Mixed>\n"
            "</Root>\n");

  // The same text through another implementation of the interface.
  ForwardingElement other;
  other.Assign(root);
  EXPECT_EQ(WriteText(other), WriteText(root));
  ForwardingElement parsed;
  ASSERT_NE(ParseText(WriteText(root), parsed), 0);
  EXPECT_EQ(Dump(parsed), Dump(root));
}

TEST(KORLightXmlParser, UnwritableTreesLeaveTheOutputAsItWas) {
  const struct {
    const char* what;
    KORUnicodeString name;
    KORUnicodeString attribute;
    KORUnicodeString value;
  } rows[] = {
      {"no name", "", "a", "v"},
      {"name starting with a digit", "1a", "a", "v"},
      {"name with a space", "a b", "a", "v"},
      {"attribute name with a quote", "a", "x\"y", "v"},
      {"control character", "a", "a", "x\x01y"},
      {"unpaired surrogate", "a", "a", KORUnicodeString::FromUTF16(u"x\xD800y")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    KORLightXmlElement bad(row.name);
    bad.SetAttributeValue(row.attribute, "v");
    bad.SetValue(row.value);
    KORLightXmlElement root("root");
    root.AddChild(KORLightXmlElement("fine"));
    // The bad element follows a good one, so a writer that sent out text as it went along would
    // have output to take back.
    root.AddChild(bad);
    KORLightXmlOutputStreamBuffer output;
    ASSERT_EQ(output.Write("kept", 4), S_OK);
    EXPECT_EQ(KORLightXmlParser::GetXml(root, output), 0);
    EXPECT_EQ(std::string(output.GetData(), static_cast<std::size_t>(output.GetLength())), "kept");
  }
}

TEST(KORLightXmlParser, OutputBufferHandsOutCHeapBytes) {
  KORLightXmlOutputStreamBuffer output;
  std::string expected;
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(output.Write("0123456789", 10), S_OK);
    expected += "0123456789";
  }
  EXPECT_EQ(output.Write(nullptr, 1), E_INVALIDARG);
  EXPECT_EQ(output.Write("x", -1), E_INVALIDARG);
  char* bytes = nullptr;
  int length = 0;
  ASSERT_EQ(output.GetBuffer(bytes, length), S_OK);
  EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(length)), expected);
  // GetBuffer passes ownership to the caller, who releases the bytes with free, not delete.
  std::free(bytes);
  // The buffer is empty afterwards, and an empty buffer still gives bytes.
  ASSERT_EQ(output.GetBuffer(bytes, length), S_OK);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(bytes[0], '\0');
  std::free(bytes);
}

TEST(KORLightXmlParser, LargeTreesAndTextsRoundTrip) {
  // Wide: many elements, as the element search walks; long: a text of many
  // megabytes, as archives hold; deep: the deepest nesting accepted (the
  // deep tree goes below the root, one level further down).
  KORLightXmlElement root("Model");
  KORLightXmlElement part("Part");
  for (int i = 0; i < 100000; ++i) {
    // The one part object is reused: setting id again replaces the value in place, and AddChild
    // copies, so the children end up with the ids 0 to 99999.
    part.SetAttributeValue("id", KORUnicodeString(std::to_string(i).c_str()));
    root.AddChild(part);
  }
  std::string big(4 << 20, 'A');
  // Every 77th character changes, by turns: / at 0, + at 77, / at 154. A shifted or missing
  // stretch is then noticed, which a run of equal letters would hide.
  for (std::size_t i = 0; i < big.size(); i += 77) big[i] = (i % 2) ? '+' : '/';
  KORLightXmlElement file("FileBase64");
  file.SetValue(big.c_str());
  root.AddChild(file);
  std::string deep;
  // Counts from 2 because two levels come from elsewhere, the leaf and the root: with a limit of 5
  // this gives three d elements, and 3 + 1 + 1 = 5.
  for (int i = 2; i < KORLightXmlParser::kMaxDepth; ++i) deep += "<d>";
  deep += "<leaf/>";
  for (int i = 2; i < KORLightXmlParser::kMaxDepth; ++i) deep += "</d>";
  KORLightXmlElement deepTree;
  ASSERT_NE(ParseText(deep, deepTree), 0);
  root.AddChild(deepTree);

  const std::string xml = WriteText(root);
  KORLightXmlElement back;
  ASSERT_NE(ParseText(xml, back), 0);
  int count = 0;
  const KORLightXmlElementItf* last = nullptr;
  const KORLightXmlElementItf* lastPart = nullptr;
  KORLightXmlPosition pos = back.GetChildren();
  while (const KORLightXmlElementItf* child = back.GetChild(pos)) {
    ++count;
    // The children come back in the order they were added: numbers 1 to 100000 are the parts,
    // 100001 is the text element and 100002 the deep tree.
    if (count == 100000) lastPart = child;
    if (count == 100001) last = child;
  }
  EXPECT_EQ(count, 100002);
  ASSERT_NE(lastPart, nullptr);
  EXPECT_EQ(lastPart->GetAttributeValue("id"), "99999");
  ASSERT_NE(last, nullptr);
  // Compared with == inside EXPECT_TRUE so that a mismatch does not print two strings of 4 MiB.
  EXPECT_TRUE(last->GetValue().ToUTF8() == big);
  EXPECT_EQ(WriteText(back), xml);
}
