/*
 * Implements a two-state button. A click and a call from code both go through SetState, which
 * stores the state and then, if asked, sends the shared modify notification.
 */
#include "KORDlgCheckButton.h"

#include "KORDlgNotification.h"

KOR_IMPLEMENT_CLASS(KORDlgCheckButton, KORTypeOfClassImplementation, KORDialog, "KORNull")

KORDlgCheckButton::KORDlgCheckButton(KORDialog* parent, const KORString& name, int style)
    : KORDialog(parent, name, style) {
  TakeTitleFromResources();
}

KORNotification* KORDlgCheckButton::GetCheckModifyNotification() {
  return KORDlgNotification::Shared("KORDlgCheckModifyNotification");
}

void KORDlgCheckButton::SetState(int state, int notify) {
  if (state != KORDlgCheck && state != KORDlgUncheck) return;
  // Stored before the notification goes out, so a receiver that asks for the state sees the new
  // one. Setting the state it already has still notifies.
  _state = state;
  if (notify) Notify(GetCheckModifyNotification());
}

HRESULT KORDlgCheckButton::UserClick() {
  if (!IsEffectivelySensitive()) return E_FAIL;
  SetState(IsChecked() ? KORDlgUncheck : KORDlgCheck, 1);
  return S_OK;
}
