// PELMWebMeshSceneConverter: turns a scene read by the model parser into a
// mesh product (PELMWebMeshProduct.h: its meshes, materials and product
// structure), for which it needs nothing but the parser's scene and the
// product's header and its codec (no framework code: the mesh reader
// program runs it).
// Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "PELMWebMeshProduct.h"
#include "PELMWebMeshProductCodec.h"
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

  // What CheckMeshes finds of one mesh.
  struct MeshFacts {
    std::size_t triangles = 0;
    // The faces are exactly the vertices taken three by three.
    bool soup = true;
    // Some face has more than three corners.
    bool polygons = false;
  };

  // Checks what the parser made, before it is post-processed (which trusts
  // it) and converted: every mesh exists and has its vertices, and every face
  // has at least one index, each naming a vertex of its mesh. Fills `facts`
  // (one entry per mesh of the scene). False with a reason in `error`
  // otherwise.
  static bool CheckMeshes(const aiScene& scene, std::vector<MeshFacts>& facts, std::string& error);

  // The name of a product whose file names neither the model nor its top
  // node (the caller may name it after the file).
  static constexpr const char* kUnnamedModel = "model";

  // The mesh product of `scene`, read from a model of format `format` (the
  // parser's name: "stl", "obj", "ply", "gltf", "glb"), into `product`
  // (replaced). The product structure follows the file's nodes:
  // - glTF: each node by its name ("node<index>" for a node without one);
  //   a node that shows a mesh is an instance of the part named after the
  //   mesh, made once for every node that shows it; the materials' base
  //   colours;
  // - OBJ: the objects and groups as children of the model; a group without
  //   a face is left out with a note (EmptyGroupNote); the materials by
  //   name, coloured by their library when the parser read one (the parser
  //   makes them siblings: PELMWebOBJStructure nests them as the file does);
  // - STL and PLY: a single part, named by the file's "solid" name when it
  //   has one; PLY's colours per vertex;
  // and every other format as OBJ. Nodes that show meshes become instances
  // of parts (PELMWebMeshProduct.h); names are the file's bytes. A model
  // whose file names no
  // top node is named kUnnamedModel. Meshes without triangles stay in the
  // product, empty. REQUIRES: `facts` from CheckMeshes on the scene as it
  // stands. False with a reason in `error` (and `product` emptied) when the
  // scene has no triangle, names a mesh that does not exist, is deeper or
  // larger than the bounds above, or has a coordinate or placement that is
  // not a finite number. Allocates the product's arrays and nothing else.
  static bool ToProduct(const aiScene& scene, const std::vector<MeshFacts>& facts, const char* format,
                        PELMWebMeshProduct& product, std::string& error);

  // The same with the meshes' arrays left out of `product` (its vectors
  // empty; bindings and materials set) and `sizes[m]` the counts of mesh
  // m's arrays, for a block laid out with them
  // (PELMWebMeshProductCodec::EncodedSize): WriteArrays then writes each
  // mesh's arrays in place, and a coordinate that is not finite is found
  // there.
  static bool ToProduct(const aiScene& scene, const std::vector<MeshFacts>& facts, const char* format,
                        PELMWebMeshProduct& product, std::vector<PELMWebMeshProductCodec::ArraySizes>& sizes,
                        std::string& error);
  // One of a mesh's arrays, and what takes them: `bytes` bytes at `data`
  // for byte `at` of `array` (pieces in order; the positions in one piece).
  // False stops the writing.
  enum class Array { kPositions, kIndices, kNormals, kVertexColors };
  using ArraySink = std::function<bool(Array array, std::size_t at, const void* data, std::size_t bytes)>;
  // Gives `sink` the arrays of the scene's mesh `mesh`, with the counts
  // `sizes` that ToProduct gave for it. False with a reason in `error` when
  // a coordinate is not a finite number (before any position is given),
  // the counts do not fit the mesh or the sink says no.
  static bool WriteArrays(const aiScene& scene, std::size_t mesh, const PELMWebMeshProductCodec::ArraySizes& sizes,
                          const ArraySink& sink, std::string& error);

  // The note ToProduct leaves for an OBJ group named `name` left out for
  // having no face.
  // (Defined here: the OBJ structure gives it too, in code that otherwise
  // needs nothing of the parser.)
  static std::string EmptyGroupNote(const std::string& name) {
    return "the group \"" + name + "\" has no face: left out";
  }

 private:
  static bool Convert(const aiScene& scene, const std::vector<MeshFacts>& facts, const char* format,
                      PELMWebMeshProduct& product, std::vector<PELMWebMeshProductCodec::ArraySizes>* sizes,
                      std::string& error);
};
