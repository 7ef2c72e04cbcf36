// KORGraphicPrimitive: one drawable element of a representation (a face, an
// edge, a point set). Reference counted; this stand-in carries no geometry.
#pragma once

#include "KORBaseUnknown.h"

class KOR_EXPORT KORGraphicPrimitive : public virtual KORBaseUnknown {
  KOR_DECLARE_CLASS(KORGraphicPrimitive)
 public:
  KORGraphicPrimitive() = default;

 protected:
  ~KORGraphicPrimitive() override = default;
};
