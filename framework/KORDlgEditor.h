// KORDlgEditor: a one-line text field. With the style KORDlgEdtInteger it is
// an integer field: the user can only enter an integer (an optional sign and
// digits). Ownership as for every dialog (KORDialog.h); not thread-safe.
#pragma once

#include "KORDialog.h"

// Style flag of an integer field.
inline constexpr int KORDlgEdtInteger = 0x200000;

class KOR_EXPORT KORDlgEditor : public KORDialog {
  KOR_DECLARE_CLASS(KORDlgEditor)
 public:
  KORDlgEditor(KORDialog* parent, const KORString& name, int style = 0);

  // Sent when the text changes by the user, or by a setter with notify 1.
  static KORNotification* GetEditModifyNotification();

  bool IsIntegerEditor() const { return (GetStyle() & KORDlgEdtInteger) != 0; }

  // With `notify` 1 the modify notification is sent.
  void SetText(const KORUnicodeString& text, int notify = 1);
  const KORUnicodeString& GetText() const { return _text; }
  // Shows `value` in decimal.
  void SetIntegerValue(int value, int notify = 1);
  // The text read as a decimal integer (leading blanks allowed); 0 when it
  // does not begin with one.
  int GetIntegerValue() const;

  void SetVisibleTextWidth(int characters) { _visibleTextWidth = characters; }
  int GetVisibleTextWidth() const { return _visibleTextWidth; }

  // The user replaces the text with `text` and leaves the field, which sends
  // the notification. E_FAIL, and nothing changes, when the field is not
  // sensitive, or is an integer field and `text` is no integer. The editor
  // may be gone when this returns.
  HRESULT UserType(const KORUnicodeString& text);

 protected:
  ~KORDlgEditor() override = default;

 private:
  KORUnicodeString _text;
  int _visibleTextWidth = 0;
};
