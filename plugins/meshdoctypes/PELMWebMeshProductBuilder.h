// PELMWebMeshProductBuilder: turns a mesh product (PELMWebMeshProduct.h),
// however it was read (the model parser, a reader of our own, a reader
// process), into what a mesh document type hands out: one representation of
// the whole model, or the model objects of its product structure with their
// representations. The product is outside input: it is checked whole first
// (indices, the tree, the bounds of PELMWebMeshSceneConverter) and never
// trusted. Stateless; thread-safe.
#pragma once

#include <string>

#include "KORPtr.h"
#include "KORSurfacicRep.h"
#include "PELMWebMeshProduct.h"
#include "PELMWebProductNode.h"

class PELMWebMeshProductBuilder final {
 public:
  PELMWebMeshProductBuilder() = delete;

  // Checks `product`: at least one node; every child, reference, mesh and
  // material index names something that exists; no node has two parents or
  // is its own ancestor; a reference names a part (a node outside the tree,
  // without children or reference of its own); the tree is no deeper and
  // has no more nodes than the converter's bounds and shows at most its
  // number of triangles (a part counted once per instance). A material that
  // does not exist is a note (the mesh is drawn without it), and so is a
  // name that is not UTF-8 (its bad bytes become U+FFFD); every other
  // fault is false with the reason in `error`.
  static bool Check(PELMWebMeshProduct& product, std::string& error);

  // The whole model as one surfacic representation (one reference for the
  // caller): a face per mesh shown by a node, its triangle set placed where
  // the node's matrices put it (a mesh shown unplaced keeps one set for all
  // the nodes that show it so), coloured by its material or its vertices.
  // Takes the product's arrays. E_FAIL with the reason in `error` when the
  // product does not pass Check, shows no triangle, or has a mesh the
  // triangle set refuses (a coordinate that is not finite, a broken array).
  static HRESULT MakeRep(PELMWebMeshProduct product, KORPtr<KORSurfacicRep>& rep, std::string& error);

  // The model objects (PELMWebProductNode.h) of the product's tree, `root`
  // with one reference for the caller: each node bound to a KOR3DBagRep
  // placed by its matrix that holds its children's bags, the root's placed
  // by `placement` (twelve numbers: the rotation by rows, then the
  // translation; null for none) times its own; a node that shows meshes
  // holds in its bag a surfacic representation of them (its own, sharing
  // the part's triangle sets) that names the part it instantiates; a part is
  // made once, with a surfacic representation of its own out of the scene,
  // and is every instance's reference. A node that holds meshes itself is an
  // instance of a part of its own of the same name. Takes the product's
  // arrays and names; its notes are left in `product.notes`. E_FAIL as
  // MakeRep.
  static HRESULT MakeTree(PELMWebMeshProduct& product, const float* placement, KORPtr<PELMWebProductNode>& root,
                          std::string& error);
};
