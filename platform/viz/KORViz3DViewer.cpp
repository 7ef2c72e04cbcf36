/*
 * Starts a 3D viewer off with two new main viewpoints, one for 3D and one for 2D.
 */
#include "KORViz3DViewer.h"

KOR_IMPLEMENT_CLASS(KORViz3DViewer, KORTypeOfClassImplementation, KORVizViewer, "KORNull")

KORViz3DViewer::KORViz3DViewer() {
  KORPtr<KOR3DViewpoint> main3D = KORPtr<KOR3DViewpoint>::Adopt(new KOR3DViewpoint());
  KORPtr<KOR2DViewpoint> main2D = KORPtr<KOR2DViewpoint>::Adopt(new KOR2DViewpoint());
  SetMain3DViewpoint(main3D.Get());
  SetMain2DViewpoint(main2D.Get());
}
