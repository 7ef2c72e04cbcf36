/*
 * Implements a text field that can also be read and set as an integer. The text is the only stored
 * value: integers are formatted into it and parsed back on each read. Typed input is checked
 * first, then takes the same SetText path as calls from code.
 */
#include "KORDlgEditor.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "KORDlgNotification.h"

KOR_IMPLEMENT_CLASS(KORDlgEditor, KORTypeOfClassImplementation, KORDialog, "KORNull")

namespace {

bool IsIntegerText(const std::string& text) {
  std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  // Empty text and a lone sign have no digits, so they fail.
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

KORDlgEditor::KORDlgEditor(KORDialog* parent, const KORString& name, int style) : KORDialog(parent, name, style) {}

KORNotification* KORDlgEditor::GetEditModifyNotification() {
  return KORDlgNotification::Shared("KORDlgEditModifyNotification");
}

void KORDlgEditor::SetText(const KORUnicodeString& text, int notify) {
  _text = text;
  if (notify) Notify(GetEditModifyNotification());
}

void KORDlgEditor::SetIntegerValue(int value, int notify) { SetText(std::to_string(value).c_str(), notify); }

int KORDlgEditor::GetIntegerValue() const {
  const std::string text = _text.ToUTF8();
  // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would spoil
  // the test below.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // No digits were found, so the value is 0. Trailing text is ignored: "12ab" reads as 12.
  if (end == text.c_str()) return 0;
  // Out of the int range: the nearest bound, as the field shows no more.
  if (errno == ERANGE || value > INT_MAX) return value < 0 ? INT_MIN : INT_MAX;
  // Reached where long is wider than int and the value did not overflow long.
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

HRESULT KORDlgEditor::UserType(const KORUnicodeString& text) {
  if (!IsEffectivelySensitive()) return E_FAIL;
  // Length is not checked, so 99999999999 is accepted as text and reads back as INT_MAX.
  if (IsIntegerEditor() && !IsIntegerText(text.ToUTF8())) return E_FAIL;
  SetText(text, 1);
  return S_OK;
}
