/*
 * Keeps the state of a viewer and leaves the drawing to a handler: Redraw counts the request, then
 * calls it. Furtive drawings are held twice, as the list of what is shown now and as a log of the
 * draw and erase calls, each with its own copy of the path.
 */
#include "KORVizViewer.h"

#include <algorithm>
#include <utility>

KOR_IMPLEMENT_CLASS(KORVizViewer, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")

namespace {

// Reps compare by address and positions start at 1; the sizes must match first, or GetRep would
// run past the shorter path.
bool SameDrawing(const KORRepPath& a, const KORRepPath& b) {
  if (a.Size() != b.Size() || a.GetSubElementList() != b.GetSubElementList()) return false;
  for (int position = 1; position <= a.Size(); ++position)
    if (a.GetRep(position) != b.GetRep(position)) return false;
  return true;
}

}  // namespace

KORVizViewer::KORVizViewer() : _currentPath(KORPtr<KORPickPath>::Adopt(new KORPickPath())) {}

KORVizViewer::~KORVizViewer() = default;

void KORVizViewer::SetIndicator(KORIndicator* indicator, int placement) {
  _indicator = KORPtr<KORIndicator>::Share(indicator);
  _indicatorPlacement = placement;
}

void KORVizViewer::Redraw() {
  ++_redrawCount;
  // A copy: the handler may replace itself.
  if (RedrawHandler handler = _redrawHandler) handler(this);
}

KORVizViewer::RedrawHandler KORVizViewer::SetRedrawHandler(RedrawHandler handler) {
  // The former handler is returned so that the caller can put it back.
  return std::exchange(_redrawHandler, std::move(handler));
}

void KORVizViewer::DrawFurtive(const KORRepPath& path) {
  _furtivePaths.push_back(KORPtr<KORRepPath>::Adopt(new KORRepPath(path)));
  _furtiveLog.push_back(FurtiveCall{1, KORPtr<KORRepPath>::Adopt(new KORRepPath(path))});
}

void KORVizViewer::EraseFurtive(const KORRepPath& path) {
  // Logged even when nothing matches. One match is erased per call, so a path drawn twice needs
  // two erasures.
  _furtiveLog.push_back(FurtiveCall{0, KORPtr<KORRepPath>::Adopt(new KORRepPath(path))});
  auto it = std::find_if(_furtivePaths.begin(), _furtivePaths.end(),
                         [&path](const KORPtr<KORRepPath>& drawn) { return SameDrawing(*drawn, path); });
  if (it != _furtivePaths.end()) _furtivePaths.erase(it);
}
