/*
 * Implements a list of lines with at most one selected, where -1 stands for no selection.
 * UserSelect checks sensitivity and range, then shares SetSelect with calls from code.
 */
#include "KORDlgCombo.h"

#include "KORDlgNotification.h"

KOR_IMPLEMENT_CLASS(KORDlgCombo, KORTypeOfClassImplementation, KORDialog, "KORNull")

KORDlgCombo::KORDlgCombo(KORDialog* parent, const KORString& name, int style) : KORDialog(parent, name, style) {}

KORNotification* KORDlgCombo::GetComboSelectNotification() {
  return KORDlgNotification::Shared("KORDlgComboSelectNotification");
}

// The selection goes with the lines, since its index would point at nothing. No notification is
// sent.
void KORDlgCombo::ClearLine() {
  _lines.clear();
  _selected = -1;
}

KORUnicodeString KORDlgCombo::GetLine(int index) const {
  return index >= 0 && index < GetLineCount() ? _lines[index] : KORUnicodeString();
}

void KORDlgCombo::SetSelect(int index, int notify) {
  // -1 is accepted here to clear the selection, while UserSelect refuses it.
  if (index < -1 || index >= GetLineCount()) return;
  _selected = index;
  if (notify) Notify(GetComboSelectNotification());
}

HRESULT KORDlgCombo::UserSelect(int index) {
  if (!IsEffectivelySensitive() || index < 0 || index >= GetLineCount()) return E_FAIL;
  SetSelect(index, 1);
  return S_OK;
}
