// KORDlgCheckButton: a check box with a text (its title), checked or
// unchecked; it starts unchecked, with the text of its name in its parents'
// resource catalogs when one has it (KORDialog::FindResourceText). Ownership as for every dialog
// (KORDialog.h); not thread-safe.
#pragma once

#include "KORDialog.h"

// Check states.
inline constexpr int KORDlgCheck = 0x40000;
inline constexpr int KORDlgUncheck = 0x80000;

class KOR_EXPORT KORDlgCheckButton : public KORDialog {
  KOR_DECLARE_CLASS(KORDlgCheckButton)
 public:
  KORDlgCheckButton(KORDialog* parent, const KORString& name, int style = 0);

  // Sent when the state changes by the user, or by SetState with notify 1.
  static KORNotification* GetCheckModifyNotification();

  // KORDlgCheck or KORDlgUncheck; other values change nothing and send
  // nothing. With `notify` 1 the modify notification is sent.
  void SetState(int state, int notify = 1);
  int GetState() const { return _state; }
  bool IsChecked() const { return _state == KORDlgCheck; }

  // The user clicks the box, which toggles it and sends the notification.
  // E_FAIL, and nothing changes, when it is not sensitive. The button may be
  // gone when this returns.
  HRESULT UserClick();

 protected:
  ~KORDlgCheckButton() override = default;

 private:
  int _state = KORDlgUncheck;
};
