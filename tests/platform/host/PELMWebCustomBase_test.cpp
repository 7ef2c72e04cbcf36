/*
 * Checks the store of named properties behind the viewer's customisation. Values go in one by one,
 * as NAME=VALUE pairs, as a text or from a file, and come back as text or as an element tree,
 * either directly or through the KORIWebCustom adapter that a query returns. Each test makes its
 * own object, but staticInstance is shared by the whole process. The first test expects it to be
 * null, so a test that sets it must also see it cleared.
 */
#include "PELMWebCustomBase.h"

#include <gtest/gtest.h>

#include "KORIWebCustom.h"
#include "KORLightXmlElement.h"
#include "KORPtr.h"
#include "TestEnvironment.h"

namespace {

// Adopt takes over the first reference, so the object starts with a count of 1 and goes with the
// returned pointer.
KORPtr<PELMWebCustomBase> MakeCustom() { return KORPtr<PELMWebCustomBase>::Adopt(new PELMWebCustomBase()); }

// Folds result code and value into one string, so that a missing property ("<absent>") and an
// empty one ("") can be told apart. The start value "unchanged" would show up if a lookup
// succeeded without writing anything.
std::string Text(PELMWebCustomBase& custom, const char* name) {
  KORUnicodeString value("unchanged");
  if (FAILED(custom.GetPELMARWebProperty(name, value))) return "<absent>";
  return value.ToUTF8();
}

TEST(PELMWebCustomBase, DefaultsAreTheValuesOfAViewerWithoutCustomisation) {
  KORPtr<PELMWebCustomBase> custom = MakeCustom();
  EXPECT_EQ(PELMWebCustomBase::staticInstance, nullptr);  // not published by construction
  // The members that start at 0 share one loop; those with another default are checked one by one
  // below.
  const int flags[] = {custom->_tallowenMode, custom->_zobraMode,         custom->_nomadMode,
                       custom->_rzvMode,      custom->_updateBmpNeeded,   custom->_fullyInstalled,
                       custom->_integrated,   custom->_containerProcessID};
  for (int flag : flags) EXPECT_EQ(flag, 0);
  EXPECT_EQ(custom->_connectedToContainer, 1);
  EXPECT_EQ(custom->_embedded, 1);
  EXPECT_EQ(custom->_activeX, 1);
  EXPECT_EQ(custom->_activatePS, 1);
  EXPECT_EQ(custom->_socketPortOfControl, -1);
  EXPECT_EQ(custom->_socketPortOfProcess, -1);
  EXPECT_EQ(custom->_windowHandleControl, 0);
  EXPECT_EQ(custom->_windowHandleContainer, 0);
  EXPECT_EQ(custom->_mainDocument, nullptr);
  EXPECT_TRUE(custom->_containerUrl.IsEmpty());
  EXPECT_TRUE(custom->_installFolder.IsEmpty());
  EXPECT_TRUE(custom->_properties.IsEmpty());
  EXPECT_TRUE(custom->GetPropertyNames().empty());
}

TEST(PELMWebCustomBase, AnswersItsInterfaceThroughOneLinkedAdapter) {
  KORPtr<PELMWebCustomBase> custom = MakeCustom();
  ASSERT_EQ(custom->SetProperty("TallowenKey", "k-123"), S_OK);
  {
    // The second query is made while the first pointer is still held, and it must return the same
    // adapter, not a new one.
    KORPtr<KORIWebCustom> first = KORQuery<KORIWebCustom>(custom.Get());
    KORPtr<KORIWebCustom> second = KORQuery<KORIWebCustom>(custom.Get());
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
    // The cast gives the base pointer of the object, so both sides compare as the same type.
    EXPECT_EQ(first->GetImpl(), static_cast<KORBaseUnknown*>(custom.Get()));
    KORUnicodeString value;
    EXPECT_EQ(first->GetPELMARWebProperty("TallowenKey", value), S_OK);
    EXPECT_EQ(value, "k-123");
    // A failed lookup must not touch the caller's string, which still holds the value of the
    // successful call before it.
    EXPECT_EQ(first->GetPELMARWebProperty("Missing", value), E_FAIL);
    EXPECT_EQ(value, "k-123");  // unchanged
    // The calls come through two pointers but reach one object, so its counter ends at 2.
    first->DocumentAttached();
    second->DocumentAttached();
  }
  EXPECT_EQ(custom->GetDocumentAttachedCount(), 2);
  EXPECT_EQ(custom->RefCount(), 1u);  // the adapter went with its last reference
}

// A property can be set as text or as a tree and read as either, whichever way it was stored; the
// conversion happens on reading.
TEST(PELMWebCustomBase, TextAndTreeLookups) {
  KORPtr<PELMWebCustomBase> custom = MakeCustom();
  KORLightXmlElement given("Toolbars");
  // AddChild returns the child as it stands in the tree, so the attribute set here is part of what
  // gets stored.
  given.AddChild(KORLightXmlElement("Toolbar"))->SetAttributeValue("name", "T");
  ASSERT_EQ(custom->SetPropertyElement("Tree", given), S_OK);
  ASSERT_EQ(custom->SetProperty("XmlText", "<a x=\"1\"><b name=\"I\"/></a>"), S_OK);
  ASSERT_EQ(custom->SetProperty("Plain", "/opt/toolbars.xml"), S_OK);
  // An empty name is refused for both kinds of value.
  EXPECT_EQ(custom->SetProperty("", "v"), E_FAIL);
  EXPECT_EQ(custom->SetPropertyElement("", given), E_FAIL);

  // A tree comes back as a copy; a tree read as text parses back to it.
  KORLightXmlElement tree;
  ASSERT_EQ(custom->GetPELMARWebProperty("Tree", tree), S_OK);
  EXPECT_EQ(tree.GetName(), "Toolbars");
  KORLightXmlPosition pos = tree.GetChildren();
  const KORLightXmlElementItf* child = tree.GetChild(pos);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetAttributeValue("name"), "T");
  KORUnicodeString xml;
  ASSERT_EQ(custom->GetPELMARWebProperty("Tree", xml), S_OK);
  ASSERT_EQ(custom->SetProperty("RoundTrip", xml), S_OK);
  KORLightXmlElement again;
  ASSERT_EQ(custom->GetPELMARWebProperty("RoundTrip", again), S_OK);
  EXPECT_EQ(again.GetName(), "Toolbars");

