// KOR2DViewpoint: the camera of a 2D scene. Its root representation is a
// KOR2DRep. Reference counted, not thread-safe.
#pragma once

#include "KORMathPoint2Df.h"
#include "KORViewpoint.h"

class KOR_EXPORT KOR2DViewpoint : public KORViewpoint {
  KOR_DECLARE_CLASS(KOR2DViewpoint)
 public:
  // Eye at the origin, zoom 1.
  KOR2DViewpoint();

  // Camera setters; each is logged ("SetEye(x,y)", "SetZoom(v)").
  void SetEye(const KORMathPoint2Df& eye);
  void SetZoom(const float& zoom);

  const KORMathPoint2Df& GetEye() const { return _eye; }
  float GetZoom() const { return _zoom; }

 protected:
  ~KOR2DViewpoint() override = default;

 private:
  KORMathPoint2Df _eye{0.f, 0.f};
  float _zoom = 1.f;
};
