// KORMathBox3f: an axis-aligned box of 3D space in single precision, the
// bounding box of geometry. A box starts empty and grows to hold the points
// and boxes it is extended by. A value type.
#pragma once

#include <algorithm>

#include "KORMathPointf.h"

class KORMathBox3f {
 public:
  KORMathBox3f() = default;

  // True until the box has been extended by a point.
  bool IsEmpty() const { return _empty; }
  // The corners; (0,0,0) for an empty box.
  const KORMathPointf& GetMin() const { return _min; }
  const KORMathPointf& GetMax() const { return _max; }

  void Extend(float x, float y, float z) {
    if (_empty) {
      _min = _max = KORMathPointf(x, y, z);
      _empty = false;
      return;
    }
    _min = KORMathPointf(std::min(_min.x, x), std::min(_min.y, y), std::min(_min.z, z));
    _max = KORMathPointf(std::max(_max.x, x), std::max(_max.y, y), std::max(_max.z, z));
  }
  void Extend(const KORMathPointf& p) { Extend(p.x, p.y, p.z); }
  // An empty `other` changes nothing.
  void Extend(const KORMathBox3f& other) {
    if (other._empty) return;
    Extend(other._min);
    Extend(other._max);
  }

  bool operator==(const KORMathBox3f& o) const {
    return _empty == o._empty && (_empty || (_min == o._min && _max == o._max));
  }
  bool operator!=(const KORMathBox3f& o) const { return !(*this == o); }

 private:
  KORMathPointf _min;
  KORMathPointf _max;
  bool _empty = true;
};
