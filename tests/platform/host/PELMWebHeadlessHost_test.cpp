/*
 * Checks that constructing one host object sets up a customisation object, a document, a viewer
 * and its letter, all connected, and that destroying it takes them down again. The options supply
 * properties, a properties file and the kind of viewer, and the toolbar property decides which
 * toolbars the document gets. The newest host is the one published in staticInstance; when it
 * ends, the host before it is published again. A setup that fails is reported by GetStatus and
 * still leaves a document to query.
 */
#include "PELMWebHeadlessHost.h"

#include <gtest/gtest.h>

#include "KORDlgIconBox.h"
#include "KORIWebCustom.h"
#include "KORIWebLetter.h"
#include "KORIWebToolbarItem.h"
#include "KORViz2DViewer.h"
#include "KORViz3DViewer.h"
#include "PELMWebCustomBase.h"
#include "PELMWebDlgDocument.h"
#include "TestEnvironment.h"

namespace {

// Accepts a null item and passes null on, so that calls can be nested and a failed step shows up
// only at the end.
KORPtr<KORIWebToolbarItem> Sub(const KORPtr<KORIWebToolbarItem>& item, const char* name) {
  KORIWebToolbarItem* sub = nullptr;
  if (!item || FAILED(item->GetSubItem(name, sub))) return nullptr;
  return KORPtr<KORIWebToolbarItem>::Adopt(sub);
}

TEST(PELMWebHeadlessHost, SetsUpAWholeHostAndTakesItDown) {
  ASSERT_EQ(PELMWebCustomBase::staticInstance, nullptr);
  {
    PELMWebHeadlessHost host;
    EXPECT_EQ(host.GetStatus(), S_OK);
    PELMWebCustomBase* custom = PELMWebCustomBase::staticInstance;
    // These checks stop the test on failure, because the lines below rely on both pointers.
    ASSERT_EQ(custom, host.GetCustom());
    ASSERT_EQ(custom->_mainDocument, host.GetDocument());
    EXPECT_EQ(host.GetDocument()->GetCurrentViewer(), host.GetViewer());
    EXPECT_EQ(host.GetDocument()->GetCurrentViewerType(), PELMWebViewer3D);
    EXPECT_TRUE(host.GetViewer()->IsAKindOf(KORViz3DViewer::ClassName()));
    EXPECT_NE(host.GetDocument()->GetDlgViewer(host.GetViewer()), nullptr);
    EXPECT_TRUE(KORQuery<KORIWebCustom>(custom));

    // The built-in view toolbar, reachable as the library walks it.
    KORPtr<KORIWebToolbarItem> master = KORQuery<KORIWebToolbarItem>(custom->_mainDocument);
    KORPtr<KORIWebToolbarItem> views = Sub(Sub(master, "PELMARWebView_Toolbar"), "PredefinedViews");
    ASSERT_TRUE(views);
    auto* box = dynamic_cast<KORDlgIconBox*>(views->GetImpl(0));
    ASSERT_NE(box, nullptr);
    box->SetSelect("Iso", 1);
    // The index follows from the order of the icons in the built-in description, so reordering
    // them changes this number.
    EXPECT_EQ(box->GetSelectIndex(), 6);
    EXPECT_TRUE(Sub(Sub(master, "PELMARWebView_Toolbar"), "Rendering"));
    KORUnicodeString description;
    EXPECT_EQ(custom->GetPELMARWebProperty("PELMARWebViewerToolbars", description), S_OK);
    // Without a description in the options, the built-in text is itself stored as the property,
    // where readers of the property find it.
    EXPECT_EQ(description, PELMWebHeadlessHost::DefaultToolbarDescription());

    // The installed loader accepts; the letter records.
    KORPtr<KORIWebLetter> letter = KORQuery<KORIWebLetter>(host.GetViewer());
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->LoadDocument("http://h/m.vzm", "", "k"), S_OK);
    // The call made through the viewer's letter appears in the host's own record, with the third
    // argument as its key.
    ASSERT_EQ(host.GetLoadCalls().size(), 1u);
    EXPECT_EQ(host.GetLoadCalls()[0].key, "k");
    // A made-up address is enough, as the test only compares it.
    auto* manager = reinterpret_cast<PELMWebCmdManager*>(0x10);
    host.SetCmdManager(manager);
    EXPECT_EQ(host.GetDocument()->GetMainCmdManager(), manager);
    PELMWebCmdManager* got = nullptr;
    // The letter was obtained before the manager was set and still returns it.
    EXPECT_EQ(letter->GetCmdManager(got), S_OK);
    EXPECT_EQ(got, manager);
  }
  EXPECT_EQ(PELMWebCustomBase::staticInstance, nullptr);
  // The document's delayed destruction must have been carried out by now, not just requested.
  EXPECT_EQ(KORDialog::CountPendingDestructions(), 0);
}

