/*
 * Exercises the static calls of PELMWebViewerDataMember, which work on whatever object
 * PELMWebCustomBase::staticInstance points to at that moment. That global is the state the tests
 * share: each test starts with it null, publishes an object through Published or a
 * PELMWebHeadlessHost, and must leave it null for the next. Calls are tried first without an
 * object and then with one, so both the fallbacks and the forwarding are pinned down. The toolbar
 * tests go further, from a property holding an XML description, to a path of names, to an item of
 * the main document.
 */
#include "PELMWebViewerDataMember.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KORDialog.h"
#include "KORDlgIconBox.h"
#include "KORIWebCustom.h"
#include "KORIWebToolbarItem.h"
#include "KORLightXmlElement.h"
#include "KORLightXmlInputStreamBuffer.h"
#include "KORLightXmlParser.h"
#include "KORPtr.h"
#include "PELMWebCustomBase.h"
#include "PELMWebDlgDocument.h"
#include "PELMWebHeadlessHost.h"
#include "TestEnvironment.h"

namespace {

using D = PELMWebViewerDataMember;
using Host = PELMWebViewerDataMemberHostAccess;

// A customisation object whose answers a test can change: it may refuse
// KORIWebCustom, or refuse property look-ups as element trees (so that the
// text form is used).
class ScriptedCustom final : public PELMWebCustomBase {
 public:
  // When false, the object stays published but cannot be reached through KORIWebCustom, which is a
  // different failure from having no object at all.
  bool answersInterface = true;
  // When false, only the element overload below fails; the text overload still answers, so a
  // caller has to parse the text itself.
  bool answersTrees = true;

  // Intercepts one interface id and leaves the others to the base class. The out pointer is
  // cleared before the refusal, so a refused caller sees null together with E_NOINTERFACE.
  HRESULT QueryInterface(const KORIID& iid, void** out) override {
    if (iid != KORIWebCustom::ClassId()) return PELMWebCustomBase::QueryInterface(iid, out);
    *out = nullptr;
    if (!answersInterface) return E_NOINTERFACE;
    // The adapter is built on ScriptedCustom rather than on the base, so that property calls made
    // through the interface reach the overloads below and obey answersTrees. A new one is made for
    // each successful query, and no pointer to it is kept here.
    KORIWebCustom* custom = new TIEKORIWebCustom<ScriptedCustom>(this, KORTiePlain);
    *out = custom;
    return S_OK;
  }
  using PELMWebCustomBase::QueryInterface;

  // What the adapter above forwards to.
  HRESULT GetPELMARWebProperty(const KORUnicodeString& name, KORUnicodeString& value) {
    return PELMWebCustomBase::GetPELMARWebProperty(name, value);
  }
  // On refusal the element is left as the caller passed it, so a test can tell a failed look-up
  // from one that returned an empty tree.
  HRESULT GetPELMARWebProperty(const KORUnicodeString& name, KORLightXmlElementItf& element) {
    return answersTrees ? PELMWebCustomBase::GetPELMARWebProperty(name, element) : E_FAIL;
  }
  void DocumentAttached() { PELMWebCustomBase::DocumentAttached(); }

 private:
  // Being private, it rules out stack objects and a plain delete from outside; instances are made
  // with new and held by KORPtr.
  ~ScriptedCustom() override = default;
};

// Publishes a customisation object for the life of the fixture, then puts
// back whatever was published before.
template <class Custom = PELMWebCustomBase>
class Published {
 public:
  // Saves the old pointer so that fixtures can be nested; they must then end in the reverse order
  // of their creation, as scopes do, or a stale pointer is put back.
  Published() : _custom(KORPtr<Custom>::Adopt(new Custom())), _previous(PELMWebCustomBase::staticInstance) {
    PELMWebCustomBase::staticInstance = _custom.Get();
  }
  // The global is put back before the reference is released, so staticInstance does not point at
  // an object that is being destroyed.
  ~Published() {
    PELMWebCustomBase::staticInstance = _previous;
    _custom.Reset();
  }
  // A copy would put the saved pointer back a second time, possibly over an object published in
  // the meantime.
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  Custom* operator->() const { return _custom.Get(); }
  // Needed beside operator-> because that operator does not cover ->*, which the field table uses
  // to reach a member through a pointer to member.
  Custom* Get() const { return _custom.Get(); }

