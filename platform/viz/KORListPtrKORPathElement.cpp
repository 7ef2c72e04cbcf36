/*
 * Finds and removes path pointers in a list by position, counting from 1, so that 0 is free to
 * mean not found; paths are compared by address, not by content.
 */
#include "KORListPtrKORPathElement.h"

int KORListPtrKORPathElement::Locate(const KORPathElement* path, int start) const {
  for (int position = start < 1 ? 1 : start; position <= Size(); ++position)
    if (_items[static_cast<std::size_t>(position - 1)] == path) return position;
  return 0;
}

int KORListPtrKORPathElement::RemoveValue(const KORPathElement* path) {
  const int position = Locate(path);
  // Only the first match goes; later duplicates stay.
  if (position != 0) RemovePosition(position);
  return position;
}

void KORListPtrKORPathElement::RemovePosition(int position) {
  if (position >= 1 && position <= Size()) _items.erase(_items.begin() + (position - 1));
}
