/*
 * Flattens the tree of representations into a list of triangle sets, in one depth-first pass run
 * by the constructor. Walk passes the matrix and the look down as arguments, so siblings do not
 * affect each other, while the shared _chain holds the reps from the top-level one to the current
 * one. The furtive reps must be gathered before the first Walk, which looks each rep up among
 * them.
 */
#include "KORVizScene.h"

#include <algorithm>

#include "KOR3DBagRep.h"
#include "KOR3DViewpoint.h"
#include "KORSurfacicRep.h"

namespace {

// Deeper trees than this are cut: a scene that loops back on itself must
// not hang the drawing.
constexpr int kMaxDepth = 256;

}  // namespace

KORVizScene::KORVizScene(KORVizViewer* viewer, KORViewpoint* viewpoint) {
  if (viewpoint == nullptr) return;
  if (viewer != nullptr)
    for (const KORPtr<KORRepPath>& path : viewer->GetFurtivePaths())
      if (path && path->Size() > 0) _furtive.push_back(path->GetRep(path->Size()));
  const KORVizCamera::Matrix identity = KORVizCamera::Identity();
  for (KORRep* child : viewpoint->GetRootRep()->GetChildren()) Walk(child, identity, Look::kPlain, 0);
  if (auto* main3D = dynamic_cast<KOR3DViewpoint*>(viewpoint))
    for (KOR3DRep* rep : main3D->GetReps()) Walk(rep, identity, Look::kPlain, 0);
}

void KORVizScene::Walk(KORRep* rep, const KORVizCamera::Matrix& placement, Look look, int depth) {
  if (rep == nullptr || depth > kMaxDepth) return;
  _chain.push_back(rep);
  // Pre-highlighting wins over highlighting and children inherit both: a furtive rep under a
  // highlighted one turns pre-highlighted, not the reverse.
  if (std::find(_furtive.begin(), _furtive.end(), rep) != _furtive.end())
    look = Look::kPreHighlighted;
  else if (rep->IsHighlighted() && look == Look::kPlain)
    look = Look::kHighlighted;
  KORVizCamera::Matrix here = placement;
  if (const auto* bag = dynamic_cast<const KOR3DBagRep*>(rep))
    if (const KOR4x4Matrix* matrix = bag->GetMatrix())
      here = KORVizCamera::Multiply(placement, KORVizCamera::FromMatrix(*matrix));
  if (const auto* surface = dynamic_cast<const KORSurfacicRep*>(rep)) {
    // The path is stored at the first triangle set and shared by the later ones, so a rep without
    // triangle sets adds none.
    int path = -1;
    for (int face = 0; face < surface->GetFaceCount(); ++face) {
      const auto* set = dynamic_cast<const KORTriangleSet*>(surface->GetFace(face));
      if (set == nullptr) continue;
      if (path < 0) {
        path = static_cast<int>(_paths.size());
        _paths.push_back(_chain);
      }
      _items.push_back(Item{set, here, look, path, face});
      _box.Extend(KORVizCamera::Transform(here, set->GetBoundingBox()));
      _triangles += set->GetTriangleCount();
    }
  }
  for (KORRep* child : rep->GetChildren()) Walk(child, here, look, depth + 1);
  _chain.pop_back();
}
