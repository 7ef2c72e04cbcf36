/*
 * Keeps the main document's state without drawing anything: a table of viewers with one dialog
 * each, the current viewer and its type, the last status text, and a tree of toolbar items. A
 * viewer enters the table through AddViewer, directly or by way of SetCurrentViewer, and
 * RemoveViewer takes back all that refers to it. SetToolbarDescription drops the old toolbars and
 * has BuildItems walk the XML to make dialogs and items side by side. The tree hangs from a master
 * item that stands for the document itself.
 */
#include "PELMWebDlgDocument.h"

#include <algorithm>
#include <string>

#include "KORDlgContainer.h"
#include "KORDlgIconBox.h"
#include "KORIWebToolbarItem.h"
#include "KORLightXmlElementItf.h"
#include "KORViz2DViewer.h"
#include "KORViz3DViewer.h"
#include "KORVizViewer.h"
#include "PELMWebToolbarItem.h"

KOR_IMPLEMENT_CLASS(PELMWebDlgDocument, KORTypeOfClassImplementation, KORDlgDocument, "KORNull")

namespace {

const char kToolbarSuffix[] = "_Toolbar";

// Searches depth first and stops at the first hit. The element's own name does not count, and
// unnamed wrappers are looked through.
bool HasNamedDescendant(const KORLightXmlElementItf& element) {
  KORLightXmlPosition position = element.GetChildren();
  while (const KORLightXmlElementItf* child = element.GetChild(position)) {
    if (!child->GetAttributeValue("name").IsEmpty() || HasNamedDescendant(*child)) return true;
  }
  return false;
}

// These two become icon boxes even though they have named children, which would otherwise make
// them containers in BuildItems.
bool IsIconBoxName(const KORUnicodeString& name) { return name == "Rendering" || name == "PredefinedViews"; }

}  // namespace

// The master item gets the document without a reference (false): the document holds the master, so
// a counted pointer back would keep both alive for ever.
PELMWebDlgDocument::PELMWebDlgDocument(KORDialog* parent, const KORString& name, int style)
    : KORDlgDocument(parent, name, style), _masterItem(PELMWebToolbarItem::Make(KORString(), this, false)) {}

PELMWebDlgDocument::~PELMWebDlgDocument() {
  // The items let go of their dialogs first; the dialogs themselves go with
  // the document, as its children.
  _masterItem->Clear();
  // Somebody else may still hold the master after this Release. Clear has already nulled its
  // dialog pointer, so it does not point at a destroyed document.
  _masterItem->Release();
  _masterItem = nullptr;
  _viewers.clear();
}

HRESULT PELMWebDlgDocument::QueryInterface(const KORIID& iid, void** out) {
  if (out != nullptr && iid == KORIWebToolbarItem::ClassId() && _masterItem != nullptr) {
    // The caller receives the master item, a separate object from the document, with a reference
    // of its own to release.
    _masterItem->AddRef();
    *out = static_cast<KORIWebToolbarItem*>(_masterItem);
    return S_OK;
  }
  return KORDlgDocument::QueryInterface(iid, out);
}

KORVizViewer* PELMWebDlgDocument::GetCurrentViewer() { return _currentViewer; }

PELMWebViewerType PELMWebDlgDocument::GetCurrentViewerType() { return _currentType; }

// Gives null for a null viewer as well as for one not in the table, so AddViewer and
// SetCurrentViewer use it as their test for membership.
KORDialog* PELMWebDlgDocument::GetDlgViewer(KORVizViewer* viewer) {
  for (const ViewerEntry& entry : _viewers)
    if (viewer != nullptr && entry.viewer.Get() == viewer) return entry.dialog;
  return nullptr;
}

PELMWebCmdManager* PELMWebDlgDocument::GetMainCmdManager() { return _mainCmdManager; }

void PELMWebDlgDocument::SetStatusBarText(const KORUnicodeString& text, KORVizViewer* viewer) {
  _statusText = text;
  _statusViewer = viewer;
  ++_statusCount;
}

HRESULT PELMWebDlgDocument::AddViewer(KORVizViewer* viewer) {
  if (viewer == nullptr || GetDlgViewer(viewer) != nullptr) return E_FAIL;
  // The number only goes up, so a viewer added after a removal does not reuse an earlier dialog
  // name.
  const std::string name = "PELMWebViewer" + std::to_string(_nextViewerNumber++);
  auto* dialog = new KORDialog(this, KORString(name));  // the document holds it
  _viewers.push_back(ViewerEntry{KORPtr<KORVizViewer>::Share(viewer), dialog});
  return S_OK;
}

HRESULT PELMWebDlgDocument::RemoveViewer(KORVizViewer* viewer) {
  auto it = std::find_if(_viewers.begin(), _viewers.end(),
                         [viewer](const ViewerEntry& e) { return viewer != nullptr && e.viewer.Get() == viewer; });
  if (it == _viewers.end()) return E_FAIL;
  // The current and status pointers are forgotten before the entry is erased, because erasing
  // drops the table's reference on the viewer.
  if (_currentViewer == viewer) {
    _currentViewer = nullptr;
    _currentType = PELMWebViewerNone;
  }
  if (_statusViewer == viewer) _statusViewer = nullptr;
  // Copied out first, since erase invalidates the iterator.
  KORDialog* dialog = it->dialog;
  _viewers.erase(it);
  dialog->RequestDelayedDestruction();
  return S_OK;
}

