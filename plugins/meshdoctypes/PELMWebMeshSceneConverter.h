// PELMWebMeshSceneConverter: turns a scene read by the model parser into one
// triangle set of the headless viewer: every mesh of every node, placed by
// the node's transformation, merged into one mesh with its normals.
// Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <string>

#include "KORPtr.h"
#include "KORTriangleSet.h"

struct aiScene;

class PELMWebMeshSceneConverter final {
 public:
  PELMWebMeshSceneConverter() = delete;

  // The most triangles one model may give (instances of a mesh counted
  // each time), so that a small file naming one mesh from many nodes cannot
  // make an unbounded mesh.
  static constexpr std::size_t kMaxTriangles = 50'000'000;
  // The deepest node hierarchy and the most nodes walked.
  static constexpr std::size_t kMaxNodeDepth = 1024;
  static constexpr std::size_t kMaxNodes = 1'000'000;

  // How the normals of the set are made.
  enum class Normals {
    // One per triangle, from the normal the file gives at the triangle's
    // first corner (formats that store one normal per facet); the geometric
    // normal where that one is zero or not a number.
    kFromFileFacets,
    // One per vertex when every mesh has them, otherwise one geometric
    // normal per triangle.
    kFromFileVertices,
  };

  // The triangle set of `scene` (points and lines are left out), with one
  // reference for the caller. Null with a reason in `error` when the scene
  // has no triangle, names a mesh or a vertex that does not exist, is deeper
  // or larger than the bounds above, or has a coordinate that is not a
  // finite number. Normals are of unit length (zero for a degenerate
  // triangle).
  static KORPtr<KORTriangleSet> Convert(const aiScene& scene, Normals normals, std::string& error);
};