TEST(PELMWebHeadlessHost, OptionsPropertiesAndNesting) {
  pelmweb_test::TempFolder folder;
  const std::string file = folder / "p.properties";
  pelmweb_test::WriteTextFile(
      file,
      "TallowenKey=from-file\n"
      "PELMARWebViewerToolbars=<T><Bar name=\"Mine\"><I name=\"PredefinedViews\"/></Bar></T>\n");
  PELMWebHeadlessHost::Options options;
  options.viewerType = PELMWebViewer2D;
  // "TallowenKey" is given here and in the file, and the value from the file wins. The server
  // address is given only here and stays.
  options.properties = {"TallowenKey=from-pair", "PELMARWebServerURL=http://127.0.0.1:1"};
  options.propertiesFile = file.c_str();
  options.containerUrl = "http://container/page";
  PELMWebHeadlessHost outer(options);
  ASSERT_EQ(outer.GetStatus(), S_OK) << outer.GetError().ToUTF8();
  KORUnicodeString value;
  EXPECT_EQ(outer.GetCustom()->GetPELMARWebProperty("TallowenKey", value), S_OK);
  EXPECT_EQ(value, "from-file");
  EXPECT_EQ(outer.GetCustom()->GetPELMARWebProperty("PELMARWebServerURL", value), S_OK);
  EXPECT_EQ(outer.GetCustom()->_containerUrl, "http://container/page");
  EXPECT_EQ(outer.GetDocument()->GetCurrentViewerType(), PELMWebViewer2D);
  EXPECT_TRUE(outer.GetViewer()->IsAKindOf(KORViz2DViewer::ClassName()));
  KORPtr<KORIWebToolbarItem> master = KORQuery<KORIWebToolbarItem>(outer.GetDocument());
  EXPECT_TRUE(Sub(Sub(master, "Mine_Toolbar"), "PredefinedViews"));
  // A description from the options replaces the built-in toolbars instead of adding to them.
  EXPECT_FALSE(Sub(master, "PELMARWebView_Toolbar"));

  {
    PELMWebHeadlessHost::Options broken;
    // Without a kind of viewer there is no viewer and no letter, and the record of load calls is
    // empty.
    broken.viewerType = PELMWebViewerNone;
    broken.propertiesFile = (folder / "missing").c_str();
    PELMWebHeadlessHost inner(broken);
    EXPECT_EQ(inner.GetStatus(), E_FAIL);
    EXPECT_FALSE(inner.GetError().IsEmpty());
    // A host is published even when its setup failed; here the properties file does not exist.
    EXPECT_EQ(PELMWebCustomBase::staticInstance, inner.GetCustom());
    EXPECT_EQ(inner.GetViewer(), nullptr);
    EXPECT_EQ(inner.GetLetter(), nullptr);
    EXPECT_TRUE(inner.GetLoadCalls().empty());
    EXPECT_EQ(inner.GetDocument()->GetCurrentViewerType(), PELMWebViewerNone);
  }
  // The inner host has ended, and the outer one must be published again, not null.
  EXPECT_EQ(PELMWebCustomBase::staticInstance, outer.GetCustom());
}

// Text that does not parse makes the setup fail, and the built-in toolbars do not step in for it.
// The document still answers as the root item, just with nothing below it.
TEST(PELMWebHeadlessHost, ABadToolbarDescriptionLeavesNoToolbars) {
  PELMWebHeadlessHost::Options options;
  options.properties = {"PELMARWebViewerToolbars=<unclosed"};
  PELMWebHeadlessHost host(options);
  EXPECT_EQ(host.GetStatus(), E_FAIL);
  KORPtr<KORIWebToolbarItem> master = KORQuery<KORIWebToolbarItem>(host.GetDocument());
  ASSERT_TRUE(master);
  EXPECT_FALSE(Sub(master, "PELMARWebView_Toolbar"));
}

}  // namespace
