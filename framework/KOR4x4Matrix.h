// KOR4x4Matrix: a 4 by 4 transformation matrix in single precision, the
// identity when made by default. A value type.
#pragma once

#include "KORTypes.h"

class KOR_EXPORT KOR4x4Matrix {
 public:
  // The identity.
  KOR4x4Matrix();

  // The coefficient at `row`, `column` (both 0 to 3). REQUIRES: in range.
  float Get(int row, int column) const { return _m[row][column]; }
  void Set(int row, int column, float value) { _m[row][column] = value; }

  // The product of this matrix (left) by `right`.
  KOR4x4Matrix multiply(const KOR4x4Matrix& right) const;

  bool operator==(const KOR4x4Matrix& other) const;
  bool operator!=(const KOR4x4Matrix& other) const { return !(*this == other); }

 private:
  float _m[4][4];
};
