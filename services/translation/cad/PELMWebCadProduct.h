// PELMWebCadProduct: a design model as the translation service hands it to
// its glTF writer: the parts, each tessellated once, and the product tree of
// the model (assemblies with their placements, instances naming the part
// they show).
//
// Conventions (those of the viewer's glTF product structure):
// - a node is a product-structure node, named by `name`;
// - a node with `part` >= 0 is an instance of that part and shows its mesh;
//   every instance of one part shows the same mesh, named by the part's name;
// - `matrix` is the node's placement in its parent, by rows, acting on
//   column vectors (translation in column 3);
// - coordinates are in millimetres; colours are linear RGBA.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct PELMWebCadProduct {
  // The faces of one part that share a colour: one glTF primitive.
  struct Patch {
    std::array<float, 4> color{0.8f, 0.8f, 0.8f, 1.f};
    std::vector<float> positions;  // x, y, z per vertex
    std::vector<float> normals;    // x, y, z per vertex
    std::vector<std::uint32_t> indices;
  };

  struct Part {
    std::string name;
    std::vector<Patch> patches;
  };

  struct Node {
    std::string name;
    std::array<double, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<std::uint32_t> children;
    std::int32_t part = -1;
  };

  std::vector<Part> parts;
  std::vector<Node> nodes;
  // The nodes at the top of the tree.
  std::vector<std::uint32_t> roots;
  // The length unit the file declared ("millimetre", "inch", ...); the
  // coordinates are converted from it.
  std::string fileUnit;

  // How many nodes show a part (instances, counted once per occurrence).
  std::size_t CountInstances() const;
  std::size_t CountTriangles() const;
};
