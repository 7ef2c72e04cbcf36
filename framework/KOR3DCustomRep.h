// KOR3DCustomRep: a 3D representation made of graphic primitives given one by
// one, each with its attributes. It holds one reference per primitive.
// Reference counted, not thread-safe.
#pragma once

#include <utility>
#include <vector>

#include "KOR3DRep.h"
#include "KORGraphicAttributeSet.h"
#include "KORGraphicPrimitive.h"

class KOR_EXPORT KOR3DCustomRep : public KOR3DRep {
  KOR_DECLARE_CLASS(KOR3DCustomRep)
 public:
  KOR3DCustomRep() = default;

  // Appends `primitive` (ignored when null), drawn with `attributes`.
  void AddGP(KORGraphicPrimitive* primitive, const KORGraphicAttributeSet& attributes);

  int GetGPCount() const { return static_cast<int>(_primitives.size()); }
  // The primitive at `index` (from 0) and its attributes; null and default
  // attributes out of range.
  KORGraphicPrimitive* GetGP(int index) const;
  KORGraphicAttributeSet GetGPAttributes(int index) const;

 protected:
  ~KOR3DCustomRep() override;

 private:
  std::vector<std::pair<KORGraphicPrimitive*, KORGraphicAttributeSet>> _primitives;
};
