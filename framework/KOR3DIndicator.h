// KOR3DIndicator: the indicator of a 3D viewpoint. Reference counted; not
// thread-safe.
#pragma once

#include "KOR3DViewpoint.h"
#include "KORIndicator.h"

class KOR_EXPORT KOR3DIndicator : public KORIndicator {
  KOR_DECLARE_CLASS(KOR3DIndicator)
 public:
  KOR3DIndicator(KORCommand* father, const KORString& name, KOR3DViewpoint* viewpoint);

 protected:
  ~KOR3DIndicator() override = default;
};