 private:
  KORPtr<Custom> _custom;
  // Not owned: it is only written back, so the object it points to must outlive this fixture.
  PELMWebCustomBase* _previous;
};

// Parse reports success as non-zero. The check is an EXPECT because gtest's ASSERT macros return
// without a value and cannot be used in a function that returns one; after a failure the caller
// still gets an element, and the test is marked failed.
KORLightXmlElement ParseXml(const std::string& xml) {
  KORLightXmlElement element;
  KORLightXmlInputStreamBuffer input(xml.data(), static_cast<int>(xml.size()));
  EXPECT_NE(KORLightXmlParser::Parse(input, element), 0) << xml;
  return element;
}

// KORListValKORUnicodeString counts from 1, hence the loop from 1 up to and including Size(). The
// names "T_Toolbar" and "I" give "T_Toolbar/I", and an empty list gives an empty text.
std::string Join(const KORListValKORUnicodeString& path) {
  std::string out;
  for (int i = 1; i <= path.Size(); ++i) out += (i > 1 ? "/" : "") + path[i].ToUTF8();
  return out;
}

// Keeps the order of the names, outermost level first. An empty vector gives an empty list, which
// the toolbar walk takes as the master item itself.
KORListValKORUnicodeString Path(const std::vector<const char*>& names) {
  KORListValKORUnicodeString path;
  for (const char* name : names) path.Append(name);
  return path;
}

// --- State -------------------------------------------------------------

struct IntField {
  const char* name;
  int (*read)();
  int PELMWebCustomBase::*field;
  // Expected in two situations: with no object published, and from a newly made object whose field
  // has not been written. A new row must satisfy both.
  int fallback;
};

// The fallbacks are not all zero: the two ports give -1, and IsEmbeded, for one, gives 1. A field
// that merely started at zero would therefore fail in those rows.
const IntField kIntFields[] = {
    {"IsTallowen", &D::IsTallowen, &PELMWebCustomBase::_tallowenMode, 0},
    {"IsZOBRA", &D::IsZOBRA, &PELMWebCustomBase::_zobraMode, 0},
    {"IsNomad", &D::IsNomad, &PELMWebCustomBase::_nomadMode, 0},
    {"IsRZV", &D::IsRZV, &PELMWebCustomBase::_rzvMode, 0},
    {"IsConnectedToContainer", &D::IsConnectedToContainer, &PELMWebCustomBase::_connectedToContainer, 1},
    {"IsUpdateBmpNeeded", &D::IsUpdateBmpNeeded, &PELMWebCustomBase::_updateBmpNeeded, 0},
    {"IsFullyInstalled", &D::IsFullyInstalled, &PELMWebCustomBase::_fullyInstalled, 0},
    {"IsEmbeded", &D::IsEmbeded, &PELMWebCustomBase::_embedded, 1},
    {"IsIntegrated", &D::IsIntegrated, &PELMWebCustomBase::_integrated, 0},
    {"GetSocketPortOfControl", &D::GetSocketPortOfControl, &PELMWebCustomBase::_socketPortOfControl, -1},
    {"GetSocketPortOfProcess", &D::GetSocketPortOfProcess, &PELMWebCustomBase::_socketPortOfProcess, -1},
    {"IsActiveX", &D::IsActiveX, &PELMWebCustomBase::_activeX, 1},
    {"IsActivatePS", &D::IsActivatePS, &PELMWebCustomBase::_activatePS, 1},
    {"GetContainerProcessID", &D::GetContainerProcessID, &PELMWebCustomBase::_containerProcessID, 0},
};

TEST(PELMWebViewerDataMember, ReadsGiveTheFallbacksWithoutACustomisationObject) {
  // An ASSERT, since an object left behind by an earlier test would make every fallback below
  // meaningless.
  ASSERT_EQ(PELMWebCustomBase::staticInstance, nullptr);
  for (const IntField& row : kIntFields) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.read(), row.fallback);
  }
  EXPECT_TRUE(D::GetContainerUrl().IsEmpty());
  EXPECT_TRUE(D::GetInstallFolder().IsEmpty());
  EXPECT_TRUE(D::GetPELMARWebProperties().IsEmpty());
  EXPECT_EQ(D::GetWindowHandleControl(), nullptr);
  EXPECT_EQ(D::GetWindowHandleContainer(), nullptr);
  EXPECT_EQ(D::GetMainDocument(), nullptr);
}

