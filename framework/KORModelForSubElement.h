// KORModelForSubElement: a model object that stands for a picked sub-element
// of a representation: its index, its graphic primitive (one reference held),
// the matrix that placed it, and the picked point and normal. Reference
// counted, not thread-safe.
#pragma once

#include "KOR4x4Matrix.h"
#include "KORBaseUnknown.h"
#include "KORGraphicPrimitive.h"
#include "KORMathDirectionf.h"
#include "KORMathPointf.h"

class KOR_EXPORT KORModelForSubElement : public virtual KORBaseUnknown {
  KOR_DECLARE_CLASS(KORModelForSubElement)
 public:
  KORModelForSubElement() = default;

  void SetIndex(int index) { _index = index; }
  // -1 until set.
  int GetIndex() const { return _index; }

  // Takes a reference on `primitive` (may be null), releasing the one before.
  void SetGraphicalObject(KORGraphicPrimitive* primitive);
  KORGraphicPrimitive* GetGraphicalObject() const { return _primitive; }

  void SetMatrix(const KOR4x4Matrix& matrix) { _matrix = matrix; }
  const KOR4x4Matrix& GetMatrix() const { return _matrix; }
  void SetPoint(const KORMathPointf& point) { _point = point; }
  const KORMathPointf& GetPoint() const { return _point; }
  void SetNormal(const KORMathDirectionf& normal) { _normal = normal; }
  const KORMathDirectionf& GetNormal() const { return _normal; }

 protected:
  ~KORModelForSubElement() override;

 private:
  int _index = -1;
  KORGraphicPrimitive* _primitive = nullptr;
  KOR4x4Matrix _matrix;
  KORMathPointf _point;
  KORMathDirectionf _normal;
};
