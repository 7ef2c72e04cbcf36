/*
 * Checks how a dialog document turns an XML description into a tree of toolbar items with dialogs
 * behind them, and how it keeps its viewers. Parse makes an element from the XML,
 * SetToolbarDescription builds items and dialogs from it, and Walk goes down by name from the item
 * interface of the document itself. GetImpl(0) then leads from an item to its dialog. The
 * references handed out on the way are counted, and the tests check that the counts return to
 * where they began.
 */
#include "PELMWebDlgDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KORDlgIconBox.h"
#include "KORIWebToolbarItem.h"
#include "KORLightXmlElement.h"
#include "KORLightXmlInputStreamBuffer.h"
#include "KORLightXmlParser.h"
#include "KORPtr.h"
#include "KORViz2DViewer.h"
#include "KORViz3DViewer.h"

namespace {

// The document of a test: made without a parent, given back at the end.
struct DocumentHolder {
  PELMWebDlgDocument* doc = new PELMWebDlgDocument();
  // Tests declare the holder first, so it is destroyed last, after the item and viewer pointers
  // declared below it have given back their references.
  ~DocumentHolder() { doc->RequestDelayedDestruction(); }
};

// A parse failure returns 0 and is reported together with the XML. The check does not stop the
// test, so the element comes back in either case.
KORLightXmlElement Parse(const std::string& xml) {
  KORLightXmlElement element;
  KORLightXmlInputStreamBuffer input(xml.data(), static_cast<int>(xml.size()));
  EXPECT_NE(KORLightXmlParser::Parse(input, element), 0) << xml;
  return element;
}

const char kDescription[] =
    "<Toolbars>"
    "  <Toolbar name=\"PELMARWebView\">"
    "    <Group>"  // no name: no level
    "      <Item name=\"Rendering\"><Icon name=\"Shading\"/><Icon name=\"Wireframe\"/></Item>"
    "      <Item name=\"PredefinedViews\"><Icon name=\"Front\"/><Icon name=\"Iso\"/></Item>"
    "    </Group>"
    "    <Item name=\"Measures\"><Item name=\"Distance\"/><Item name=\"Angle\"/></Item>"
    "  </Toolbar>"
    "  <Toolbar name=\"\"><Item name=\"Loose\"/></Toolbar>"  // an empty name adds no level either
    "</Toolbars>";

// The document itself answers the item interface, and that item is the root of the toolbar tree.
KORPtr<KORIWebToolbarItem> Master(PELMWebDlgDocument* doc) { return KORQuery<KORIWebToolbarItem>(doc); }

// The item down `path` from the master; null when a step fails.
KORPtr<KORIWebToolbarItem> Walk(PELMWebDlgDocument* doc, const std::vector<const char*>& path) {
  // GetSubItem hands over a counted reference, which Adopt takes without adding one; assigning the
  // next item releases the previous one. An empty path returns the master itself.
  KORPtr<KORIWebToolbarItem> current = Master(doc);
  for (const char* name : path) {
    if (!current) break;
    KORIWebToolbarItem* sub = nullptr;
    const HRESULT rc = current->GetSubItem(name, sub);
    // The result code and the pointer must agree: success comes with an item, failure with null.
    EXPECT_EQ(SUCCEEDED(rc), sub != nullptr) << name;
    current = KORPtr<KORIWebToolbarItem>::Adopt(sub);
  }
  return current;
}

// The outermost named level is a toolbar, and "_Toolbar" is added to its name. An item with items
// inside becomes a container, one with icons or nothing inside becomes an icon box, and an icon
// shares the box of its item: the path to "Iso" ends at the box "PredefinedViews". Names match by
// case, and elements without a name are skipped as steps.
TEST(PELMWebDlgDocument, ToolbarTreeMirrorsTheNamedElementsOfTheDescription) {
  DocumentHolder holder;
  PELMWebDlgDocument* doc = holder.doc;
  ASSERT_EQ(doc->SetToolbarDescription(Parse(kDescription)), S_OK);

  const struct {
    std::vector<const char*> path;
    const char* dialogClass;  // null: no item at that path
    const char* dialogName;
  } kRows[] = {
      {{}, "PELMWebDlgDocument", "PELMWebDlgDocument"},
      {{"PELMARWebView_Toolbar"}, "KORDlgContainer", "PELMARWebView_Toolbar"},
      {{"PELMARWebView_Toolbar", "Rendering"}, "KORDlgIconBox", "Rendering"},
      {{"PELMARWebView_Toolbar", "PredefinedViews"}, "KORDlgIconBox", "PredefinedViews"},
      {{"PELMARWebView_Toolbar", "PredefinedViews", "Iso"}, "KORDlgIconBox", "PredefinedViews"},
      {{"PELMARWebView_Toolbar", "Measures"}, "KORDlgContainer", "Measures"},
      {{"PELMARWebView_Toolbar", "Measures", "Angle"}, "KORDlgIconBox", "Angle"},
      {{"Loose_Toolbar"}, "KORDlgContainer", "Loose_Toolbar"},  // the first named level is the toolbar
      {{"PELMARWebView"}, nullptr, nullptr},
      {{"PELMARWebView_Toolbar", "Group"}, nullptr, nullptr},
      {{"PELMARWebView_Toolbar", "rendering"}, nullptr, nullptr},
      {{"Rendering"}, nullptr, nullptr},
  };
  for (const auto& row : kRows) {
    std::string trace;
    for (const char* name : row.path) trace += std::string("/") + name;
    SCOPED_TRACE(trace);
    KORPtr<KORIWebToolbarItem> item = Walk(doc, row.path);
    if (row.dialogClass == nullptr) {
      EXPECT_FALSE(item);
      continue;
    }
    ASSERT_TRUE(item);
    KORBaseUnknown* dialog = item->GetImpl(0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(dialog->IsA(), row.dialogClass);
    EXPECT_TRUE(dialog->IsAKindOf(KORDialog::ClassName()));
    EXPECT_EQ(dynamic_cast<KORDialog*>(dialog)->GetName(), row.dialogName);
  }
  // The items of all the rows are gone by now, so only the document's first reference may be left.
  EXPECT_EQ(doc->RefCount(), 1u);
}

TEST(PELMWebDlgDocument, IconBoxOfAnItemHoldsItsIconsAndItsSelection) {
  DocumentHolder holder;
  ASSERT_EQ(holder.doc->SetToolbarDescription(Parse(kDescription)), S_OK);
  KORPtr<KORIWebToolbarItem> views = Walk(holder.doc, {"PELMARWebView_Toolbar", "PredefinedViews"});
  ASSERT_TRUE(views);
  auto* box = dynamic_cast<KORDlgIconBox*>(views->GetImpl(0));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetLines(), (std::vector<KORString>{"Front", "Iso"}));
  // The selection is made on the box from the first walk and read through a second walk. It is
  // still there because both walks lead to the same box.
  box->SetSelect("Iso", 1);
  KORPtr<KORIWebToolbarItem> again = Walk(holder.doc, {"PELMARWebView_Toolbar", "PredefinedViews"});
  EXPECT_EQ(dynamic_cast<KORDlgIconBox*>(again->GetImpl(0))->GetSelect(), "Iso");
  EXPECT_EQ(again->GetImpl(0), views->GetImpl(0));
  // The box lives in the toolbar's dialog, under the document.
  EXPECT_EQ(holder.doc->FindDescendant("PredefinedViews"), box);
}

// Works with raw pointers so that each reference is given back by hand and the counts can be read
// in between.
TEST(PELMWebDlgDocument, ReferenceCountsOfItemsAreExact) {
  DocumentHolder holder;
  ASSERT_EQ(holder.doc->SetToolbarDescription(Parse(kDescription)), S_OK);
  KORIWebToolbarItem* master = nullptr;
  ASSERT_EQ(holder.doc->QueryInterface(KORIWebToolbarItem::ClassId(), reinterpret_cast<void**>(&master)), S_OK);
  // Counts are compared with a starting value, not with a fixed number, since the tree may hold
  // references of its own.
  const ULONG masterCount = master->RefCount();
  KORIWebToolbarItem* toolbar = nullptr;
  ASSERT_EQ(master->GetSubItem("PELMARWebView_Toolbar", toolbar), S_OK);
  const ULONG toolbarCount = toolbar->RefCount();
  KORIWebToolbarItem* sub = nullptr;
  ASSERT_EQ(toolbar->GetSubItem("Rendering", sub), S_OK);
  // Holding a sub item must not add a reference to the toolbar it came from.
  EXPECT_EQ(toolbar->RefCount(), toolbarCount);
  sub->Release();
  // The address only serves as a value other than null and is not used as an item. The failing
  // call has to overwrite it, so that a caller never finds a stale pointer.
  KORIWebToolbarItem* missing = reinterpret_cast<KORIWebToolbarItem*>(&sub);  // not null on entry
  EXPECT_EQ(toolbar->GetSubItem("Nothing", missing), E_FAIL);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(toolbar->RefCount(), toolbarCount);
  toolbar->Release();
  EXPECT_EQ(master->RefCount(), masterCount);
  master->Release();
}

TEST(PELMWebDlgDocument, RebuildingReplacesTheToolbarsAndTheirDialogs) {
  DocumentHolder holder;
  ASSERT_EQ(holder.doc->SetToolbarDescription(Parse(kDescription)), S_OK);
  // This item is kept across the rebuild, to compare it with its successor of the same name.
  KORPtr<KORIWebToolbarItem> old = Walk(holder.doc, {"PELMARWebView_Toolbar", "Rendering"});
  ASSERT_TRUE(old);
  // The root element has a name here and is itself the outermost level, so it becomes
  // "Other_Toolbar".
  ASSERT_EQ(holder.doc->SetToolbarDescription(Parse("<T name=\"Other\"><I name=\"Rendering\"/></T>")), S_OK);
  EXPECT_FALSE(Walk(holder.doc, {"PELMARWebView_Toolbar"}));
  EXPECT_EQ(holder.doc->FindDescendant("PELMARWebView_Toolbar"), nullptr);
  KORPtr<KORIWebToolbarItem> fresh = Walk(holder.doc, {"Other_Toolbar", "Rendering"});
  ASSERT_TRUE(fresh);
  // Both trees have an item "Rendering", but each has its own box. The old item is still held, so
  // the two addresses can be compared reliably.
  EXPECT_NE(fresh->GetImpl(0), old->GetImpl(0));
  // An item kept from the old tree still shows its own (detached) box.
  EXPECT_STREQ(old->GetImpl(0)->IsA(), "KORDlgIconBox");
}

TEST(PELMWebDlgDocument, ViewersTheirDialogsAndTheStatusBar) {
  DocumentHolder holder;
  PELMWebDlgDocument* doc = holder.doc;
  // Adopt leaves each viewer with one reference, that of the test, which the counts below build
  // on.
  KORPtr<KORVizViewer> v3 = KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer());
  KORPtr<KORVizViewer> v2 = KORPtr<KORVizViewer>::Adopt(new KORViz2DViewer());
  EXPECT_EQ(doc->GetCurrentViewer(), nullptr);
  EXPECT_EQ(doc->GetCurrentViewerType(), PELMWebViewerNone);
  EXPECT_EQ(doc->GetMainCmdManager(), nullptr);

