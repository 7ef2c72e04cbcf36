#include "KORDialog.h"

#include <algorithm>
#include <utility>

#include "KORMsgCatalog.h"

KOR_IMPLEMENT_CLASS(KORDialog, KORTypeOfClassImplementation, KORCommand, "KORNull")

namespace {

// The headless message loop: how deeply dialog notifications are being sent,
// and the dialogs whose destruction waits for the outermost one to end (one
// reference held on each).
int sendDepth = 0;

std::vector<KORDialog*>& PendingDestructions() {
  static std::vector<KORDialog*>* const pending = new std::vector<KORDialog*>();
  return *pending;
}

void EraseFrom(std::vector<KORDialog*>& dialogs, const KORDialog* dialog) {
  dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), dialog), dialogs.end());
}

}  // namespace

KORDialog::KORDialog(KORDialog* parent, const KORString& name, int style)
    : KORCommand(parent, name), _parent(parent), _style(style) {
  // The reference this object is made with becomes its parent's.
  if (_parent) _parent->_children.push_back(this);
}

KORDialog::~KORDialog() {
  std::vector<KORDialog*> children = std::move(_children);
  _attachments.clear();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    KORDialog* child = *it;
    // A child waiting in the pending list keeps that list's reference and
    // goes at the flush; it must not give back this parent's reference again.
    child->_parent = nullptr;
    child->_heldByToolkit = false;
    child->Release();
  }
}

KORDialog* KORDialog::FindDescendant(const KORString& name) const {
  for (KORDialog* child : _children) {
    if (child->GetName() == name) return child;
    if (KORDialog* found = child->FindDescendant(name)) return found;
  }
  return nullptr;
}

void KORDialog::SetVisibility(int visibility) {
  if (visibility == KORDlgShow || visibility == KORDlgHide) _visibility = visibility;
}

void KORDialog::SetSensitivity(int sensitivity) {
  if (sensitivity == KORDlgEnable || sensitivity == KORDlgDisable) _sensitivity = sensitivity;
}

bool KORDialog::IsEffectivelySensitive() const {
  for (const KORDialog* d = this; d != nullptr; d = d->_parent) {
    if (d->_sensitivity != KORDlgEnable) return false;
  }
  return true;
}

void KORDialog::SetGridConstraints(int row, int column, int columnSpan, int rowSpan, int constraint) {
  _grid = KORDlgGridConstraints{row, column, columnSpan, rowSpan, constraint};
}

namespace {
void SetMember(std::vector<int>& set, int value, int member) {
  set.erase(std::remove(set.begin(), set.end(), value), set.end());
  if (member) set.push_back(value);
}
}  // namespace

void KORDialog::SetGridRowResizable(int row, int resizable) { SetMember(_resizableRows, row, resizable); }

void KORDialog::SetGridColumnResizable(int column, int resizable) { SetMember(_resizableColumns, column, resizable); }

bool KORDialog::IsGridRowResizable(int row) const {
  return std::find(_resizableRows.begin(), _resizableRows.end(), row) != _resizableRows.end();
}

bool KORDialog::IsGridColumnResizable(int column) const {
  return std::find(_resizableColumns.begin(), _resizableColumns.end(), column) != _resizableColumns.end();
}

void KORDialog::SetRectDimensions(int x, int y, int width, int height) { _rect = KORDlgRect{x, y, width, height}; }

void KORDialog::SetHorizontalAttachment(int tab, int mode, std::vector<KORDialog*> children) {
  SetAttachment(KORDlgHorizontal, tab, mode, std::move(children));
}

void KORDialog::SetVerticalAttachment(int tab, int mode, std::vector<KORDialog*> children) {
  SetAttachment(KORDlgVertical, tab, mode, std::move(children));
}

void KORDialog::SetAttachment(int orientation, int tab, int mode, std::vector<KORDialog*> children) {
  // Only children of this dialog can be attached to it.
  std::erase_if(children, [this](KORDialog* c) { return c == nullptr || c->_parent != this; });
  _attachments.push_back(KORDlgAttachment{orientation, tab, mode, std::move(children)});
}

KORString KORDialog::GetResourceFilename(int) const { return KORString(); }

bool KORDialog::FindResourceText(const KORString& key, KORUnicodeString& text) const {
  // A resource chain is a few classes deep; the bound only guards against a
  // class whose chain never ends.
  constexpr int kMaxChainLength = 64;
  for (const KORDialog* d = this; d != nullptr; d = d->_parent) {
    for (int index = 0; index < kMaxChainLength; ++index) {
      const KORString catalogName = d->GetResourceFilename(index);
      if (catalogName == "") break;
      KORMsgCatalog catalog;
      if (catalog.LoadMsgCatalog(catalogName.CastToCharPtr()) && catalog.HasKey(key.CastToCharPtr())) {
        text = catalog.GetCatalogMsg(key.CastToCharPtr());
        return true;
      }
    }
  }
  text = KORUnicodeString();
  return false;
}

void KORDialog::TakeTitleFromResources() {
  KORUnicodeString text;
  if (_parent && _parent->FindResourceText(GetName(), text)) SetTitle(text);
}

void KORDialog::RequestDelayedDestruction() {
  if (_destructionRequested) return;
  _destructionRequested = true;
  AddRef();  // the pending list's
  PendingDestructions().push_back(this);
  if (sendDepth == 0) FlushDelayedDestructions();
}

void KORDialog::FlushDelayedDestructions() {
  // A destructor may request more destructions: they join this flush.
  std::vector<KORDialog*>& pending = PendingDestructions();
  while (!pending.empty()) {
    KORDialog* dialog = pending.front();
    pending.erase(pending.begin());
    dialog->GiveBackToolkitReference();
    dialog->Release();
  }
}

int KORDialog::CountPendingDestructions() { return static_cast<int>(PendingDestructions().size()); }

void KORDialog::GiveBackToolkitReference() {
  if (!_heldByToolkit) return;
  _heldByToolkit = false;
  if (_parent) {
    EraseFrom(_parent->_children, this);
    for (KORDlgAttachment& attachment : _parent->_attachments) EraseFrom(attachment.children, this);
    _parent = nullptr;
  }
  Release();
}

void KORDialog::Notify(KORNotification* notification) {
  struct Depth {
    Depth() { ++sendDepth; }
    ~Depth() {
      if (--sendDepth == 0) FlushDelayedDestructions();
    }
  } depth;
  SendNotification(notification);
}