TEST(PELMWebViewerDataMember, ReadsGiveTheFieldsOfTheCustomisationObject) {
  Published<> custom;
  // Starts well away from the fallbacks -1, 0 and 1 and grows by one per row, so the first field
  // gets 101 and the last of the fourteen gets 114. A reader tied to another row's field would
  // then return a wrong number.
  int value = 100;
  for (const IntField& row : kIntFields) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.read(), row.fallback);  // a new object holds the fallbacks
    custom.Get()->*row.field = ++value;
    EXPECT_EQ(row.read(), value);
  }
  custom->_containerUrl = "http://container/page/";
  custom->_installFolder = "/opt/viewer";
  custom->_properties = "A=1";
  // The fields hold the handles as integers while the readers return them as void*. The values are
  // only compared, so they need not belong to real windows.
  custom->_windowHandleControl = 0x1234;
  custom->_windowHandleContainer = 0x5678;
  EXPECT_EQ(D::GetContainerUrl(), "http://container/page/");
  EXPECT_EQ(D::GetInstallFolder(), "/opt/viewer");
  EXPECT_EQ(D::GetPELMARWebProperties(), "A=1");
  EXPECT_EQ(D::GetWindowHandleControl(), reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(D::GetWindowHandleContainer(), reinterpret_cast<void*>(0x5678));
}

