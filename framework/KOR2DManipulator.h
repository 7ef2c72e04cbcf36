// KOR2DManipulator: a manipulator over 2D representations. Reference counted;
// not thread-safe.
#pragma once

#include "KOR2DRep.h"
#include "KORManipulator.h"

class KOR_EXPORT KOR2DManipulator : public KORManipulator {
  KOR_DECLARE_CLASS(KOR2DManipulator)
 public:
  // Covers `rep` at once when it is not null.
  KOR2DManipulator(KORCommand* father, const KORString& name, KOR2DRep* rep, int firstStyle, int secondStyle);

 protected:
  ~KOR2DManipulator() override = default;
};
