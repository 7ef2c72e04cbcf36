// PELM3DWebManipulator: the manipulator that the selector of a 3D viewer
// puts over the viewer's representations to catch moves and clicks there.
// Reference counted; not thread-safe.
#pragma once

#include "KOR3DManipulator.h"
#include "KORTypes.h"

class PELMWEB_EXPORT PELM3DWebManipulator : public KOR3DManipulator {
  KOR_DECLARE_CLASS(PELM3DWebManipulator)
 public:
  // Under `father`, named `name`, covering `rep` when it is not null; made
  // with one reference, which KORManipulator::Destroy gives back.
  PELM3DWebManipulator(KORCommand* father, const KORString& name, KOR3DRep* rep);

 protected:
  ~PELM3DWebManipulator() override = default;
};
