// PELMWebDlgDocument: the host's main document, the dialog of the viewer
// application's main window. It keeps the viewers (one reference each, with
// a viewer dialog of the document for each), the current viewer and its
// type, the main command manager (not owned), the status bar text, and the
// toolbar tree.
//
// Toolbars. QueryInterface for KORIWebToolbarItem gives the master toolbar
// item. Its tree is built from a toolbar description (SetToolbarDescription):
// every element with a non-empty "name" attribute is an item, nested as in
// the description; an element without a name adds no level (its children
// belong to the nearest named ancestor). The items right under the master
// (the toolbars) are named after their element with "_Toolbar" appended;
// deeper items keep their element's name. An item's dialog object
// (GetImpl(0)):
//   - master item: the document;
//   - toolbar: a container (KORDlgContainer) of the document named like the
//     item;
//   - an item named "Rendering" or "PredefinedViews", or any item without
//     named items below it: an icon box (KORDlgIconBox) named like the item,
//     under the dialog of its father item. The names of its named children
//     are the box's icon lines, and those children's items show the same box;
//   - any other item (a group of items): a container (KORDlgContainer).
//
// Ownership as for every dialog (KORDialog.h): made without a parent, the
// document keeps its reference until RequestDelayedDestruction. Not
// thread-safe.
#pragma once

#include <vector>

#include "KORDlgDocument.h"
#include "KORPtr.h"
#include "KORUnicodeString.h"
#include "PELMWebViewerType.h"

class KORIWebToolbarItem;
class KORLightXmlElementItf;
class KORVizViewer;
class PELMWebCmdManager;
class PELMWebToolbarItem;

class KOR_EXPORT PELMWebDlgDocument : public KORDlgDocument {
  KOR_DECLARE_CLASS(PELMWebDlgDocument)
 public:
  // A document with no viewer, no command manager, an empty status bar and
  // a master toolbar item without toolbars.
  explicit PELMWebDlgDocument(KORDialog* parent = nullptr, const KORString& name = "PELMWebDlgDocument", int style = 0);

  // Answers KORIWebToolbarItem with the master toolbar item (one reference
  // for the caller); other interfaces as every dialog document.
  HRESULT QueryInterface(const KORIID& iid, void** out) override;
  using KORDlgDocument::QueryInterface;

  // The current viewer (borrowed) and its type; null and PELMWebViewerNone
  // when there is none.
  KORVizViewer* GetCurrentViewer();
  PELMWebViewerType GetCurrentViewerType();
  // The dialog of `viewer` (borrowed); null for a viewer of another document.
  KORDialog* GetDlgViewer(KORVizViewer* viewer);
  // The main command manager (borrowed); null when the host set none.
  PELMWebCmdManager* GetMainCmdManager();
  // Shows `text` in the status bar; `viewer` is the viewer it is about.
  void SetStatusBarText(const KORUnicodeString& text, KORVizViewer* viewer);
  const KORUnicodeString& GetStatusBarText() const { return _statusText; }
  KORVizViewer* GetStatusBarViewer() const { return _statusViewer; }
  // The number of SetStatusBarText calls so far.
  int GetStatusBarTextCount() const { return _statusCount; }

  // --- For the host -------------------------------------------------------
  // Adds `viewer` (takes a reference) with a new viewer dialog of the
  // document. E_FAIL for null or a viewer already there.
  HRESULT AddViewer(KORVizViewer* viewer);
  // Removes `viewer` (its dialog goes, and it stops being current). E_FAIL
  // when it is not there.
  HRESULT RemoveViewer(KORVizViewer* viewer);
  // Makes `viewer` current with `type`, adding it first when needed; a null
  // viewer makes none current (and the type PELMWebViewerNone).
  HRESULT SetCurrentViewer(KORVizViewer* viewer, PELMWebViewerType type);
  // The same, with the type found from the viewer's class.
  HRESULT SetCurrentViewer(KORVizViewer* viewer);
  int GetViewerCount() const { return static_cast<int>(_viewers.size()); }
  // The viewer at `position` (from 1), borrowed; null out of range.
  KORVizViewer* GetViewer(int position) const;
  // Not owned: the host keeps the manager alive while it is set.
  void SetMainCmdManager(PELMWebCmdManager* manager) { _mainCmdManager = manager; }
  // Rebuilds the toolbar tree from `description` (see the header comment);
  // the toolbars built before, and their dialogs, go. S_OK.
  HRESULT SetToolbarDescription(const KORLightXmlElementItf& description);
  // The master toolbar item, borrowed.
  KORIWebToolbarItem* GetMasterToolbarItem() const;

 protected:
  ~PELMWebDlgDocument() override;

 private:
  struct ViewerEntry {
    KORPtr<KORVizViewer> viewer;
    KORDialog* dialog;  // a child of the document
  };

  void ClearToolbars();
  void BuildItems(const KORLightXmlElementItf& element, PELMWebToolbarItem* father, int level);

  std::vector<ViewerEntry> _viewers;
  KORVizViewer* _currentViewer = nullptr;
  PELMWebViewerType _currentType = PELMWebViewerNone;
  PELMWebCmdManager* _mainCmdManager = nullptr;
  KORUnicodeString _statusText;
  KORVizViewer* _statusViewer = nullptr;
  int _statusCount = 0;
  PELMWebToolbarItem* _masterItem = nullptr;  // one reference held
  int _nextViewerNumber = 1;
};