  // XML text is parsed; other text and absent properties fail and leave the
  // element as it was.
  KORLightXmlElement parsed;
  ASSERT_EQ(custom->GetPELMARWebProperty("XmlText", parsed), S_OK);
  EXPECT_EQ(parsed.GetName(), "a");
  EXPECT_EQ(parsed.GetAttributeValue("x"), "1");
  // "Plain" exists but is not XML, and "Missing" does not exist. Both give E_FAIL, so the result
  // code alone does not tell a caller which of the two happened.
  for (const char* name : {"Plain", "Missing"}) {
    SCOPED_TRACE(name);
    KORLightXmlElement kept("kept");
    EXPECT_EQ(custom->GetPELMARWebProperty(name, kept), E_FAIL);
    EXPECT_EQ(kept.GetName(), "kept");
  }

  // A text replaces a tree of the same name, and removal forgets it.
  ASSERT_EQ(custom->SetProperty("Tree", "now text"), S_OK);
  EXPECT_EQ(Text(*custom, "Tree"), "now text");
  EXPECT_EQ(custom->RemoveProperty("Tree"), S_OK);
  // The second removal fails because the name is already gone.
  EXPECT_EQ(custom->RemoveProperty("Tree"), E_FAIL);
  EXPECT_EQ(custom->HasProperty("Tree"), 0);
}

