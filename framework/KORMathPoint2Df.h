// KORMathPoint2Df: a point of the plane in single precision. A value type.
#pragma once

class KORMathPoint2Df {
 public:
  KORMathPoint2Df() = default;
  KORMathPoint2Df(float ix, float iy) : x(ix), y(iy) {}

  bool operator==(const KORMathPoint2Df& o) const { return x == o.x && y == o.y; }
  bool operator!=(const KORMathPoint2Df& o) const { return !(*this == o); }

  float x = 0.f;
  float y = 0.f;
};
