// PELMWebMeshReaderRep: the surfacic representation of a product the mesh
// reader process handed back: every mesh of every node reached from the
// root (instances through their reference), placed by the nodes' matrices
// and merged into one triangle set. A product of one unplaced mesh keeps its
// arrays where the reader wrote them: the triangle set adopts its
// positions, indices and normals in the mapped result block, which stays
// mapped while the set lives. Stateless;
// thread-safe.
#pragma once

#include <string>

#include "KORPtr.h"
#include "KORSurfacicRep.h"
#include "PELMWebMeshReaderProcess.h"

class PELMWebMeshReaderRep final {
 public:
  PELMWebMeshReaderRep() = delete;

  // The most triangles one model may give (instances counted each time), and
  // the deepest chain of nodes and instances followed.
  static constexpr std::size_t kMaxTriangles = 50'000'000;
  static constexpr std::size_t kMaxDepth = 1024;

  // The representation of `result` (one reference in `rep`). False with the
  // reason in `error` when the product holds no triangle, exceeds the bounds
  // above, or has a position that is not a finite number.
  static bool Make(PELMWebMeshReaderProcess::Result& result, KORPtr<KORSurfacicRep>& rep, std::string& error);
};
