#include "PELMWebMeshSceneConverter.h"

#include <assimp/scene.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

static_assert(std::is_same_v<ai_real, float>, "the parser must give single-precision coordinates");
static_assert(sizeof(aiVector3D) == 3 * sizeof(float), "a parser vector must be three packed floats");

namespace {

// One placement of a mesh in the scene.
struct Instance {
  const aiMesh* mesh = nullptr;
  aiMatrix4x4 transform;
  bool identity = true;
};

// What a mesh holds, checked once for all its instances.
struct MeshSummary {
  std::size_t triangles = 0;
  // Faces that are exactly the vertices taken three by three.
  bool soup = true;
};

bool IsIdentity(const aiMatrix4x4& m) { return m.IsIdentity(); }

bool CollectInstances(const aiScene& scene, std::vector<Instance>& instances, std::string& error) {
  if (scene.mRootNode == nullptr) {
    for (unsigned int i = 0; i < scene.mNumMeshes; ++i) instances.push_back({scene.mMeshes[i], aiMatrix4x4(), true});
    return true;
  }
  struct Pending {
    const aiNode* node;
    aiMatrix4x4 parent;
    std::size_t depth;
  };
  std::vector<Pending> stack{{scene.mRootNode, aiMatrix4x4(), 1}};
  std::size_t visited = 0;
  while (!stack.empty()) {
    const Pending pending = stack.back();
    stack.pop_back();
    if (++visited > PELMWebMeshSceneConverter::kMaxNodes) {
      error = "the model has more than " + std::to_string(PELMWebMeshSceneConverter::kMaxNodes) + " nodes";
      return false;
    }
    if (pending.depth > PELMWebMeshSceneConverter::kMaxNodeDepth) {
      error = "the model's node hierarchy is deeper than " + std::to_string(PELMWebMeshSceneConverter::kMaxNodeDepth);
      return false;
    }
    const aiNode& node = *pending.node;
    const aiMatrix4x4 transform = pending.parent * node.mTransformation;
    for (unsigned int k = 0; k < node.mNumMeshes; ++k) {
      const unsigned int index = node.mMeshes[k];
      if (index >= scene.mNumMeshes || scene.mMeshes[index] == nullptr) {
        error = "a node of the model names mesh " + std::to_string(index) + ", which does not exist";
        return false;
      }
      instances.push_back({scene.mMeshes[index], transform, IsIdentity(transform)});
    }
    for (unsigned int c = node.mNumChildren; c-- > 0;)
      if (node.mChildren[c] != nullptr) stack.push_back({node.mChildren[c], transform, pending.depth + 1});
  }
  return true;
}

bool Summarize(const aiMesh& mesh, MeshSummary& summary, std::string& error) {
  if (mesh.mNumVertices > 0 && mesh.mVertices == nullptr) {
    error = "a mesh of the model has no vertex positions";
    return false;
  }
  if (mesh.mNumFaces > 0 && mesh.mFaces == nullptr) {
    error = "a mesh of the model has no faces";
    return false;
  }
  summary.soup = mesh.mNumVertices == 3ull * mesh.mNumFaces;
  for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
    const aiFace& face = mesh.mFaces[f];
    if (face.mNumIndices != 3) {
      summary.soup = false;  // a point or a line: left out
      continue;
    }
    if (face.mIndices == nullptr) {
      error = "a face of the model has no vertex indices";
      return false;
    }
    for (unsigned int c = 0; c < 3; ++c) {
      if (face.mIndices[c] >= mesh.mNumVertices) {
        error = "a face of the model names vertex " + std::to_string(face.mIndices[c]) + " of a mesh of " +
                std::to_string(mesh.mNumVertices) + " vertices";
        return false;
      }
      if (face.mIndices[c] != 3 * f + c) summary.soup = false;
    }
    ++summary.triangles;
  }
  return true;
}

// Writes `v` scaled to unit length at `out`, or zero when it has no length
// or is not a number.
void StoreUnit(aiVector3D v, float* out) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(length > 0.f) || !std::isfinite(length)) {
    out[0] = out[1] = out[2] = 0.f;
    return;
  }
  out[0] = v.x / length;
  out[1] = v.y / length;
  out[2] = v.z / length;
}

bool HasLength(const aiVector3D& v) {
  const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
  return squared > 0.f && std::isfinite(squared);
}

