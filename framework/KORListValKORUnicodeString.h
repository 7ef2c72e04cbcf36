// KORListValKORUnicodeString: an ordered list of strings held by value.
// Positions count from 1; a value type.
#pragma once

#include <vector>

#include "KORUnicodeString.h"

class KOR_EXPORT KORListValKORUnicodeString {
 public:
  KORListValKORUnicodeString() = default;

  void Append(const KORUnicodeString& value) { _items.push_back(value); }
  int Size() const { return static_cast<int>(_items.size()); }
  // REQUIRES: 1 <= position <= Size().
  KORUnicodeString& operator[](int position) { return _items[static_cast<std::size_t>(position - 1)]; }
  const KORUnicodeString& operator[](int position) const { return _items[static_cast<std::size_t>(position - 1)]; }
  // The first position at or after `start` holding an equal value; 0 when none.
  int Locate(const KORUnicodeString& value, int start = 1) const;
  // Removes the first equal value; gives its position, 0 when absent.
  int RemoveValue(const KORUnicodeString& value);
  // Removes the value at `position`; out of range does nothing.
  void RemovePosition(int position);
  void RemoveAll() { _items.clear(); }

 private:
  std::vector<KORUnicodeString> _items;
};
