// PELMWebToolbarItem: one node of the main document's toolbar tree, answering
// KORIWebToolbarItem. GetImpl gives the item's dialog object instead of the
// item: a toolbar's container dialog, an icon box, or, for the master item,
// the document. It holds one reference on each sub-item and on its dialog
// (none on the master's document, which holds the master). Not thread-safe.
#pragma once

#include <vector>

#include "KORDialog.h"
#include "KORIWebToolbarItem.h"
#include "KORPtr.h"
#include "KORString.h"

class PELMWebToolbarItem final : public KORIWebToolbarItem {
  KOR_DECLARE_CLASS(PELMWebToolbarItem)
 public:
  // An item with one reference for the caller. `dialog` may be null; with
  // `holdDialog` the item takes a reference on it.
  static PELMWebToolbarItem* Make(const KORString& name, KORDialog* dialog, bool holdDialog);

  HRESULT QueryInterface(const KORIID& iid, void** out) override;
  using KORBaseUnknown::QueryInterface;
  KORBaseUnknown* GetImpl(int reserved = 0) const override;

  HRESULT GetSubItem(const KORString& name, KORIWebToolbarItem*& item) override;

  const KORString& GetItemName() const { return _name; }
  KORDialog* GetDialog() const { return _dialog; }
  // Appends `item` (takes a reference).
  void AddSubItem(PELMWebToolbarItem* item);
  const std::vector<KORPtr<PELMWebToolbarItem>>& GetSubItems() const { return _subItems; }
  // Forgets the dialog and the sub-items (the tree is being taken down).
  void Clear();

 private:
  PELMWebToolbarItem(const KORString& name, KORDialog* dialog, bool holdDialog);
  ~PELMWebToolbarItem() override;

  KORString _name;
  KORDialog* _dialog;
  bool _holdsDialog;
  std::vector<KORPtr<PELMWebToolbarItem>> _subItems;
};
