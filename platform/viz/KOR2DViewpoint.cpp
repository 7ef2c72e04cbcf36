/*
 * Keeps the eye and zoom of a 2D view, logging each new value before storing it, over a fresh
 * KOR2DRep given to the base.
 */
#include "KOR2DViewpoint.h"

#include "KOR2DRep.h"

KOR_IMPLEMENT_CLASS(KOR2DViewpoint, KORTypeOfClassImplementation, KORViewpoint, "KORNull")

KOR2DViewpoint::KOR2DViewpoint() : KORViewpoint(new KOR2DRep()) {}

void KOR2DViewpoint::SetEye(const KORMathPoint2Df& eye) {
  LogCall("SetEye", {eye.x, eye.y});
  _eye = eye;
}

void KOR2DViewpoint::SetZoom(const float& zoom) {
  LogCall("SetZoom", {zoom});
  _zoom = zoom;
}
