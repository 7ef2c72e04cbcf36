// PELMWebMeshProduct: a model as a mesh reader gives it, before it becomes
// representations and model objects: its meshes in flat arrays, their
// materials, and its product structure (a tree of nodes with names and
// placements, each showing some of the meshes). Plain data that crosses a
// process boundary as it is: every array is a flat run of numbers, so a
// reader in another process can hand it back without a copy per triangle.
//
// Conventions:
// - a node's `matrix` is its placement in its parent, a 4 by 4 matrix by rows
//   (row, column) acting on column vectors: the translation is in column 3
//   (`matrix[3]`, `matrix[7]`, `matrix[11]`), as KOR4x4Matrix keeps it;
// - `nodes[0]` is the root; a node is listed after its parent; every node
//   but the root has exactly one parent (the tree has no cycle and shares no
//   node), except the parts that instances reference, which have none;
// - an instance ("Wheel.1") names the part it instantiates ("Wheel") through
//   `reference`, the index of that part's node; the part's node holds the
//   meshes, the instance's node the placement; several instances may name
//   one part; a part references nothing and has no children;
// - a node of the tree that holds meshes itself (no reference) is a part of
//   its own, placed by its matrix;
// - names are UTF-8 as the file gives them (escaping for name paths is the
//   path texts' business, not the reader's).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KORTriangleSet.h"

struct PELMWebMeshProduct {
  struct Material {
    std::string name;
    // Linear RGBA, 0 to 1.
    std::array<float, 4> baseColor{0.8f, 0.8f, 0.8f, 1.f};
  };

  struct Mesh {
    // x, y, z per vertex, in the coordinates of the node that shows it.
    std::vector<float> positions;
    // Three per triangle; empty when the vertices are taken three by three.
    std::vector<std::uint32_t> indices;
    // As `binding` says (empty for kNone; kPerTriangle with no normals: the
    // triangle set makes them from the corners' order).
    std::vector<float> normals;
    KORTriangleSet::NormalBinding binding = KORTriangleSet::NormalBinding::kPerTriangle;
    // RGBA per vertex, 0 to 255, or empty.
    std::vector<std::uint8_t> vertexColors;
    // Index into `materials`, or -1 for none.
    std::int32_t material = -1;
  };

  struct Node {
    std::string name;
    std::array<float, 16> matrix{1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f};
    // Indices into `meshes`.
    std::vector<std::uint32_t> meshes;
    // Indices into `nodes`.
    std::vector<std::uint32_t> children;
    // The node of the part this node instantiates, or -1.
    std::int32_t reference = -1;
  };

  std::vector<Material> materials;
  std::vector<Mesh> meshes;
  std::vector<Node> nodes;
  // What the reader left out and the user should hear of (a bad part
  // skipped, a material not found), one sentence each.
  std::vector<std::string> notes;
};
