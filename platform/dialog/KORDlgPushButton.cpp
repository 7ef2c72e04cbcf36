/*
 * Turns a user's press into the shared activate notification. The button stores no pressed state,
 * and an insensitive one returns E_FAIL without notifying anyone.
 */
#include "KORDlgPushButton.h"

#include "KORDlgNotification.h"

KOR_IMPLEMENT_CLASS(KORDlgPushButton, KORTypeOfClassImplementation, KORDialog, "KORNull")

KORDlgPushButton::KORDlgPushButton(KORDialog* parent, const KORString& name, int style)
    : KORDialog(parent, name, style) {}

KORNotification* KORDlgPushButton::GetPushButtonActivateNotification() {
  return KORDlgNotification::Shared("KORDlgPushButtonActivateNotification");
}

HRESULT KORDlgPushButton::UserPress() {
  if (!IsEffectivelySensitive()) return E_FAIL;
  Notify(GetPushButtonActivateNotification());
  return S_OK;
}
