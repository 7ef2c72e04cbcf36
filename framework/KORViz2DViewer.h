// KORViz2DViewer: a 2D viewer. It is made with a main 2D viewpoint and no 3D
// viewpoint. Reference counted; not thread-safe.
#pragma once

#include "KORVizViewer.h"

class KOR_EXPORT KORViz2DViewer : public KORVizViewer {
  KOR_DECLARE_CLASS(KORViz2DViewer)
 public:
  KORViz2DViewer();

 protected:
  ~KORViz2DViewer() override = default;
};
