// KORDlgDialog: a top-level dialog window. It starts hidden (SetVisibility
// shows it) and tells its subscribers when the user closes it, either by the
// window's close box or by the dialog's own close button. Ownership as for
// every dialog (KORDialog.h); not thread-safe.
#pragma once

#include "KORDialog.h"

class KOR_EXPORT KORDlgDialog : public KORDialog {
  KOR_DECLARE_CLASS(KORDlgDialog)
 public:
  KORDlgDialog(KORDialog* parent, const KORString& name, int style = 0);

  // Sent when the user closes the window by its close box.
  static KORNotification* GetWindowCloseNotification();
  // Sent when the user presses the dialog's close button.
  static KORNotification* GetDialogCloseNotification();

  // The user closes the window: sends the matching notification only (what
  // closing does is the subscribers'). E_FAIL, and nothing is sent, when the
  // dialog is not sensitive. The dialog may be gone when these return.
  HRESULT UserCloseWindow();
  HRESULT UserClose();

 protected:
  ~KORDlgDialog() override = default;
};
