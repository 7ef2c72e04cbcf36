// KORVizMeshEdges: the edges of a triangle mesh that a line drawing shows:
// borders (an edge of one triangle), creases (two triangles meeting at more
// than the crease angle) and edges shared by more than two triangles.
// Vertices at the same position are one vertex, so that meshes stored as
// separate triangles (STL) give the same edges as indexed ones. Used by the
// renderer only; a function of its input, thread-safe.
#pragma once

#include <vector>

#include "KORTriangleSet.h"

class KORVizMeshEdges {
 public:
  // Crease angle between the triangles' planes, in degrees.
  static constexpr double kCreaseDegrees = 30.0;

  // The feature edges of `set`: six floats per edge (its two ends).
  static std::vector<float> Compute(const KORTriangleSet& set);
};
