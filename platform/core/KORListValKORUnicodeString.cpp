/*
 * Finds and removes strings by value, using positions that start at 1, with 0 for not found.
 * RemoveValue removes only the first match.
 */
#include "KORListValKORUnicodeString.h"

int KORListValKORUnicodeString::Locate(const KORUnicodeString& value, int start) const {
  for (int i = start < 1 ? 1 : start; i <= Size(); ++i)
    if ((*this)[i] == value) return i;
  return 0;
}

int KORListValKORUnicodeString::RemoveValue(const KORUnicodeString& value) {
  const int at = Locate(value, 1);
  if (at > 0) RemovePosition(at);
  return at;
}

void KORListValKORUnicodeString::RemovePosition(int position) {
  if (position < 1 || position > Size()) return;
  // Position 1 is index 0 of _items.
  _items.erase(_items.begin() + (position - 1));
}
