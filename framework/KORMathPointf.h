// KORMathPointf: a point of 3D space in single precision. A value type.
#pragma once

class KORMathPointf {
 public:
  KORMathPointf() = default;
  KORMathPointf(float ix, float iy, float iz) : x(ix), y(iy), z(iz) {}

  bool operator==(const KORMathPointf& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const KORMathPointf& o) const { return !(*this == o); }

  float x = 0.f;
  float y = 0.f;
  float z = 0.f;
};
