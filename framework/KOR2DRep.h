// KOR2DRep: a representation of a 2D scene. Reference counted, not
// thread-safe.
#pragma once

#include "KORRep.h"

class KOR_EXPORT KOR2DRep : public KORRep {
  KOR_DECLARE_CLASS(KOR2DRep)
 public:
  KOR2DRep() = default;

 protected:
  ~KOR2DRep() override = default;
};
