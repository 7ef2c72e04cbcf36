/*
 * Starts a 2D viewer off with a new viewpoint as its main one.
 */
#include "KORViz2DViewer.h"

KOR_IMPLEMENT_CLASS(KORViz2DViewer, KORTypeOfClassImplementation, KORVizViewer, "KORNull")

KORViz2DViewer::KORViz2DViewer() {
  KORPtr<KOR2DViewpoint> main2D = KORPtr<KOR2DViewpoint>::Adopt(new KOR2DViewpoint());
  SetMain2DViewpoint(main2D.Get());
}
