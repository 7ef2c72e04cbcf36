// PELMWebViewerType: the kind of the main document's current viewer.
#pragma once

enum PELMWebViewerType : int {
  PELMWebViewerNone = 0,  // no current viewer
  PELMWebViewer3D = 1,    // a KORViz3DViewer
  PELMWebViewer2D = 2,    // a KORViz2DViewer
};
