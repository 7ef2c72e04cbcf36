/*
 * A 4x4 float matrix that starts as the identity, with row-by-column product and comparison.
 */
#include "KOR4x4Matrix.h"

KOR4x4Matrix::KOR4x4Matrix() {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) _m[r][c] = (r == c) ? 1.f : 0.f;
}

KOR4x4Matrix KOR4x4Matrix::multiply(const KOR4x4Matrix& right) const {
  KOR4x4Matrix product;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0.f;
      // Element [0][3] pairs row 0 of this matrix with column 3 of right, so the order of the
      // operands matters.
      for (int k = 0; k < 4; ++k) sum += _m[r][k] * right._m[k][c];
      product._m[r][c] = sum;
    }
  return product;
}

// Exact, without tolerance; a matrix holding a NaN differs even from itself.
bool KOR4x4Matrix::operator==(const KOR4x4Matrix& other) const {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (_m[r][c] != other._m[r][c]) return false;
  return true;
}
