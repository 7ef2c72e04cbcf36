// KORIndicator: the manipulator of a viewpoint's empty background: once
// installed in a viewer (KORVizViewer::SetIndicator) it catches what no
// other manipulator catches. It holds one reference on its viewpoint.
// Reference counted; not thread-safe.
#pragma once

#include "KORManipulator.h"
#include "KORViewpoint.h"

class KOR_EXPORT KORIndicator : public KORManipulator {
  KOR_DECLARE_CLASS(KORIndicator)
 public:
  KORViewpoint* GetViewpoint() const { return _viewpoint; }

 protected:
  KORIndicator(KORCommand* father, const KORString& name, KORViewpoint* viewpoint, int firstStyle, int secondStyle);
  ~KORIndicator() override;

 private:
  KORViewpoint* _viewpoint;
};
