// KORPickPath: the rep path under the mouse, with what the pick found there:
// the picked sub-element of the leaf (-1 for none), the matrix that places
// the leaf, and the intersection point and normal in global coordinates.
// Reference counted, not thread-safe.
#pragma once

#include "KOR4x4Matrix.h"
#include "KORMathDirectionf.h"
#include "KORMathPointf.h"
#include "KORRepPath.h"

class KOR_EXPORT KORPickPath : public KORRepPath {
  KOR_DECLARE_CLASS(KORPickPath)
 public:
  KORPickPath() = default;
  KORPickPath(const KORPickPath& other);
  KORPickPath& operator=(const KORPickPath& other);

  void SetCurrentSubElement(int index) { _subElement = index; }
  // The picked sub-element index, -1 when none.
  int GetCurrentSubElement() const { return _subElement; }

  void SetMatrix(const KOR4x4Matrix& matrix) { _matrix = matrix; }
  const KOR4x4Matrix& GetMatrix() const { return _matrix; }

  void SetGlobalIntersection(const KORMathPointf& point) { _intersection = point; }
  const KORMathPointf& GetGlobalIntersection() const { return _intersection; }

  void SetGlobalNormal(const KORMathDirectionf& normal) { _normal = normal; }
  const KORMathDirectionf& GetGlobalNormal() const { return _normal; }

  // Also forgets the pick: no sub-element, identity matrix, zero point and
  // normal.
  void Empty() override;

 protected:
  ~KORPickPath() override = default;

 private:
  int _subElement = -1;
  KOR4x4Matrix _matrix;
  KORMathPointf _intersection;
  KORMathDirectionf _normal;
};