TEST(PELMWebCustomBase, PairsSplitAtTheFirstEqualSignOrAreRefusedAsAWhole) {
  KORPtr<PELMWebCustomBase> custom = MakeCustom();
  // Only the first equal sign separates: the name is "PELMARWebServerURL" and the value keeps its
  // own "a=b". "Empty=" is a valid pair that stores an empty value.
  EXPECT_EQ(custom->SetProperties({"PELMARWebServerURL=http://h/s?a=b", "Empty="}), S_OK);
  EXPECT_EQ(Text(*custom, "PELMARWebServerURL"), "http://h/s?a=b");
  EXPECT_EQ(Text(*custom, "Empty"), "");
  // The valid pair comes first in the list and must still be absent afterwards, so one bad pair
  // keeps the whole list out. A pair is bad without an equal sign or with nothing before it.
  for (const char* bad : {"NoEqualSign", "=value"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(custom->SetProperties({"Good=1", bad}), E_FAIL);
    EXPECT_EQ(Text(*custom, "Good"), "<absent>");
  }
}

TEST(PELMWebCustomBase, PropertiesFile) {
  pelmweb_test::TempFolder folder;
  const std::string path = folder / "viewer.properties";
  // The text mixes both line endings, an empty line, comments with and without indentation, blanks
  // around name and value, continued lines, a repeated name and a last line without a line end.
  pelmweb_test::WriteTextFile(path,
                              "# viewer properties\r\n"
                              "\n"
                              "  TallowenKey = k=1 \r\n"
                              "PELMARWebViewerToolbars=<Toolbars>\\\n"
                              "<Toolbar name=\"T\"/>\\\n"
                              "</Toolbars>\n"
                              "   # indented comment\n"
                              "TallowenKey=second wins\n"
                              "Trailing=ends with \\");
  KORPtr<PELMWebCustomBase> custom = MakeCustom();
  KORUnicodeString error;
  ASSERT_EQ(custom->LoadPropertiesFile(path.c_str(), &error), S_OK) << error.ToUTF8();
  // The name occurs twice in the file, first as "k=1" and later with this value; the later line
  // replaces the earlier one.
  EXPECT_EQ(Text(*custom, "TallowenKey"), "second wins");
  // A backslash at the end of a line joins the next line to the value: the backslash goes, but the
  // line break stays.
  EXPECT_EQ(Text(*custom, "PELMARWebViewerToolbars"), "<Toolbars>\n<Toolbar name=\"T\"/>\n</Toolbars>");
  // Nothing follows this backslash, so there is no line to join and it remains part of the value.
  EXPECT_EQ(Text(*custom, "Trailing"), "ends with \\");
  KORLightXmlElement toolbars;
  EXPECT_EQ(custom->GetPELMARWebProperty("PELMARWebViewerToolbars", toolbars), S_OK);
  EXPECT_EQ(toolbars.GetName(), "Toolbars");

  // A malformed line names itself and nothing of the text is taken.
  const struct {
    const char* text;
    const char* error;
  } kBad[] = {
      {"A=1\nno equal sign\n", "line 2: expected NAME=VALUE"},
      {"A=1\nB=2\\\ncontinued\n =3\n", "line 4: expected NAME=VALUE"},
  };
  for (const auto& row : kBad) {
    SCOPED_TRACE(row.text);
    KORPtr<PELMWebCustomBase> fresh = MakeCustom();
    KORUnicodeString why;
    EXPECT_EQ(fresh->SetPropertiesText(row.text, &why), E_FAIL);
    EXPECT_EQ(why.ToUTF8(), row.error);
    EXPECT_TRUE(fresh->GetPropertyNames().empty());
  }
  // A file that cannot be read is reported through the same error string as a malformed line.
  EXPECT_EQ(custom->LoadPropertiesFile((folder / "missing").c_str(), &error), E_FAIL);
  EXPECT_NE(error.ToUTF8().find("cannot read"), std::string::npos);
}

// The text and the file give the same properties or the same error for the
// same bytes: a zero byte is an error in both, names are trimmed alike.
TEST(PELMWebCustomBase, TextAndFileReadTheSameWay) {
  using namespace std::string_literals;
  const struct {
    // A std::string, built from literals with the s suffix, keeps the zero bytes inside; a plain C
    // string would end at the first one.
    std::string bytes;
    const char* error;  // empty: read
    const char* names;  // the names read, each followed by "|"
  } rows[] = {
      {"A=1\n\0B=2\n"s, "line 2: a zero byte", ""},    {"A=1\0\n"s, "line 1: a zero byte", ""},
      {"A=1\\\nmore\0\n"s, "line 2: a zero byte", ""}, {" \tName \t= v\r\n\tOther=w\n", "", "Name|Other|"},
      {"caf\xc3\xa9 = 1\n", "", "caf\xc3\xa9|"},
  };
  pelmweb_test::TempFolder folder;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bytes);
    const std::string path = folder / "p.properties";
    pelmweb_test::WriteTextFile(path, row.bytes);
    KORUnicodeString decoded;
    // The length is passed explicitly so that the text does not stop at a zero byte.
    decoded.BuildFromUTF8(row.bytes.data(), static_cast<int>(row.bytes.size()));
    KORPtr<PELMWebCustomBase> fromText = MakeCustom();
    KORPtr<PELMWebCustomBase> fromFile = MakeCustom();
    KORUnicodeString textError, fileError;
    const HRESULT textRc = fromText->SetPropertiesText(decoded, &textError);
    const HRESULT fileRc = fromFile->LoadPropertiesFile(path.c_str(), &fileError);
    // An error text that is not empty means that the row must fail.
    EXPECT_EQ(textRc, *row.error ? E_FAIL : S_OK);
    EXPECT_EQ(fileRc, textRc);
    EXPECT_EQ(textError.ToUTF8(), row.error);
    EXPECT_EQ(fileError.ToUTF8(), row.error);
    // Rows that fail expect no names at all, so even the valid "A=1" before the line with the zero
    // byte must not be stored.
    for (PELMWebCustomBase* custom : {fromText.Get(), fromFile.Get()}) {
      std::string names;
      for (const KORUnicodeString& name : custom->GetPropertyNames()) names += name.ToUTF8() + "|";
      EXPECT_EQ(names, row.names);
    }
  }
}

// UpdateProperties keeps its argument as one raw text in _properties and does not split it, so no
// property "A" appears.
TEST(PELMWebCustomBase, UpdatePropertiesStoresTheTextAndDestructionUnpublishes) {
  PELMWebCustomBase* custom = new PELMWebCustomBase();
  EXPECT_EQ(custom->UpdateProperties("A=1"), S_OK);
  EXPECT_EQ(custom->_properties, "A=1");
  EXPECT_FALSE(custom->HasProperty("A"));
  // The test publishes the object by hand. Releasing the last reference destroys it, and the
  // destructor must reset the pointer, or later users would reach a destroyed object.
  PELMWebCustomBase::staticInstance = custom;
  custom->Release();
  EXPECT_EQ(PELMWebCustomBase::staticInstance, nullptr);
}

}  // namespace
