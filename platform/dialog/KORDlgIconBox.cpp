/*
 * Keeps a list of lines and one selected icon string, and announces a selection through a single
 * shared notification. UserSelect goes through the same SetSelect as program code, but fails when
 * the box is insensitive.
 */
#include "KORDlgIconBox.h"

#include <algorithm>

#include "KORDlgNotification.h"

KOR_IMPLEMENT_CLASS(KORDlgIconBox, KORTypeOfClassImplementation, KORDialog, "KORNull")

KORDlgIconBox::KORDlgIconBox(KORDialog* parent, const KORString& name, int style) : KORDialog(parent, name, style) {}

KORNotification* KORDlgIconBox::GetIconBoxSelectNotification() {
  return KORDlgNotification::Shared("KORDlgIconBoxSelectNotification");
}

void KORDlgIconBox::ClearLine() {
  _lines.clear();
  _selected = KORString();
}

void KORDlgIconBox::SetSelect(const KORString& icon, int notify) {
  _selected = icon;
  if (notify) Notify(GetIconBoxSelectNotification());
}

// The selection is held by value, not position: an icon absent from _lines gives -1, and of
// duplicates the first is found.
int KORDlgIconBox::GetSelectIndex() const {
  if (_selected.IsEmpty()) return -1;
  auto it = std::find(_lines.begin(), _lines.end(), _selected);
  return it == _lines.end() ? -1 : static_cast<int>(it - _lines.begin());
}

HRESULT KORDlgIconBox::UserSelect(const KORString& icon) {
  if (!IsEffectivelySensitive()) return E_FAIL;
  SetSelect(icon, 1);
  return S_OK;
}
