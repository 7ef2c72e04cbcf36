/*
 * Implements a node of the toolbar tree: it owns references on its sub-items and, if asked to, on
 * its dialog, and Clear gives them all up.
 */
#include "PELMWebToolbarItem.h"

KOR_IMPLEMENT_CLASS(PELMWebToolbarItem, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")

PELMWebToolbarItem* PELMWebToolbarItem::Make(const KORString& name, KORDialog* dialog, bool holdDialog) {
  return new PELMWebToolbarItem(name, dialog, holdDialog);
}

PELMWebToolbarItem::PELMWebToolbarItem(const KORString& name, KORDialog* dialog, bool holdDialog)
    : _name(name), _dialog(dialog), _holdsDialog(holdDialog && dialog != nullptr) {
  if (_holdsDialog) _dialog->AddRef();
}

PELMWebToolbarItem::~PELMWebToolbarItem() { Clear(); }

void PELMWebToolbarItem::Clear() {
  // The list is moved out first, so code that runs while sub-items are destroyed finds this item
  // already empty. They go before the dialog does.
  std::vector<KORPtr<PELMWebToolbarItem>> subItems = std::move(_subItems);
  _subItems.clear();
  subItems.clear();
  if (_holdsDialog && _dialog) _dialog->Release();
  // With pointer and flag reset, a second Clear, such as the destructor's, releases nothing twice.
  _dialog = nullptr;
  _holdsDialog = false;
}

HRESULT PELMWebToolbarItem::QueryInterface(const KORIID& iid, void** out) {
  return KORQueryDirect<KORIWebToolbarItem>(this, iid, out);
}

KORBaseUnknown* PELMWebToolbarItem::GetImpl(int) const { return _dialog; }

HRESULT PELMWebToolbarItem::GetSubItem(const KORString& name, KORIWebToolbarItem*& item) {
  item = nullptr;
  // Searches direct sub-items only; the first with the name wins, and the caller gets a reference.
  for (const KORPtr<PELMWebToolbarItem>& sub : _subItems) {
    if (sub->GetItemName() == name) {
      PELMWebToolbarItem* found = nullptr;
      KORPtr<PELMWebToolbarItem>(sub).Detach(&found);
      item = found;
      return S_OK;
    }
  }
  return E_FAIL;
}

void PELMWebToolbarItem::AddSubItem(PELMWebToolbarItem* item) {
  if (item) _subItems.push_back(KORPtr<PELMWebToolbarItem>::Share(item));
}
