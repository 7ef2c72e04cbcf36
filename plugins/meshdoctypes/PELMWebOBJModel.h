// PELMWebOBJModel: an OBJ model as the model parser keeps it while it reads
// the text, filled statement by statement by PELMWebOBJReader: its vertices
// and normals, the corners of its faces (each naming a vertex, resolved),
// its objects (one per new "o" name and per change of "g" group; faces before
// either make "defaultobject"), their meshes (a new one when the material
// changes under faces of another), its materials by name (the parser's
// "DefaultMaterial" first), and the objects and groups of the text as
// PELMWebOBJStructure::Scan finds them. ToProduct makes of it the product
// the reader process and the structure's nesting make of the same text. Not
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "PELMWebMeshProduct.h"
#include "PELMWebOBJReader.h"
#include "PELMWebOBJStructure.h"

class PELMWebOBJModel final {
 public:
  // A face's normal that counts back past the first one (the mesh then has
  // none), and a corner without one.
  static constexpr std::uint32_t kNormalBefore = 0xFFFFFFFEu;
  static constexpr std::uint32_t kNoNormal = 0xFFFFFFFFu;

  PELMWebOBJModel();
  PELMWebOBJModel(const PELMWebOBJModel&) = delete;
  PELMWebOBJModel& operator=(const PELMWebOBJModel&) = delete;

  // x, y, z at `xyz`.
  void AddVertex(const float* xyz);
  void AddNormal(const float* xyz);
  void AddTexCoord() { ++_texCoords; }
  std::size_t Vertices() const { return _vertices.size() / 3; }
  std::size_t Normals() const { return _normals.size() / 3; }
  std::size_t TexCoords() const { return _texCoords; }
  std::size_t Corners() const { return _cornerVertex.size(); }

  // A face: BeginFace gives its first corner; then its corners' vertices
  // (0-based; checked against the vertices by ToProduct, as the parser takes
  // vertices given later too) and its normals in the order the text gives
  // them (0-based, or kNormalBefore); AddFace ends it. REQUIRES: at least
  // three corners.
  std::size_t BeginFace();
  void AddCorner(std::uint32_t vertex) { _cornerVertex.push_back(vertex); }
  void AddFaceNormal(std::uint32_t normal) { _faceNormals.push_back(normal); }
  void AddFace(std::size_t firstCorner, bool hasNormal);

  // "o NAME": an object named before is taken up again.
  void ObjectNamed(std::string_view name);
  // "g NAME".
  void Group(std::string_view name);
  // "usemtl NAME".
  void UseMaterial(std::string_view name);
  // An "o" or "g" line as PELMWebOBJStructure::Scan takes it (its name
  // trimmed).
  void Entry(std::string_view name, bool group);

  // The product (replacing `product`): kRead, or kBad with the reason in
  // `error` (a corner naming no vertex, a coordinate that is not a finite
  // number, too many triangles, none), or kNotOurs when a polygon is too
  // irregular for the ear search's budget.
  PELMWebOBJReader::Result ToProduct(PELMWebMeshProduct& product, std::string& error);

 private:
  static constexpr std::uint32_t kNoMaterial = 0xFFFFFFFFu;

  struct Mesh {
    std::uint32_t material = kNoMaterial;
    bool normals = false;
    bool polygons = false;
    std::size_t firstFace = 0;
    std::size_t firstCorner = 0;
  };
  struct Object {
    std::string name;
    std::vector<std::uint32_t> meshes;
  };

  void MakeObject(std::string_view name);
  void MakeMesh();

  std::vector<float> _vertices;
  std::vector<float> _normals;
  std::size_t _texCoords = 0;
  // Per corner, in the order the faces give them.
  std::vector<std::uint32_t> _cornerVertex;
  std::vector<std::uint32_t> _cornerNormal;  // empty until a face gives a normal
  bool _anyNormals = false;
  std::vector<std::uint32_t> _faceCorners;
  std::vector<std::uint32_t> _faceNormals;  // the normals of the face at hand

  std::vector<Mesh> _meshes;
  std::vector<Object> _objects;
  std::unordered_map<std::string, std::uint32_t> _objectByName;  // the first of each name
  std::vector<std::string> _materials;
  std::unordered_map<std::string, std::uint32_t> _materialByName;
  std::int64_t _material = -1;
  std::int64_t _object = -1;
  std::int64_t _mesh = -1;
  std::string _activeGroup;

  std::vector<PELMWebOBJStructure::Entry> _entries;
  std::unordered_map<std::string, std::size_t> _entryByName;
  std::int64_t _entryObject = -1;
  std::string _entryGroup;
  bool _entriesOver = false;
};