  ASSERT_EQ(doc->SetCurrentViewer(v3.Get()), S_OK);  // added on the way
  EXPECT_EQ(doc->GetCurrentViewerType(), PELMWebViewer3D);
  ASSERT_EQ(doc->AddViewer(v2.Get()), S_OK);
  // The same viewer cannot be added twice, and null is refused.
  EXPECT_EQ(doc->AddViewer(v2.Get()), E_FAIL);
  EXPECT_EQ(doc->AddViewer(nullptr), E_FAIL);
  ASSERT_EQ(doc->SetCurrentViewer(v2.Get()), S_OK);
  EXPECT_EQ(doc->GetCurrentViewer(), v2.Get());
  EXPECT_EQ(doc->GetCurrentViewerType(), PELMWebViewer2D);
  EXPECT_EQ(doc->GetViewerCount(), 2);
  // One reference belongs to the test and one to the document; being the current viewer adds no
  // further one.
  EXPECT_EQ(v2->RefCount(), 2u);

  // Each viewer has a dialog of its own, created as a child of the document.
  KORDialog* d3 = doc->GetDlgViewer(v3.Get());
  KORDialog* d2 = doc->GetDlgViewer(v2.Get());
  ASSERT_NE(d3, nullptr);
  ASSERT_NE(d2, nullptr);
  EXPECT_NE(d3, d2);
  EXPECT_EQ(d3->GetParent(), doc);
  EXPECT_EQ(doc->GetDlgViewer(nullptr), nullptr);

  doc->SetStatusBarText("Left wheel/Front axle", v2.Get());
  EXPECT_EQ(doc->GetStatusBarText(), "Left wheel/Front axle");
  EXPECT_EQ(doc->GetStatusBarViewer(), v2.Get());
  EXPECT_EQ(doc->GetStatusBarTextCount(), 1);

  // Removing the current viewer leaves none current; the remaining 3D viewer does not take its
  // place. The status bar forgets the viewer as well, and a second removal fails.
  ASSERT_EQ(doc->RemoveViewer(v2.Get()), S_OK);
  EXPECT_EQ(doc->RemoveViewer(v2.Get()), E_FAIL);
  EXPECT_EQ(doc->GetCurrentViewer(), nullptr);
  EXPECT_EQ(doc->GetCurrentViewerType(), PELMWebViewerNone);
  EXPECT_EQ(doc->GetStatusBarViewer(), nullptr);
  EXPECT_EQ(doc->GetDlgViewer(v2.Get()), nullptr);
  // The document has given back its reference, and the viewer lives on through the test's own.
  EXPECT_EQ(v2->RefCount(), 1u);
  EXPECT_EQ(doc->GetChildren().size(), 1u);  // only the 3D viewer's dialog is left
}

}  // namespace
