// KORVizScene: what a viewpoint shows, flattened for drawing: each triangle
// set of each surfacic representation under the viewpoint's root (and under
// the representations added to a 3D viewpoint), with the matrix that places
// it (the bags' matrices from the top down), how it looks (plain,
// highlighted, pre-highlighted) and the rep path that leads to it. Borrows
// the representations: valid while the scene is not changed. Used by the
// renderer only; not thread-safe.
#pragma once

#include <vector>

#include "KORMathBox3f.h"
#include "KORRep.h"
#include "KORTriangleSet.h"
#include "KORVizCamera.h"
#include "KORVizViewer.h"

class KORVizScene {
 public:
  enum class Look { kPlain, kHighlighted, kPreHighlighted };

  struct Item {
    const KORTriangleSet* set;
    KORVizCamera::Matrix placement;
    Look look;
    int path;        // index in GetPaths()
    int subElement;  // the face's sub-element index in its representation
  };

  // The scene of `viewpoint` (3D or 2D) in `viewer`, whose furtive drawings
  // are pre-highlighted.
  KORVizScene(KORVizViewer* viewer, KORViewpoint* viewpoint);

  const std::vector<Item>& GetItems() const { return _items; }
  // The representations from the top-level one down to the surfacic one.
  const std::vector<std::vector<KORRep*>>& GetPaths() const { return _paths; }
  // The box of the placed geometry; empty without geometry.
  const KORMathBox3f& GetBox() const { return _box; }
  std::size_t GetTriangleCount() const { return _triangles; }

 private:
  void Walk(KORRep* rep, const KORVizCamera::Matrix& placement, Look look, int depth);

  std::vector<const KORRep*> _furtive;
  std::vector<KORRep*> _chain;
  std::vector<Item> _items;
  std::vector<std::vector<KORRep*>> _paths;
  KORMathBox3f _box;
  std::size_t _triangles = 0;
};
