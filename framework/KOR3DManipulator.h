// KOR3DManipulator: a manipulator over 3D representations. Reference counted;
// not thread-safe.
#pragma once

#include "KOR3DRep.h"
#include "KORManipulator.h"

class KOR_EXPORT KOR3DManipulator : public KORManipulator {
  KOR_DECLARE_CLASS(KOR3DManipulator)
 public:
  // Covers `rep` at once when it is not null.
  KOR3DManipulator(KORCommand* father, const KORString& name, KOR3DRep* rep, int firstStyle, int secondStyle);

 protected:
  ~KOR3DManipulator() override = default;
};