aiVector3D Geometric(const float* positions, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  const aiVector3D pa(positions[3 * a], positions[3 * a + 1], positions[3 * a + 2]);
  const aiVector3D pb(positions[3 * b], positions[3 * b + 1], positions[3 * b + 2]);
  const aiVector3D pc(positions[3 * c], positions[3 * c + 1], positions[3 * c + 2]);
  return (pb - pa) ^ (pc - pa);
}

// Normals follow the inverse transpose of the placement's linear part.
aiMatrix3x3 NormalMatrix(const aiMatrix4x4& transform) {
  aiMatrix3x3 linear(transform);
  return linear.Inverse().Transpose();
}

}  // namespace

KORPtr<KORTriangleSet> PELMWebMeshSceneConverter::Convert(const aiScene& scene, Normals normals, std::string& error) {
  std::vector<Instance> instances;
  if (!CollectInstances(scene, instances, error)) return nullptr;

  std::vector<MeshSummary> summaries(instances.size());
  std::uint64_t triangles = 0;
  std::uint64_t vertices = 0;
  bool soup = true;
  bool vertexNormals = normals == Normals::kFromFileVertices;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const aiMesh& mesh = *instances[i].mesh;
    if (!Summarize(mesh, summaries[i], error)) return nullptr;
    triangles += summaries[i].triangles;
    vertices += mesh.mNumVertices;
    soup = soup && summaries[i].soup;
    if (mesh.mNormals == nullptr && summaries[i].triangles > 0) vertexNormals = false;
    if (triangles > kMaxTriangles) {
      error = "the model has more than " + std::to_string(kMaxTriangles) + " triangles";
      return nullptr;
    }
  }
  if (triangles == 0) {
    error = "the model holds no triangle";
    return nullptr;
  }
  if (vertices > std::numeric_limits<std::uint32_t>::max()) {
    error = "the model has too many vertices";
    return nullptr;
  }

  std::vector<float> positions(3 * static_cast<std::size_t>(vertices));
  std::vector<std::uint32_t> indices;
  if (!soup) indices.reserve(3 * static_cast<std::size_t>(triangles));
  std::vector<float> normalData(3 * static_cast<std::size_t>(vertexNormals ? vertices : triangles));

  std::uint64_t firstVertex = 0;
  std::size_t triangle = 0;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const Instance& instance = instances[i];
    const aiMesh& mesh = *instance.mesh;
    float* out = positions.data() + 3 * firstVertex;
    if (instance.identity) {
      if (mesh.mNumVertices > 0) std::memcpy(out, mesh.mVertices, sizeof(aiVector3D) * mesh.mNumVertices);
    } else {
      for (unsigned int v = 0; v < mesh.mNumVertices; ++v) {
        const aiVector3D p = instance.transform * mesh.mVertices[v];
        out[3 * v] = p.x;
        out[3 * v + 1] = p.y;
        out[3 * v + 2] = p.z;
      }
    }
    const aiMatrix3x3 normalMatrix = instance.identity ? aiMatrix3x3() : NormalMatrix(instance.transform);

    if (vertexNormals && mesh.mNormals != nullptr) {  // a mesh of points alone may have none: zero
      float* n = normalData.data() + 3 * firstVertex;
      for (unsigned int v = 0; v < mesh.mNumVertices; ++v)
        StoreUnit(instance.identity ? mesh.mNormals[v] : normalMatrix * mesh.mNormals[v], n + 3 * v);
    }
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices != 3) continue;
      const std::uint64_t a = firstVertex + face.mIndices[0];
      const std::uint64_t b = firstVertex + face.mIndices[1];
      const std::uint64_t c = firstVertex + face.mIndices[2];
      if (!soup)
        indices.insert(indices.end(),
                       {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(c)});
      if (!vertexNormals) {
        aiVector3D n;
        if (normals == Normals::kFromFileFacets && mesh.mNormals != nullptr) {
          n = mesh.mNormals[face.mIndices[0]];
          if (!instance.identity) n = normalMatrix * n;
        }
        if (!HasLength(n)) n = Geometric(positions.data(), a, b, c);
        StoreUnit(n, normalData.data() + 3 * triangle);
      }
      ++triangle;
    }
    firstVertex += mesh.mNumVertices;
  }

  const auto binding =
      vertexNormals ? KORTriangleSet::NormalBinding::kPerVertex : KORTriangleSet::NormalBinding::kPerTriangle;
  KORPtr<KORTriangleSet> set =
      KORTriangleSet::Create(std::move(positions), std::move(indices), std::move(normalData), binding);
  if (!set) error = "a coordinate of the model is not a finite number";
  return set;
}
