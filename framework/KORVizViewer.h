// KORVizViewer: a viewer: its main viewpoints, the pick path under the mouse,
// the indicator of its background, its callback manager (the viewer's events
// are published there) and the drawing it does on request. The viewer itself
// draws nothing: it counts its redraws, hands each one to the redraw handler
// the host installed (which may draw the scene, see KORVizRenderer), and
// keeps the furtive drawings (rep paths drawn over the scene) that are shown
// now, with a log of the furtive calls.
//
// Made only as a KORViz3DViewer or a KORViz2DViewer. It holds one reference
// on each viewpoint, on the installed indicator, and on the paths of its
// furtive drawings and log (and so on their representations). Reference
// counted; not thread-safe.
#pragma once

#include <functional>
#include <vector>

#include "KOR2DViewpoint.h"
#include "KOR3DViewpoint.h"
#include "KORBaseUnknown.h"
#include "KORCallbackManager.h"
#include "KORIndicator.h"
#include "KORPickPath.h"
#include "KORPtr.h"
#include "KORRepPath.h"
#include "KORString.h"

class KOR_EXPORT KORVizViewer : public virtual KORBaseUnknown {
  KOR_DECLARE_CLASS(KORVizViewer)
 public:
  // One furtive call: DrawFurtive (draw = 1) or EraseFurtive (draw = 0), with
  // a copy of the path as it was given.
  struct FurtiveCall {
    int draw;
    KORPtr<KORRepPath> path;
  };

  // The main viewpoints, borrowed; null when the viewer has none.
  KOR3DViewpoint* GetMain3DViewpoint() const { return _main3D.Get(); }
  KOR2DViewpoint* GetMain2DViewpoint() const { return _main2D.Get(); }
  // Host side: replaces a main viewpoint (null: none); takes a reference.
  void SetMain3DViewpoint(KOR3DViewpoint* viewpoint) { _main3D = KORPtr<KOR3DViewpoint>::Share(viewpoint); }
  void SetMain2DViewpoint(KOR2DViewpoint* viewpoint) { _main2D = KORPtr<KOR2DViewpoint>::Share(viewpoint); }

  // The pick path under the mouse; empty when the mouse is over nothing.
  // Owned by the viewer.
  KORPickPath& GetCurrentPath() { return *_currentPath; }
  // Host side: the mouse is now over `path` (copied).
  void SetCurrentPath(const KORPickPath& path) { *_currentPath = path; }

  // Installs `indicator` (may be null) at `placement`; takes a reference and
  // releases the indicator installed before.
  void SetIndicator(KORIndicator* indicator, int placement);
  KORIndicator* GetIndicator() const { return _indicator.Get(); }
  int GetIndicatorPlacement() const { return _indicatorPlacement; }

  // The viewer's callback manager, owned by the viewer.
  KORCallbackManager* GetCallbackManager() { return &_callbacks; }

  // The rendering style the scene is drawn with ("Shading" at first); the
  // viewer takes any name, the view command decides which exist.
  void SetRenderStyle(const KORString& style) { _renderStyle = style; }
  const KORString& GetRenderStyle() const { return _renderStyle; }

  // Counts the redraw, then calls the redraw handler, if any.
  void Redraw();
  int GetRedrawCount() const { return _redrawCount; }
  // Host side: `handler` is called with the viewer after each redraw is
  // counted (an empty function: none); gives back the handler it replaces.
  using RedrawHandler = std::function<void(KORVizViewer*)>;
  RedrawHandler SetRedrawHandler(RedrawHandler handler);

  // Draws a copy of `path` over the scene.
  void DrawFurtive(const KORRepPath& path);
  // Takes away the first drawing of a path with the same representations and
  // sub-elements as `path`; logged even when there is none.
  void EraseFurtive(const KORRepPath& path);
  // The furtive drawings shown now, oldest first.
  const std::vector<KORPtr<KORRepPath>>& GetFurtivePaths() const { return _furtivePaths; }
  // Every DrawFurtive and EraseFurtive call, in order.
  const std::vector<FurtiveCall>& GetFurtiveLog() const { return _furtiveLog; }
  void ClearFurtiveLog() { _furtiveLog.clear(); }

 protected:
  KORVizViewer();
  ~KORVizViewer() override;

 private:
  KORPtr<KOR3DViewpoint> _main3D;
  KORPtr<KOR2DViewpoint> _main2D;
  KORPtr<KORPickPath> _currentPath;
  KORPtr<KORIndicator> _indicator;
  int _indicatorPlacement = 0;
  KORCallbackManager _callbacks;
  int _redrawCount = 0;
  RedrawHandler _redrawHandler;
  KORString _renderStyle = "Shading";
  std::vector<KORPtr<KORRepPath>> _furtivePaths;
  std::vector<FurtiveCall> _furtiveLog;
};
