// KORRawCollPV: an ordered list of untyped pointers, positions from 1. It
// owns nothing: the pointers are stored and given back as they are.
#pragma once

#include <vector>

#include "KORTypes.h"

class KOR_EXPORT KORRawCollPV {
 public:
  KORRawCollPV() = default;

  void Append(void* value) { _items.push_back(value); }
  int Size() const { return static_cast<int>(_items.size()); }
  // The pointer at `position`; null when out of range.
  void* operator[](int position) const {
    return (position >= 1 && position <= Size()) ? _items[static_cast<std::size_t>(position - 1)] : nullptr;
  }
  // The first position at or after `start` holding `value`; 0 when none.
  int Locate(const void* value, int start = 1) const;
  // Removes the first entry equal to `value`; gives its position, 0 when absent.
  int RemoveValue(const void* value);
  // Removes the entry at `position`; out of range does nothing.
  void RemovePosition(int position);
  void RemoveAll() { _items.clear(); }

 private:
  std::vector<void*> _items;
};