TEST(PELMWebViewerDataMember, SettersWriteTheHostsObjectAndAreForgottenWithoutOne) {
  // Each row pairs a setter with a check of the matching reader. The value 7 shows that the flags
  // are stored as given and not reduced to 0 or 1, and 0x7fff00001111 needs more than 32 bits, so
  // a handle cut to an int would be noticed.
  const struct {
    const char* name;
    std::function<void()> set;
    std::function<bool()> isSet;
  } rows[] = {
      {"SetActiveX", [] { Host::SetActiveX(7); }, [] { return D::IsActiveX() == 7; }},
      {"SetActivatePS", [] { Host::SetActivatePS(7); }, [] { return D::IsActivatePS() == 7; }},
      {"SetConnectedToContainer", [] { Host::SetConnectedToContainer(7); },
       [] { return D::IsConnectedToContainer() == 7; }},
      {"SetContainerProcessID", [] { Host::SetContainerProcessID(4242); },
       [] { return D::GetContainerProcessID() == 4242; }},
      {"SetSocketPortOfControl", [] { Host::SetSocketPortOfControl(5001); },
       [] { return D::GetSocketPortOfControl() == 5001; }},
      {"SetContainerUrl", [] { Host::SetContainerUrl("http://c/"); },
       [] { return D::GetContainerUrl() == "http://c/"; }},
      {"SetInstallFolder", [] { Host::SetInstallFolder("/opt/v"); }, [] { return D::GetInstallFolder() == "/opt/v"; }},
      {"SetWindowHandleControl", [] { Host::SetWindowHandleControl(0x7fff00001111LL); },
       [] { return D::GetWindowHandleControl() == reinterpret_cast<void*>(0x7fff00001111LL); }},
      {"SetWindowHandleContainer", [] { Host::SetWindowHandleContainer(0x2222); },
       [] { return D::GetWindowHandleContainer() == reinterpret_cast<void*>(0x2222); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Holds on each pass because the Published object of the previous row ends with the loop body.
    ASSERT_EQ(PELMWebCustomBase::staticInstance, nullptr);
    row.set();  // before the host exists: ignored, not remembered
    EXPECT_FALSE(row.isSet());
    Published<> custom;
    // The new object must not pick up the value set a moment ago without one; only the second call
    // to set() may change it.
    EXPECT_FALSE(row.isSet());
    row.set();
    EXPECT_TRUE(row.isSet());
  }
}

TEST(PELMWebViewerDataMember, NoticesAndPropertyTextGoToTheHost) {
  Host::AdviseDocumentAttached();  // no customisation object: nothing happens
  EXPECT_EQ(Host::UpdateProperties("A=1"), E_FAIL);
  {
    Published<> custom;
    Host::AdviseDocumentAttached();
    EXPECT_EQ(custom->GetDocumentAttachedCount(), 1);
    EXPECT_EQ(Host::UpdateProperties("A=1\nB=2"), S_OK);
    EXPECT_EQ(D::GetPELMARWebProperties(), "A=1\nB=2");
  }
  {
    Published<ScriptedCustom> refusing;
    refusing->answersInterface = false;
    Host::AdviseDocumentAttached();
    // The count stays at 0 although the object is published: the notice travels through
    // KORIWebCustom, and a refused interface drops it silently.
    EXPECT_EQ(refusing->GetDocumentAttachedCount(), 0);
  }
}

// --- Forwarding to the main document -----------------------------------

TEST(PELMWebViewerDataMember, ForwardsToTheMainDocument) {
  // Run for two different causes, a null staticInstance and an object whose main document is not
  // set; callers must not be able to tell them apart by these results.
  auto expectNoDocument = [] {
    EXPECT_EQ(D::GetMainDocument(), nullptr);
    EXPECT_EQ(D::GetCurrentViewer(), nullptr);
    EXPECT_EQ(D::GetCurrentViewerType(), PELMWebViewerNone);
    EXPECT_EQ(D::GetMainCmdManager(), nullptr);
    EXPECT_EQ(D::GetDlgViewer(nullptr), nullptr);
    D::SetStatusBarText("ignored", nullptr);  // nothing to show it in
  };
  {
    SCOPED_TRACE("no customisation object");
    expectNoDocument();
  }
  {
    SCOPED_TRACE("customisation object without a document");
    Published<> custom;
    expectNoDocument();
  }

  PELMWebHeadlessHost host(PELMWebViewer2D);
  PELMWebDlgDocument* document = host.GetDocument();
  EXPECT_EQ(D::GetMainDocument(), document);
  EXPECT_EQ(D::GetCurrentViewer(), host.GetViewer());
  EXPECT_EQ(D::GetCurrentViewerType(), PELMWebViewer2D);
  // A null viewer stands for the main document's own dialog, whereas a real viewer gives a
  // separate one, as the next checks show. Without a document, null gives null.
  EXPECT_EQ(D::GetDlgViewer(nullptr), static_cast<KORDialog*>(document));
  KORDialog* viewerDialog = D::GetDlgViewer(host.GetViewer());
  EXPECT_NE(viewerDialog, nullptr);
  EXPECT_NE(viewerDialog, static_cast<KORDialog*>(document));
  EXPECT_EQ(viewerDialog, document->GetDlgViewer(host.GetViewer()));
  // A made-up address that is only compared and must not be dereferenced. It is replaced by null a
  // few lines down, before the host is torn down.
  auto* manager = reinterpret_cast<PELMWebCmdManager*>(0x10);
  host.SetCmdManager(manager);
  EXPECT_EQ(D::GetMainCmdManager(), manager);
  host.SetCmdManager(nullptr);

  D::SetStatusBarText("Picked: Bolt", host.GetViewer());
  EXPECT_EQ(document->GetStatusBarText(), "Picked: Bolt");
  EXPECT_EQ(document->GetStatusBarViewer(), host.GetViewer());
  // Exactly one text arrived, so the "ignored" texts sent earlier without a document were not kept
  // and delivered later.
  EXPECT_EQ(document->GetStatusBarTextCount(), 1);
}

// --- Properties --------------------------------------------------------

TEST(PELMWebViewerDataMember, PropertyLookUps) {
  // Both out arguments start with content, because the two forms differ on failure: the text form
  // empties its value, while the element form leaves the earlier tree in place.
  KORUnicodeString value("stale");
  KORLightXmlElement element = ParseXml("<kept/>");
  {
    SCOPED_TRACE("no customisation object");
    EXPECT_EQ(D::GetPELMARWebProperty("TallowenKey", value), E_FAIL);
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(D::GetPELMARWebProperty("PELMARWebViewerToolbars", element), E_FAIL);
    EXPECT_EQ(element.GetName(), "kept");
    EXPECT_TRUE(D::GetTallowenKey().IsEmpty());
  }
  {
    SCOPED_TRACE("customisation object refusing its interface");
    Published<ScriptedCustom> custom;
    custom->answersInterface = false;
    // The property really is present, so the failures that follow come from the refused interface
    // and not from an unknown name.
    ASSERT_EQ(custom->SetProperty("TallowenKey", "K-1"), S_OK);
    value = "stale";
    EXPECT_EQ(D::GetPELMARWebProperty("TallowenKey", value), E_FAIL);
    EXPECT_TRUE(value.IsEmpty());
    EXPECT_EQ(D::GetPELMARWebProperty("TallowenKey", element), E_FAIL);
    EXPECT_TRUE(D::GetTallowenKey().IsEmpty());
  }

  PELMWebHeadlessHost::Options options;
  options.properties = {"TallowenKey=K-42", "PELMARWebServerURL=http://127.0.0.1:1/ts"};
  PELMWebHeadlessHost host(options);
  ASSERT_EQ(host.GetStatus(), S_OK) << host.GetError().ToUTF8();
  const struct {
    const char* name;
    HRESULT rc;
    const char* value;
  } rows[] = {
      {"TallowenKey", S_OK, "K-42"},
      {"PELMARWebServerURL", S_OK, "http://127.0.0.1:1/ts"},
      {"tallowenkey", E_FAIL, ""},  // names are exact
      {"Missing", E_FAIL, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Reset for each row; otherwise the empty text expected after E_FAIL could be left over from
    // the row before.
    value = "stale";
    EXPECT_EQ(D::GetPELMARWebProperty(row.name, value), row.rc);
    EXPECT_EQ(value, row.value);
  }
  EXPECT_EQ(D::GetTallowenKey(), "K-42");
  ASSERT_EQ(host.GetCustom()->RemoveProperty("TallowenKey"), S_OK);
  // The key is looked up again on each call, so removing the property shows at once.
  EXPECT_TRUE(D::GetTallowenKey().IsEmpty());

  // Element form: a tree property, and a text property that is not XML.
  ASSERT_EQ(host.GetCustom()->SetPropertyElement("Tree", ParseXml("<a x=\"1\"><b/></a>")), S_OK);
  EXPECT_EQ(D::GetPELMARWebProperty("Tree", element), S_OK);
  EXPECT_EQ(element.GetName(), "a");
  EXPECT_EQ(element.GetAttributeValue("x"), "1");
  EXPECT_EQ(D::GetPELMARWebProperty("PELMARWebServerURL", element), E_FAIL);
  // Still the tree read just before: the text property could not be parsed, and the failed call
  // did not touch the element.
  EXPECT_EQ(element.GetName(), "a");
}

// --- Toolbars ----------------------------------------------------------

TEST(PELMWebViewerDataMember, MasterToolbarItemIsTheDocuments) {
  // A non-null start value is the only way to see that a failing call writes null. It is never
  // dereferenced.
  auto* bogus = reinterpret_cast<KORIWebToolbarItem*>(0x1);
  KORIWebToolbarItem* item = bogus;
  EXPECT_EQ(D::GetMasterToolbarItem(item), E_FAIL);
  EXPECT_EQ(item, nullptr);
  {
    Published<> custom;  // no document
    item = bogus;
    EXPECT_EQ(D::GetMasterToolbarItem(item), E_FAIL);
    EXPECT_EQ(item, nullptr);
  }
  PELMWebHeadlessHost host;
  ASSERT_EQ(D::GetMasterToolbarItem(item), S_OK);
  // The item comes back with a reference that belongs to the caller, so it is adopted rather than
  // held as a plain pointer; otherwise the count on the document's master item would stay raised.
  auto master = KORPtr<KORIWebToolbarItem>::Adopt(item);
  ASSERT_TRUE(master);
  EXPECT_EQ(master.Get(), host.GetDocument()->GetMasterToolbarItem());
  EXPECT_EQ(master->GetImpl(0), static_cast<KORBaseUnknown*>(host.GetDocument()));
}

TEST(PELMWebViewerDataMember, WalksToolbarItemsDownAPath) {
  {
    KORListValKORUnicodeString empty;
    auto* bogus = reinterpret_cast<KORIWebToolbarItem*>(0x1);
    KORIWebToolbarItem* item = bogus;
    EXPECT_EQ(D::GetToolbarItem(empty, item), E_FAIL);  // no host
    EXPECT_EQ(item, nullptr);
  }
  PELMWebHeadlessHost host;  // the built-in view toolbar
  const struct {
    std::vector<const char*> path;
    HRESULT rc;
    const char* dialogName;  // of the item found
  } rows[] = {
      {{}, S_OK, "PELMWebDlgDocument"},  // the master item itself
      {{"PELMARWebView_Toolbar"}, S_OK, "PELMARWebView_Toolbar"},
      {{"PELMARWebView_Toolbar", "PredefinedViews"}, S_OK, "PredefinedViews"},
      {{"PELMARWebView_Toolbar", "Rendering"}, S_OK, "Rendering"},
      {{"PELMARWebView"}, E_FAIL, nullptr},  // toolbars carry the suffix
      {{"PELMARWebView_Toolbar", "Missing"}, E_FAIL, nullptr},
      {{"Missing", "PredefinedViews"}, E_FAIL, nullptr},
      {{"PELMARWebView_Toolbar", "PredefinedViews", "Deeper"}, E_FAIL, nullptr},
  };
  for (const auto& row : rows) {
    KORListValKORUnicodeString path = Path(row.path);
    SCOPED_TRACE(Join(path));
    auto* bogus = reinterpret_cast<KORIWebToolbarItem*>(0x1);
    KORIWebToolbarItem* item = bogus;
    EXPECT_EQ(D::GetToolbarItem(path, item), row.rc);
    // Adopted before the result is looked at, so that a reference is given back on whichever way
    // the loop body ends. After a failure the item is null and there is nothing to hold.
    auto held = KORPtr<KORIWebToolbarItem>::Adopt(item);
    if (row.rc != S_OK) {
      EXPECT_EQ(item, nullptr);
      continue;
    }
    ASSERT_TRUE(held);
    auto* dialog = dynamic_cast<KORDialog*>(held->GetImpl(0));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetName().Str(), row.dialogName);
  }
  // Every reference the walks took has been given back.
  EXPECT_EQ(host.GetDocument()->GetMasterToolbarItem()->RefCount(), 1u);
}

// The path is both input and output: names found are added behind those already there. Searching
// "J" passes T, which becomes "T_Toolbar" as the first name of the path, then G, and ends as
// "T_Toolbar/G/J". When nothing matches, the path must come back as it was given, with no names
// left from the branches tried.
TEST(PELMWebViewerDataMember, QueryPathToItemSearchesDepthFirstInDocumentOrder) {
  const char* const twoBars =
      "<Toolbars>"
      "<Bar name=\"T\"><Item name=\"I\"/><Group name=\"G\"><Item name=\"J\"/></Group></Bar>"
      "<Bar name=\"U\"><Item name=\"I\"/><Item name=\"K\"/></Bar>"
      "</Toolbars>";
  // X and Y have no name and Z has an empty one, so none of them adds a level. T is two elements
  // deep but still the first name in the path, and so it gets the suffix: "T_Toolbar/I".
  const char* const unnamedLevels = "<X><Y><Bar name=\"T\"><Z name=\"\"><Item name=\"I\"/></Z></Bar></Y></X>";
  const struct {
    const char* xml;
    const char* name;
    std::vector<const char*> start;
    HRESULT rc;
    const char* path;
  } rows[] = {
      {twoBars, "I", {}, S_OK, "T_Toolbar/I"},  // the first of the two wins
      {twoBars, "T", {}, S_OK, "T"},            // matched before the suffix is added
      {twoBars, "J", {}, S_OK, "T_Toolbar/G/J"},
      {twoBars, "K", {}, S_OK, "U_Toolbar/K"},
      {twoBars, "U", {}, S_OK, "U"},
      {twoBars, "i", {}, E_FAIL, ""},  // exact names only
      {twoBars, "Z", {}, E_FAIL, ""},
      {twoBars, "Z", {"kept", "as is"}, E_FAIL, "kept/as is"},
      {twoBars, "I", {"Above"}, S_OK, "Above/T/I"},  // not a first level: no suffix
      {unnamedLevels, "I", {}, S_OK, "T_Toolbar/I"},
      {"<Bar name=\"T\"/>", "T", {}, S_OK, "T"},
      {"<Bar name=\"T\"/>", "I", {}, E_FAIL, ""},  // no children
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " in " + row.xml);
    KORLightXmlElement description = ParseXml(row.xml);
    KORListValKORUnicodeString path = Path(row.start);
    EXPECT_EQ(Host::QueryPathToItem(row.name, description, path), row.rc);
    EXPECT_EQ(Join(path), row.path);
  }
}

TEST(PELMWebViewerDataMember, FindsAToolbarItemByNameInTheDescription) {
  pelmweb_test::TempFolder folder;
  const std::string file = folder / "toolbars.xml";
  pelmweb_test::WriteTextFile(file, PELMWebHeadlessHost::DefaultToolbarDescription());
  const std::string badFile = folder / "bad.xml";
  pelmweb_test::WriteTextFile(badFile, "<unclosed");

  {
    KORDialog* dialog = nullptr;
    EXPECT_EQ(D::GetToolbarItem(KORUnicodeString("PredefinedViews"), dialog), E_FAIL);  // no host
  }

  PELMWebHeadlessHost host;  // toolbars built from the built-in description
  // The host's own customisation object answers trees (an XML text is parsed
  // by the host); the scripted one answers text only, so that the library
  // reads the text itself.
  KORPtr<ScriptedCustom> textOnly = KORPtr<ScriptedCustom>::Adopt(new ScriptedCustom());
  textOnly->answersTrees = false;
  // Shares the host's document, because a path found in the description is then walked through
  // that document's items. Without it, even a readable description would end in E_FAIL.
  textOnly->_mainDocument = host.GetDocument();
  PELMWebCustomBase* const hostCustom = host.GetCustom();
  const std::string defaultXml = PELMWebHeadlessHost::DefaultToolbarDescription();

  // kNone leaves the property out altogether, which is a different case from kText with an empty
  // value.
  enum Form { kTree, kText, kNone };
  // Success takes two steps: the name must be found in the description, and the resulting path
  // must exist among the document's items. The failing rows break one or the other; "Absent", for
  // instance, gets a path but no item.
  const struct {
    const char* what;
    PELMWebCustomBase* custom;
    Form form;
    std::string value;
    const char* name;
    HRESULT rc;
  } rows[] = {
      {"element tree", hostCustom, kTree, defaultXml, "PredefinedViews", S_OK},
      {"XML text read by the host", hostCustom, kText, defaultXml, "Rendering", S_OK},
      {"XML text read here", textOnly.Get(), kText, defaultXml, "PredefinedViews", S_OK},
      {"file path", hostCustom, kText, file, "PredefinedViews", S_OK},
      {"missing file", textOnly.Get(), kText, folder / "missing.xml", "PredefinedViews", E_FAIL},
      {"bad XML file", textOnly.Get(), kText, badFile, "PredefinedViews", E_FAIL},
      {"bad XML text", textOnly.Get(), kText, "<unclosed", "PredefinedViews", E_FAIL},
      {"empty text", textOnly.Get(), kText, "", "PredefinedViews", E_FAIL},
      {"no property", textOnly.Get(), kNone, "", "PredefinedViews", E_FAIL},
      {"name not in the description", hostCustom, kTree, defaultXml, "Missing", E_FAIL},
      // A toolbar's own item is known by its name with "_Toolbar" appended,
      // which the path of a toolbar found by name does not carry.
      {"a toolbar by name", hostCustom, kTree, defaultXml, "PELMARWebView", E_FAIL},
      // In the description but not among the viewer's items.
      {"item the viewer lacks", hostCustom, kTree,
       "<Toolbars><Bar name=\"PELMARWebView\"><I name=\"Absent\"/></Bar></Toolbars>", "Absent", E_FAIL},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Both objects serve several rows, so the previous description has to go first; otherwise the
    // "no property" row would find the one before it. The result is ignored because there may be
    // nothing to remove.
    row.custom->RemoveProperty("PELMARWebViewerToolbars");
    if (row.form == kTree) {
      ASSERT_EQ(row.custom->SetPropertyElement("PELMARWebViewerToolbars", ParseXml(row.value)), S_OK);
    } else if (row.form == kText) {
      ASSERT_EQ(row.custom->SetProperty("PELMARWebViewerToolbars", row.value.c_str()), S_OK);
    }
    PELMWebCustomBase::staticInstance = row.custom;
    auto* bogus = reinterpret_cast<KORDialog*>(0x1);
    KORDialog* dialog = bogus;
    EXPECT_EQ(D::GetToolbarItem(KORUnicodeString(row.name), dialog), row.rc);
    // Put back before the checks below, which may leave the loop body or the whole test early. The
    // host must find its own object published when it is torn down.
    PELMWebCustomBase::staticInstance = hostCustom;
    if (row.rc != S_OK) {
      // Unlike the overload that takes a path and sets its item to null, the search by name leaves
      // the caller's pointer alone on failure, so callers must go by the result code.
      EXPECT_EQ(dialog, bogus);  // not written on failure
      continue;
    }
    auto* box = dynamic_cast<KORDlgIconBox*>(dialog);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetName().Str(), row.name);
  }
  // Finding a dialog by name walks the same items inside the library, and the caller gets no
  // reference to release; the count shows that the library gave its own back, on the failing rows
  // too.
  EXPECT_EQ(host.GetDocument()->GetMasterToolbarItem()->RefCount(), 1u);
}

}  // namespace
