// KOR3DBagRep: a 3D representation that groups children, optionally placed
// by a matrix. Reference counted, not thread-safe.
#pragma once

#include <optional>

#include "KOR3DRep.h"
#include "KOR4x4Matrix.h"

class KOR_EXPORT KOR3DBagRep : public KOR3DRep {
  KOR_DECLARE_CLASS(KOR3DBagRep)
 public:
  KOR3DBagRep() = default;

  void SetMatrix(const KOR4x4Matrix& matrix) { _matrix = matrix; }
  // The matrix, or null when none was set.
  const KOR4x4Matrix* GetMatrix() const { return _matrix ? &*_matrix : nullptr; }

 protected:
  ~KOR3DBagRep() override = default;

 private:
  std::optional<KOR4x4Matrix> _matrix;
};