HRESULT PELMWebDlgDocument::SetCurrentViewer(KORVizViewer* viewer, PELMWebViewerType type) {
  // Null only deselects: the type argument is ignored and the viewers stay in the table.
  if (viewer == nullptr) {
    _currentViewer = nullptr;
    _currentType = PELMWebViewerNone;
    return S_OK;
  }
  if (GetDlgViewer(viewer) == nullptr && FAILED(AddViewer(viewer))) return E_FAIL;
  _currentViewer = viewer;
  _currentType = type;
  return S_OK;
}

HRESULT PELMWebDlgDocument::SetCurrentViewer(KORVizViewer* viewer) {
  // The type follows from the viewer's class. A viewer of neither kind still becomes current, with
  // PELMWebViewerNone.
  PELMWebViewerType type = PELMWebViewerNone;
  if (viewer && viewer->IsAKindOf(KORViz3DViewer::ClassName()))
    type = PELMWebViewer3D;
  else if (viewer && viewer->IsAKindOf(KORViz2DViewer::ClassName()))
    type = PELMWebViewer2D;
  return SetCurrentViewer(viewer, type);
}

KORVizViewer* PELMWebDlgDocument::GetViewer(int position) const {
  // Positions start at 1: with two viewers, 1 and 2 are valid while 0 and 3 give null.
  if (position < 1 || position > GetViewerCount()) return nullptr;
  return _viewers[static_cast<std::size_t>(position - 1)].viewer.Get();
}

KORIWebToolbarItem* PELMWebDlgDocument::GetMasterToolbarItem() const { return _masterItem; }

void PELMWebDlgDocument::ClearToolbars() {
  // The dialogs are gathered before the master is released, as that may destroy the items they are
  // read from. Only the top-level ones are listed; nested dialogs belong to these.
  std::vector<KORDialog*> toolbars;
  for (const KORPtr<PELMWebToolbarItem>& toolbar : _masterItem->GetSubItems())
    if (toolbar->GetDialog()) toolbars.push_back(toolbar->GetDialog());
  // A fresh master: whoever still holds the old one keeps a tree that no
  // longer belongs to the document.
  _masterItem->Release();
  _masterItem = PELMWebToolbarItem::Make(KORString(), this, false);
  for (KORDialog* toolbar : toolbars) toolbar->RequestDelayedDestruction();
}

HRESULT PELMWebDlgDocument::SetToolbarDescription(const KORLightXmlElementItf& description) {
  ClearToolbars();
  BuildItems(description, _masterItem, 0);
  return S_OK;
}

// Makes an item for each named element and recurses. An unnamed element makes none and hands its
// father and level on unchanged. For Toolbars > PELMARWebView > Rendering > Shading, the unnamed
// root leaves level 0, PELMARWebView becomes the container "PELMARWebView_Toolbar", Rendering at
// level 1 an icon box, and Shading at level 2 a line in that box.
void PELMWebDlgDocument::BuildItems(const KORLightXmlElementItf& element, PELMWebToolbarItem* father, int level) {
  const KORUnicodeString name = element.GetAttributeValue("name");
  PELMWebToolbarItem* parentForChildren = father;
  int childLevel = level;
  if (!name.IsEmpty()) {
    KORDialog* fatherDialog = father->GetDialog();
    auto* fatherBox = level > 0 ? dynamic_cast<KORDlgIconBox*>(fatherDialog) : nullptr;
    KORPtr<PELMWebToolbarItem> item;
    if (fatherBox != nullptr) {
      // An icon of its father's box.
      fatherBox->SetLine(KORString(name));
      // An icon has no dialog of its own: its item points at the box and takes one more reference
      // on it.
      item = KORPtr<PELMWebToolbarItem>::Adopt(PELMWebToolbarItem::Make(KORString(name), fatherBox, true));
    } else {
      const KORUnicodeString itemName = level == 0 ? name + kToolbarSuffix : name;
      KORDialog* dialog = nullptr;  // belongs to its parent dialog
      // Below the top level, an element with no named descendant becomes a box too. At level 0 it
      // is a container in either case.
      if (level > 0 && (IsIconBoxName(name) || !HasNamedDescendant(element)))
        dialog = new KORDlgIconBox(fatherDialog, KORString(itemName));
      else
        dialog = new KORDlgContainer(fatherDialog, KORString(itemName));
      item = KORPtr<PELMWebToolbarItem>::Adopt(PELMWebToolbarItem::Make(KORString(itemName), dialog, true));
    }
    father->AddSubItem(item.Get());
    parentForChildren = item.Get();  // the father holds it
    childLevel = level + 1;
  }
  KORLightXmlPosition position = element.GetChildren();
  while (const KORLightXmlElementItf* child = element.GetChild(position))
    BuildItems(*child, parentForChildren, childLevel);
}
