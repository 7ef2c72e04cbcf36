// KOR2DIndicator: the indicator of a 2D viewpoint. Reference counted; not
// thread-safe.
#pragma once

#include "KOR2DViewpoint.h"
#include "KORIndicator.h"

class KOR_EXPORT KOR2DIndicator : public KORIndicator {
  KOR_DECLARE_CLASS(KOR2DIndicator)
 public:
  // `firstStyle` and `secondStyle` are the indication styles.
  KOR2DIndicator(KORCommand* father, const KORString& name, KOR2DViewpoint* viewpoint, int firstStyle, int secondStyle);

 protected:
  ~KOR2DIndicator() override = default;
};
