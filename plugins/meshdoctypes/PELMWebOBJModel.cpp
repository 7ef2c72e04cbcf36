#include "PELMWebOBJModel.h"

#include <cmath>
#include <limits>
#include <utility>

#include "PELMWebMeshSceneConverter.h"
#include "PELMWebOBJPolygonCutter.h"

namespace {

// The parser's names: the material every model has, and the object of the
// faces that come before any "o" or "g".
constexpr const char* kDefaultMaterial = "DefaultMaterial";
constexpr const char* kDefaultObject = "defaultobject";
// The grey of a material no library colours, as the parser gives it.
constexpr float kDefaultGrey = 0.6f;
// The ear search's point tests, over the whole model: a fixed allowance and
// some per corner (a convex polygon of n corners takes about n * n).
constexpr std::uint64_t kCutBudget = std::uint64_t{1} << 26;
constexpr std::uint64_t kCutBudgetPerCorner = 64;

// A normal of the file at unit length, as the reader process gives it.
void Unit(const float* in, float* out) {
  const float squared = in[0] * in[0] + in[1] * in[1] + in[2] * in[2];
  if (squared > 0.9999f && squared < 1.0001f) {
    out[0] = in[0], out[1] = in[1], out[2] = in[2];
    return;
  }
  const float length = std::sqrt(squared);
  if (!(length > 0.f) || !std::isfinite(length)) {
    out[0] = out[1] = out[2] = 0.f;
    return;
  }
  out[0] = in[0] / length, out[1] = in[1] / length, out[2] = in[2] / length;
}

}  // namespace

PELMWebOBJModel::PELMWebOBJModel() : _materials{kDefaultMaterial}, _materialByName{{kDefaultMaterial, 0}} {}

void PELMWebOBJModel::AddVertex(const float* xyz) { _vertices.insert(_vertices.end(), xyz, xyz + 3); }

void PELMWebOBJModel::AddNormal(const float* xyz) { _normals.insert(_normals.end(), xyz, xyz + 3); }

std::size_t PELMWebOBJModel::BeginFace() {
  _faceNormals.clear();
  return _cornerVertex.size();
}

void PELMWebOBJModel::AddFace(std::size_t firstCorner, bool hasNormal) {
  const std::size_t corners = _cornerVertex.size() - firstCorner;
  if (_object < 0) {
    MakeObject(kDefaultObject);
    _meshes.back().firstCorner = firstCorner;  // this face's corners are in
  }
  Mesh& mesh = _meshes[static_cast<std::size_t>(_mesh)];
  mesh.normals = mesh.normals || hasNormal;
  mesh.polygons = mesh.polygons || corners > 3;
  _faceCorners.push_back(static_cast<std::uint32_t>(corners));
  // The k-th normal of a face goes to its k-th corner, whichever corner
  // gave it.
  _anyNormals = _anyNormals || !_faceNormals.empty();
  if (_anyNormals) {
    _cornerNormal.resize(_cornerVertex.size(), kNoNormal);
    for (std::size_t k = 0; k < _faceNormals.size() && k < corners; ++k) _cornerNormal[firstCorner + k] = _faceNormals[k];
  }
}

void PELMWebOBJModel::MakeMesh() {
  Mesh mesh;
  mesh.firstFace = _faceCorners.size();
  mesh.firstCorner = _cornerVertex.size();
  _mesh = static_cast<std::int64_t>(_meshes.size());
  if (_object >= 0) _objects[static_cast<std::size_t>(_object)].meshes.push_back(static_cast<std::uint32_t>(_mesh));
  _meshes.push_back(mesh);
}

void PELMWebOBJModel::MakeObject(std::string_view name) {
  _object = static_cast<std::int64_t>(_objects.size());
  _objects.push_back(Object{std::string(name), {}});
  _objectByName.try_emplace(std::string(name), static_cast<std::uint32_t>(_object));
  MakeMesh();
  if (_material >= 0) _meshes.back().material = static_cast<std::uint32_t>(_material);
}

void PELMWebOBJModel::ObjectNamed(std::string_view name) {
  // An object named before is taken up again (its faces go on in the mesh
  // at hand, as the parser has it).
  const auto found = _objectByName.find(std::string(name));
  if (found != _objectByName.end())
    _object = found->second;
  else
    MakeObject(name);
}

