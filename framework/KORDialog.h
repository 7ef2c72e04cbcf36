// KORDialog: a node of the dialog toolkit's widget tree. Dialogs are commands:
// a dialog's parent is its father in the command tree, and the commands that
// subscribe with AddAnalyseNotificationCB receive the notifications it sends.
// The toolkit is headless: a dialog keeps its state (title, visibility,
// sensitivity, layout) where tests can read it, and draws nothing.
//
// Ownership. Dialog objects belong to the toolkit. A dialog is made with one
// reference, and that reference is the toolkit's: a child's belongs to its
// parent, which releases its children (the last made first) when it goes; a
// dialog made without a parent keeps it until RequestDelayedDestruction. The
// code that makes a dialog keeps a borrowed pointer and never releases it.
// RequestDelayedDestruction gives the toolkit's reference back: at once, or,
// when the request comes while a dialog notification is being sent (the
// headless stand-in of the message loop), once the outermost sending ends. A
// second request, or a request on a child whose parent went meanwhile, frees
// nothing twice. Not thread-safe: the user-interface thread only.
#pragma once

#include <optional>
#include <vector>

#include "KORCommand.h"
#include "KORString.h"
#include "KORUnicodeString.h"

class KORDialog;

// Visibility and sensitivity values.
inline constexpr int KORDlgShow = 2;
inline constexpr int KORDlgHide = 4;
inline constexpr int KORDlgEnable = 8;
inline constexpr int KORDlgDisable = 16;

// Attachment orientations (KORDlgAttachment::orientation).
inline constexpr int KORDlgHorizontal = 1;
inline constexpr int KORDlgVertical = 2;

// The cell of a dialog in its parent's grid. `constraint` is the toolkit's
// constraint value, kept as given.
struct KORDlgGridConstraints {
  int row = 0;
  int column = 0;
  int columnSpan = 1;
  int rowSpan = 1;
  int constraint = 0;
  bool operator==(const KORDlgGridConstraints&) const = default;
};

// A rectangle as SetRectDimensions takes it.
struct KORDlgRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const KORDlgRect&) const = default;
};

// One attachment of a tab layout: `children` (in order) attached along tab
// `tab` of the given orientation, with the toolkit's attachment `mode`.
struct KORDlgAttachment {
  int orientation = KORDlgHorizontal;
  int tab = 0;
  int mode = 0;
  std::vector<KORDialog*> children;
};

class KOR_EXPORT KORDialog : public KORCommand {
  KOR_DECLARE_CLASS(KORDialog)
 public:
  // A dialog named `name` under `parent` (null: a top-level dialog), with the
  // toolkit's style flags `style`. See the header comment for who owns it.
  KORDialog(KORDialog* parent, const KORString& name, int style = 0);

  KORDialog* GetParent() const { return _parent; }
  // The children, in creation order (borrowed).
  const std::vector<KORDialog*>& GetChildren() const { return _children; }
  // The first dialog named `name` below this one, depth first in creation
  // order; null when there is none.
  KORDialog* FindDescendant(const KORString& name) const;
  int GetStyle() const { return _style; }

  // KORDlgShow or KORDlgHide; other values are ignored.
  void SetVisibility(int visibility);
  int GetVisibility() const { return _visibility; }
  // KORDlgEnable or KORDlgDisable; other values are ignored.
  void SetSensitivity(int sensitivity);
  int GetSensitivity() const { return _sensitivity; }
  // True when this dialog and all its ancestors are sensitive: what the user
  // can act on.
  bool IsEffectivelySensitive() const;

  void SetTitle(const KORUnicodeString& title) { _title = title; }
  const KORUnicodeString& GetTitle() const { return _title; }

  // Layout: the cell in the parent's grid, resizable rows and columns of this
  // dialog's own grid, the rectangle, and tab attachments.
  void SetGridConstraints(int row, int column, int columnSpan, int rowSpan, int constraint);
  const std::optional<KORDlgGridConstraints>& GetGridConstraints() const { return _grid; }
  void SetGridRowResizable(int row, int resizable = 1);
  void SetGridColumnResizable(int column, int resizable = 1);
  bool IsGridRowResizable(int row) const;
  bool IsGridColumnResizable(int column) const;
  void SetRectDimensions(int x, int y, int width, int height);
  const std::optional<KORDlgRect>& GetRectDimensions() const { return _rect; }
  // Records an attachment of `children` (children of this dialog) along a tab.
  void SetHorizontalAttachment(int tab, int mode, std::vector<KORDialog*> children);
  void SetVerticalAttachment(int tab, int mode, std::vector<KORDialog*> children);
  void ClearAttachments() { _attachments.clear(); }
  const std::vector<KORDlgAttachment>& GetAttachments() const { return _attachments; }

  // The message catalog of entry `index` of this class's resource chain, the
  // empty string past its end. A derived class answers index 0 with its own
  // catalog and hands higher indexes to its base, lowered by one; the
  // toolkit's classes have none.
  virtual KORString GetResourceFilename(int index) const;

  // The text of the widget named `key` in the resource catalogs of this
  // dialog or its nearest ancestor that has the key: the ancestors from this
  // one upwards, each through its resource chain (GetResourceFilename from
  // index 0). Empty, and false, when none has it.
  bool FindResourceText(const KORString& key, KORUnicodeString& text) const;

  // Gives the toolkit's reference back (see the header comment). Calls after
  // the first do nothing.
  void RequestDelayedDestruction();
  bool IsDestructionRequested() const { return _destructionRequested; }
  // Carries out the destructions requested while notifications were sent.
  // The toolkit calls it when the outermost sending ends; a host may call it
  // too.
  static void FlushDelayedDestructions();
  // The number of requested destructions not carried out yet.
  static int CountPendingDestructions();

 protected:
  ~KORDialog() override;

  // Sets the title to this dialog's text in its parents' resource catalogs
  // (FindResourceText from the parent, keyed by this dialog's name), as the
  // toolkit does for its labels and check buttons when they are made; the
  // title stays as it is when no catalog has the name.
  void TakeTitleFromResources();

  // Sends `notification` to the subscribers, as the widgets do for their
  // user's actions: destructions requested meanwhile wait until the outermost
  // sending ends.
  void Notify(KORNotification* notification);

 private:
  void GiveBackToolkitReference();
  void SetAttachment(int orientation, int tab, int mode, std::vector<KORDialog*> children);

  KORDialog* _parent = nullptr;
  std::vector<KORDialog*> _children;  // one reference held on each
  int _style;
  int _visibility = KORDlgShow;
  int _sensitivity = KORDlgEnable;
  KORUnicodeString _title;
  std::optional<KORDlgGridConstraints> _grid;
  std::vector<int> _resizableRows;
  std::vector<int> _resizableColumns;
  std::optional<KORDlgRect> _rect;
  std::vector<KORDlgAttachment> _attachments;
  bool _heldByToolkit = true;  // the reference the dialog was made with is still the toolkit's
  bool _destructionRequested = false;
};
