// KOR3DRep: a representation of a 3D scene. Reference counted, not
// thread-safe.
#pragma once

#include "KORRep.h"

class KOR_EXPORT KOR3DRep : public KORRep {
  KOR_DECLARE_CLASS(KOR3DRep)
 public:
  KOR3DRep() = default;

  // Logged as "SetViewMode(a,b,c)"; the three values are the view mode.
  void SetViewMode(int a, int b, int c);

 protected:
  ~KOR3DRep() override = default;
};