void PELMWebOBJModel::Group(std::string_view name) {
  if (name == _activeGroup) return;
  // Each change of group is an object of its own, even under a name seen
  // before.
  MakeObject(name);
  _activeGroup = std::string(name);
}

void PELMWebOBJModel::UseMaterial(std::string_view name) {
  if (_material >= 0 && _materials[static_cast<std::size_t>(_material)] == name) return;
  const auto found = _materialByName.try_emplace(std::string(name), static_cast<std::uint32_t>(_materials.size()));
  if (found.second) _materials.emplace_back(name);
  const std::uint32_t index = found.first->second;
  _material = index;
  // A mesh has one material: faces already in one of another get a new one.
  const bool fresh = _mesh < 0 || (_meshes[static_cast<std::size_t>(_mesh)].material != kNoMaterial &&
                                   _meshes[static_cast<std::size_t>(_mesh)].material != index &&
                                   _meshes[static_cast<std::size_t>(_mesh)].firstFace != _faceCorners.size());
  if (fresh) MakeMesh();
  _meshes[static_cast<std::size_t>(_mesh)].material = index;
}

// As PELMWebOBJStructure::Scan takes the line.
void PELMWebOBJModel::Entry(std::string_view name, bool group) {
  if (_entriesOver || name.empty()) return;
  std::string key(name);
  if (group) {
    if (key == _entryGroup) return;
    _entryGroup = key;
  } else if (const auto seen = _entryByName.find(key); seen != _entryByName.end()) {
    _entryObject = _entries[seen->second].group ? -1 : static_cast<std::int64_t>(seen->second);
    return;
  }
  if (_entries.size() >= PELMWebOBJStructure::kMaxEntries) {
    _entriesOver = true;
    _entries.clear();
    return;
  }
  const std::size_t index = _entries.size();
  _entryByName.try_emplace(key, index);
  _entries.push_back(PELMWebOBJStructure::Entry{std::move(key), group, group ? _entryObject : -1});
  if (!group) _entryObject = static_cast<std::int64_t>(index);
}

