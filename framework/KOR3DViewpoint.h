// KOR3DViewpoint: the camera of a 3D scene. Its root representation is a
// KOR3DBagRep. Beside the scene it shows the representations added to it
// (AddRep), holding one reference on each. Reference counted, not
// thread-safe.
#pragma once

#include <vector>

#include "KOR3DBagRep.h"
#include "KORMathDirectionf.h"
#include "KORMathPointf.h"
#include "KORViewpoint.h"

class KOR_EXPORT KOR3DViewpoint : public KORViewpoint {
  KOR_DECLARE_CLASS(KOR3DViewpoint)
 public:
  // Eye at the origin looking down -z with +y up, focus 1, angle 30, zoom 1.
  KOR3DViewpoint();

  // Camera setters; each is logged ("SetEye(x,y,z)", "SetFocus(v)", ...).
  void SetEye(const KORMathPointf& eye);
  void SetSight(const KORMathDirectionf& sight);
  void SetUp(const KORMathDirectionf& up);
  void SetFocus(const float& focus);
  void SetAngle(const float& angle);
  void SetZoom(const float& zoom);

  const KORMathPointf& GetEye() const { return _eye; }
  const KORMathDirectionf& GetSight() const { return _sight; }
  const KORMathDirectionf& GetUp() const { return _up; }
  float GetFocus() const { return _focus; }
  float GetAngle() const { return _angle; }
  float GetZoom() const { return _zoom; }

  // Shows `rep` over the scene (null is ignored); takes a reference.
  void AddRep(KOR3DRep* rep);
  // Takes away the first entry equal to `rep` and releases it; E_FAIL when it
  // was not added.
  HRESULT RemoveRep(KOR3DRep* rep);
  // The added representations, in order. Borrowed.
  const std::vector<KOR3DRep*>& GetReps() const { return _reps; }

 protected:
  ~KOR3DViewpoint() override;

 private:
  KORMathPointf _eye{0.f, 0.f, 0.f};
  KORMathDirectionf _sight{0.f, 0.f, -1.f};
  KORMathDirectionf _up{0.f, 1.f, 0.f};
  float _focus = 1.f;
  float _angle = 30.f;
  float _zoom = 1.f;
  std::vector<KOR3DRep*> _reps;
};
