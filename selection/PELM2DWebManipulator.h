// PELM2DWebManipulator: the manipulator that the selector of a 2D viewer
// puts over the viewer's representations to catch moves and clicks there.
// Reference counted; not thread-safe.
#pragma once

#include "KOR2DManipulator.h"
#include "KORTypes.h"

class PELMWEB_EXPORT PELM2DWebManipulator : public KOR2DManipulator {
  KOR_DECLARE_CLASS(PELM2DWebManipulator)
 public:
  // Under `father`, named `name`, covering `rep` when it is not null; made
  // with one reference, which KORManipulator::Destroy gives back.
  PELM2DWebManipulator(KORCommand* father, const KORString& name, KOR2DRep* rep);

 protected:
  ~PELM2DWebManipulator() override = default;
};