PELMWebOBJReader::Result PELMWebOBJModel::ToProduct(PELMWebMeshProduct& product, std::string& error) {
  using Result = PELMWebOBJReader::Result;
  product = PELMWebMeshProduct();
  const std::size_t vertices = _vertices.size() / 3;
  const std::size_t normals = _normals.size() / 3;
  // Every corner names a vertex that exists and has a place.
  for (const std::uint32_t v : _cornerVertex) {
    if (v >= vertices) {
      error = "a face names vertex " + std::to_string(std::uint64_t{v} + 1) + ", but the model has " +
               std::to_string(vertices);
      return Result::kBad;
    }
  }
  constexpr float kMax = std::numeric_limits<float>::max();
  for (const std::uint32_t v : _cornerVertex) {
    const float* at = _vertices.data() + 3 * std::size_t{v};
    if (!(std::fabs(at[0]) <= kMax && std::fabs(at[1]) <= kMax && std::fabs(at[2]) <= kMax)) {
      error = "a coordinate of the model is not a finite number";
      return Result::kBad;
    }
  }

  product.materials.reserve(_materials.size());
  for (const std::string& name : _materials) {
    PELMWebMeshProduct::Material material;
    material.name = name;
    material.baseColor = {kDefaultGrey, kDefaultGrey, kDefaultGrey, 1.f};
    product.materials.push_back(std::move(material));
  }

  PELMWebOBJPolygonCutter cutter(kCutBudget + kCutBudgetPerCorner * _cornerVertex.size());
  const auto meshEnd = [this](std::size_t m, bool faces) {
    if (m + 1 < _meshes.size()) return faces ? _meshes[m + 1].firstFace : _meshes[m + 1].firstCorner;
    return faces ? _faceCorners.size() : _cornerVertex.size();
  };
  std::uint64_t triangles = 0;
  PELMWebMeshProduct::Node root;
  root.name = PELMWebMeshSceneConverter::kUnnamedModel;
  product.nodes.push_back(std::move(root));
  for (const Object& object : _objects) {
    std::vector<std::uint32_t> shown;
    for (const std::uint32_t m : object.meshes) {
      const Mesh& mesh = _meshes[m];
      const std::size_t faceEnd = meshEnd(m, true), cornerEnd = meshEnd(m, false);
      if (faceEnd == mesh.firstFace) continue;  // a mesh without faces is none
      const auto index = static_cast<std::uint32_t>(product.meshes.size());
      shown.push_back(index);
      product.meshes.emplace_back();
      PELMWebMeshProduct::Mesh& made = product.meshes.back();
      made.material = static_cast<std::int32_t>(mesh.material == kNoMaterial ? 0 : mesh.material);
      const std::size_t corners = cornerEnd - mesh.firstCorner;
      made.positions.resize(3 * corners);
      float* out = made.positions.data();
      for (std::size_t k = mesh.firstCorner; k < cornerEnd; ++k, out += 3) {
        const float* in = _vertices.data() + 3 * std::size_t{_cornerVertex[k]};
        out[0] = in[0], out[1] = in[1], out[2] = in[2];
      }
      std::size_t meshTriangles = faceEnd - mesh.firstFace;
      if (mesh.polygons) {
        made.indices.reserve(3 * (corners - 2 * meshTriangles));
        std::uint32_t first = 0;
        cutter.StartMesh();
        for (std::size_t f = mesh.firstFace; f < faceEnd; ++f) {
          if (!cutter.Cut(made.positions.data(), first, _faceCorners[f], made.indices)) {
            error = "a polygon too irregular for our reader's time";
            return Result::kNotOurs;
          }
          first += _faceCorners[f];
        }
        meshTriangles = made.indices.size() / 3;
        // Cut short by polygons without ears, the triangles may still be
        // the corners three by three.
        bool soup = corners == 3 * meshTriangles;
        for (std::size_t k = 0; soup && k < made.indices.size(); ++k) soup = made.indices[k] == k;
        if (soup) made.indices.clear();
      }
      triangles += meshTriangles;
      if (triangles > PELMWebMeshSceneConverter::kMaxTriangles) {
        error = "the model has more than " + std::to_string(PELMWebMeshSceneConverter::kMaxTriangles) + " triangles";
        return Result::kBad;
      }
      if (meshTriangles == 0) {
        // Its polygons had no ear: the parser's mesh is left without faces,
        // an empty mesh of the product.
        made = PELMWebMeshProduct::Mesh();
        made.material = static_cast<std::int32_t>(mesh.material == kNoMaterial ? 0 : mesh.material);
        continue;
      }
      if (mesh.normals && normals > 0 && _anyNormals) {
        bool ok = true;
        for (std::size_t k = mesh.firstCorner; ok && k < cornerEnd; ++k)
          ok = _cornerNormal[k] == kNoNormal || _cornerNormal[k] < normals;
        if (ok) {
          made.binding = KORTriangleSet::NormalBinding::kPerVertex;
          made.normals.resize(3 * corners);
          float* n = made.normals.data();
          for (std::size_t k = mesh.firstCorner; k < cornerEnd; ++k, n += 3) {
            if (_cornerNormal[k] == kNoNormal)
              n[0] = n[1] = n[2] = 0.f;
            else
              Unit(_normals.data() + 3 * std::size_t{_cornerNormal[k]}, n);
          }
        }
      }
    }
    if (shown.empty()) {
      product.notes.push_back(PELMWebMeshSceneConverter::EmptyGroupNote(object.name));
      continue;
    }
    const auto node = static_cast<std::uint32_t>(product.nodes.size());
    product.nodes[0].children.push_back(node);
    PELMWebMeshProduct::Node instance;
    instance.name = object.name;
    instance.reference = static_cast<std::int32_t>(node + 1);
    product.nodes.push_back(std::move(instance));
    PELMWebMeshProduct::Node part;
    part.name = object.name;
    part.meshes = std::move(shown);
    product.nodes.push_back(std::move(part));
  }
  if (triangles == 0) {
    product = PELMWebMeshProduct();
    error = "the model holds no triangle";
    return Result::kBad;
  }
  PELMWebOBJStructure::Nest(_entries, product);
  return Result::kRead;
}
