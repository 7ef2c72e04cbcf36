// KORGraphicPrimitive: one drawable element of a representation (a face, an
// edge, a point set). Reference counted. This base carries no geometry of
// its own; KORTriangleSet is the primitive that holds a triangle mesh.
#pragma once

#include "KORBaseUnknown.h"

class KOR_EXPORT KORGraphicPrimitive : public virtual KORBaseUnknown {
  KOR_DECLARE_CLASS(KORGraphicPrimitive)
 public:
  KORGraphicPrimitive() = default;

 protected:
  ~KORGraphicPrimitive() override = default;
};
