// KORDlgPushButton: a button the user presses; its title is its text.
// Ownership as for every dialog (KORDialog.h); not thread-safe.
#pragma once

#include "KORDialog.h"

class KOR_EXPORT KORDlgPushButton : public KORDialog {
  KOR_DECLARE_CLASS(KORDlgPushButton)
 public:
  KORDlgPushButton(KORDialog* parent, const KORString& name, int style = 0);

  // Sent when the user presses the button.
  static KORNotification* GetPushButtonActivateNotification();

  // The user presses the button. E_FAIL, and nothing is sent, when it is not
  // sensitive. The button may be gone when this returns.
  HRESULT UserPress();

 protected:
  ~KORDlgPushButton() override = default;
};
