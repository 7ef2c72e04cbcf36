// KORViz3DViewer: a 3D viewer. It is made with a main 3D viewpoint and a main
// 2D viewpoint (for what is drawn flat over the scene). Reference counted;
// not thread-safe.
#pragma once

#include "KORVizViewer.h"

class KOR_EXPORT KORViz3DViewer : public KORVizViewer {
  KOR_DECLARE_CLASS(KORViz3DViewer)
 public:
  KORViz3DViewer();

 protected:
  ~KORViz3DViewer() override = default;
};
