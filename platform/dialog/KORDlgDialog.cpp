/*
 * Implements a dialog window that starts hidden and reports two kinds of closing, each by its own
 * shared notification. Both are refused while the dialog or one of its parents is insensitive.
 */
#include "KORDlgDialog.h"

#include "KORDlgNotification.h"

KOR_IMPLEMENT_CLASS(KORDlgDialog, KORTypeOfClassImplementation, KORDialog, "KORNull")

KORDlgDialog::KORDlgDialog(KORDialog* parent, const KORString& name, int style) : KORDialog(parent, name, style) {
  SetVisibility(KORDlgHide);
}

KORNotification* KORDlgDialog::GetWindowCloseNotification() {
  return KORDlgNotification::Shared("KORDlgWindowCloseNotification");
}

KORNotification* KORDlgDialog::GetDialogCloseNotification() {
  return KORDlgNotification::Shared("KORDlgDialogCloseNotification");
}

// Only notifies: hiding or destroying the dialog is left to whoever receives the notification.
HRESULT KORDlgDialog::UserCloseWindow() {
  if (!IsEffectivelySensitive()) return E_FAIL;
  Notify(GetWindowCloseNotification());
  return S_OK;
}

HRESULT KORDlgDialog::UserClose() {
  if (!IsEffectivelySensitive()) return E_FAIL;
  Notify(GetDialogCloseNotification());
  return S_OK;
}
