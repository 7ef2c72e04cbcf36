// KORMathDirectionf: a direction of 3D space in single precision, kept as
// given (not normalised). A value type.
#pragma once

class KORMathDirectionf {
 public:
  KORMathDirectionf() = default;
  KORMathDirectionf(float ix, float iy, float iz) : x(ix), y(iy), z(iz) {}

  bool operator==(const KORMathDirectionf& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const KORMathDirectionf& o) const { return !(*this == o); }

  float x = 0.f;
  float y = 0.f;
  float z = 0.f;
};
