// KORListPtrKORPathElement: an ordered list of selection path pointers,
// positions from 1. It holds no references: whoever fills it says who owns
// the paths. A value type; not thread-safe.
#pragma once

#include <cstddef>
#include <vector>

#include "KORTypes.h"

class KORPathElement;

class KOR_EXPORT KORListPtrKORPathElement {
 public:
  KORListPtrKORPathElement() = default;

  void Append(KORPathElement* path) { _items.push_back(path); }
  // Room for `count` entries in all, so that Appends up to it do not grow.
  void Reserve(std::size_t count) { _items.reserve(count); }
  int Size() const { return static_cast<int>(_items.size()); }
  // The path at `position`; null when out of range.
  KORPathElement* operator[](int position) const {
    return (position >= 1 && position <= Size()) ? _items[static_cast<std::size_t>(position - 1)] : nullptr;
  }
  // The first position at or after `start` holding `path` (the same pointer);
  // 0 when none.
  int Locate(const KORPathElement* path, int start = 1) const;
  // Removes the first entry equal to `path`; gives its position, 0 when absent.
  int RemoveValue(const KORPathElement* path);
  // Removes the entry at `position`; out of range does nothing.
  void RemovePosition(int position);
  void RemoveAll() { _items.clear(); }

 private:
  std::vector<KORPathElement*> _items;
};
