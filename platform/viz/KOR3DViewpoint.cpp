/*
 * Keeps the camera values of a 3D view and a list of reps. Each camera setter logs the new value
 * and then stores it as given, without range checks or normalising. Every list entry owns one
 * reference, taken by AddRep and given back by RemoveRep or the destructor.
 */
#include "KOR3DViewpoint.h"

#include <algorithm>

KOR_IMPLEMENT_CLASS(KOR3DViewpoint, KORTypeOfClassImplementation, KORViewpoint, "KORNull")

KOR3DViewpoint::KOR3DViewpoint() : KORViewpoint(new KOR3DBagRep()) {}

KOR3DViewpoint::~KOR3DViewpoint() {
  for (KOR3DRep* rep : _reps) rep->Release();
}

void KOR3DViewpoint::SetEye(const KORMathPointf& eye) {
  LogCall("SetEye", {eye.x, eye.y, eye.z});
  _eye = eye;
}

void KOR3DViewpoint::SetSight(const KORMathDirectionf& sight) {
  LogCall("SetSight", {sight.x, sight.y, sight.z});
  _sight = sight;
}

void KOR3DViewpoint::SetUp(const KORMathDirectionf& up) {
  LogCall("SetUp", {up.x, up.y, up.z});
  _up = up;
}

void KOR3DViewpoint::SetFocus(const float& focus) {
  LogCall("SetFocus", {focus});
  _focus = focus;
}

void KOR3DViewpoint::SetAngle(const float& angle) {
  LogCall("SetAngle", {angle});
  _angle = angle;
}

void KOR3DViewpoint::SetZoom(const float& zoom) {
  LogCall("SetZoom", {zoom});
  _zoom = zoom;
}

void KOR3DViewpoint::AddRep(KOR3DRep* rep) {
  if (rep == nullptr) return;
  rep->AddRef();
  _reps.push_back(rep);
}

HRESULT KOR3DViewpoint::RemoveRep(KOR3DRep* rep) {
  // Finds the first entry only: a rep added twice is still listed once after one removal.
  auto it = std::find(_reps.begin(), _reps.end(), rep);
  if (rep == nullptr || it == _reps.end()) return E_FAIL;
  _reps.erase(it);
  // Released after the erase, as this may free the rep and the list must not point to it then.
  rep->Release();
  return S_OK;
}
