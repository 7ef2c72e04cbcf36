/*
 * Finds and removes stored pointers by 1-based position. Values are compared as addresses, and 0
 * means not found.
 */
#include "KORRawCollPV.h"

int KORRawCollPV::Locate(const void* value, int start) const {
  for (int i = start < 1 ? 1 : start; i <= Size(); ++i)
    if (_items[static_cast<std::size_t>(i - 1)] == value) return i;
  return 0;
}

int KORRawCollPV::RemoveValue(const void* value) {
  const int at = Locate(value, 1);
  if (at > 0) RemovePosition(at);
  return at;
}

void KORRawCollPV::RemovePosition(int position) {
  // Positions outside 1 to Size() are ignored.
  if (position < 1 || position > Size()) return;
  _items.erase(_items.begin() + (position - 1));
}
