/*
 * Flattens a parsed scene into a single triangle set, in stages that must run in order.
 * CheckMeshes verifies pointers and indices and records facts per mesh; Convert relies on those
 * facts and reads faces without checking them again. Convert first lists every placement of every
 * mesh, then totals them to choose limits, indexing and normal binding, and only then fills the
 * arrays. When a single unmoved mesh already has the right layout, its vertex array changes owner
 * instead of being copied, which alters the scene.
 */
#include "PELMWebMeshSceneConverter.h"

#include <assimp/scene.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

// Convert reads vertex arrays as plain floats and may hand one over as such; both casts depend on
// this type and on the packed size below.
static_assert(std::is_same_v<ai_real, float>, "the parser must give single-precision coordinates");
static_assert(sizeof(aiVector3D) == 3 * sizeof(float), "a parser vector must be three packed floats");

namespace {

// One placement of a mesh in the scene.
struct Instance {
  const aiMesh* mesh = nullptr;
  unsigned int index = 0;  // in the scene's meshes
  aiMatrix4x4 transform;
  bool identity = true;
};

bool IsIdentity(const aiMatrix4x4& m) { return m.IsIdentity(); }

// Walks the node tree with its own stack instead of recursion, so a deep hierarchy cannot exhaust
// the call stack. A scene without a root node gives each mesh once, unmoved. On failure
// `instances` may be partly filled.
bool CollectInstances(const aiScene& scene, std::vector<Instance>& instances, std::string& error) {
  if (scene.mRootNode == nullptr) {
    for (unsigned int i = 0; i < scene.mNumMeshes; ++i) instances.push_back({scene.mMeshes[i], i, aiMatrix4x4(), true});
    return true;
  }
  struct Pending {
    const aiNode* node;
    // Product of the transformations of all ancestors, the node's own not yet included.
    aiMatrix4x4 parent;
    std::size_t depth;
  };
  std::vector<Pending> stack{{scene.mRootNode, aiMatrix4x4(), 1}};
  std::size_t visited = 0;
  while (!stack.empty()) {
    // Taken by value: the pop destroys the stack's element, and the pushes below may move the
    // storage.
    const Pending pending = stack.back();
    stack.pop_back();
    if (++visited > PELMWebMeshSceneConverter::kMaxNodes) {
      error = "the model has more than " + std::to_string(PELMWebMeshSceneConverter::kMaxNodes) + " nodes";
      return false;
    }
    // The root has depth 1, so a node at depth 1024 is still accepted and one at 1025 is refused.
    if (pending.depth > PELMWebMeshSceneConverter::kMaxNodeDepth) {
      error = "the model's node hierarchy is deeper than " + std::to_string(PELMWebMeshSceneConverter::kMaxNodeDepth);
      return false;
    }
    const aiNode& node = *pending.node;
    // The parent stands on the left, so the node's own transformation acts first. With a parent
    // moving by 10 in x and a child scaling by 2, x = 1 becomes 2, then 12.
    const aiMatrix4x4 transform = pending.parent * node.mTransformation;
    for (unsigned int k = 0; k < node.mNumMeshes; ++k) {
      const unsigned int index = node.mMeshes[k];
      // Convert uses this index to look up the mesh's facts, so it must be in range before an
      // instance is stored.
      if (index >= scene.mNumMeshes || scene.mMeshes[index] == nullptr) {
        error = "a node of the model names mesh " + std::to_string(index) + ", which does not exist";
        return false;
      }
      instances.push_back({scene.mMeshes[index], index, transform, IsIdentity(transform)});
    }
    // Pushed last to first, so that the first child is popped first and meshes come out in the
    // order of the tree.
    for (unsigned int c = node.mNumChildren; c-- > 0;)
      if (node.mChildren[c] != nullptr) stack.push_back({node.mChildren[c], transform, pending.depth + 1});
  }
  return true;
}

// `v` scaled to unit length, or zero when it has no length or is not a
// number.
aiVector3D Unit(const aiVector3D& v) {
  const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
  if (squared > 0.9999f && squared < 1.0001f) return v;  // already of unit length, as files mostly give them
  const float length = std::sqrt(squared);
  // Written as a negation so that a NaN length, for which every comparison is false, also gives
  // zero. A squared length that overflows to infinity ends here too.
  if (!(length > 0.f) || !std::isfinite(length)) return aiVector3D();
  return aiVector3D(v.x / length, v.y / length, v.z / length);
}

// Gives back a vertex array that the parser made (as an array of its
// vectors) and a triangle set adopted.
void ReleaseParserVertices(float* vertices) { delete[] reinterpret_cast<aiVector3D*>(vertices); }

// Normals follow the inverse transpose of the placement's linear part.
aiMatrix3x3 NormalMatrix(const aiMatrix4x4& transform) {
  // The 3x3 part drops the translation, which must not affect directions. For a scale of 2 in x,
  // normal (1, 1, 0) becomes (0.5, 1, 0), no longer of its former length, so Convert passes the
  // result through Unit.
  aiMatrix3x3 linear(transform);
  return linear.Inverse().Transpose();
}

}  // namespace

// Entry m of `facts` describes mesh m. Faces that are not triangles are valid here but are not
// counted in `triangles`. After a failure the entries are incomplete and must not be used.
bool PELMWebMeshSceneConverter::CheckMeshes(const aiScene& scene, std::vector<MeshFacts>& facts, std::string& error) {
  facts.assign(scene.mNumMeshes, MeshFacts());
  if (scene.mNumMeshes > 0 && scene.mMeshes == nullptr) {
    error = "the model's meshes are missing";
    return false;
  }
  for (unsigned int m = 0; m < scene.mNumMeshes; ++m) {
    const aiMesh* mesh = scene.mMeshes[m];
    if (mesh == nullptr) {
      error = "mesh " + std::to_string(m) + " of the model is missing";
      return false;
    }
    if ((mesh->mNumVertices > 0 && mesh->mVertices == nullptr) || (mesh->mNumFaces > 0 && mesh->mFaces == nullptr)) {
      error = "a mesh of the model has no vertex positions or no faces";
      return false;
    }
    MeshFacts& fact = facts[m];
    // A first condition only; the face loop can still clear it. The 64-bit product keeps a huge
    // face count from wrapping round to a matching vertex count.
    fact.soup = mesh->mNumVertices == 3ull * mesh->mNumFaces;
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices == 0 || face.mIndices == nullptr) {
        error = "a face of the model has no vertex";
        return false;
      }
      for (unsigned int c = 0; c < face.mNumIndices; ++c) {
        if (face.mIndices[c] >= mesh->mNumVertices) {
          error = "a face of the model names vertex " + std::to_string(face.mIndices[c]) + " of a mesh of " +
                  std::to_string(mesh->mNumVertices) + " vertices";
          return false;
        }
      }
      if (face.mNumIndices != 3) {
        fact.soup = false;
        fact.polygons = fact.polygons || face.mNumIndices > 3;
        continue;
      }
      // Face 2, for example, must name vertices 6, 7 and 8 in that order; otherwise its indices
      // carry information and have to be kept.
      if (face.mIndices[0] != 3 * f || face.mIndices[1] != 3 * f + 1 || face.mIndices[2] != 3 * f + 2)
        fact.soup = false;
      ++fact.triangles;
    }
  }
  return true;
}

KORPtr<KORTriangleSet> PELMWebMeshSceneConverter::Convert(aiScene& scene, const std::vector<MeshFacts>& facts,
                                                          Normals normals, std::string& error) {
  // Facts are looked up by mesh index below, so a list of another length could be read out of
  // bounds. Only the length is compared, not whether the scene has changed since.
  if (facts.size() != scene.mNumMeshes) {
    error = "the model was not checked";
    return nullptr;
  }
  std::vector<Instance> instances;
  if (!CollectInstances(scene, instances, error)) return nullptr;

  std::uint64_t triangles = 0;
  std::uint64_t vertices = 0;
  // Meshes that are each laid out three by three stay so when joined end to end, so the merged set
  // needs indices only if some instance breaks the pattern.
  bool soup = true;
  bool vertexNormals = normals == Normals::kFromFileVertices;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const aiMesh& mesh = *instances[i].mesh;
    const MeshFacts& fact = facts[instances[i].index];
    triangles += fact.triangles;
    vertices += mesh.mNumVertices;
    soup = soup && fact.soup;
    // The set has a single normal binding, so one mesh with triangles but no normals switches the
    // whole model to normals per triangle.
    if (mesh.mNormals == nullptr && fact.triangles > 0) vertexNormals = false;
    if (triangles > kMaxTriangles) {
      error = "the model has more than " + std::to_string(kMaxTriangles) + " triangles";
      return nullptr;
    }
  }
  if (triangles == 0) {
    error = "the model holds no triangle";
    return nullptr;
  }
  // Indices in the merged set are 32-bit, and every vertex must be reachable by one.
  if (vertices > std::numeric_limits<std::uint32_t>::max()) {
    error = "the model has too many vertices";
    return nullptr;
  }

  // One unplaced mesh of vertices three by three (binary STL, for one): its
  // vertex array becomes the set's as it stands.
  const bool adopt = instances.size() == 1 && instances[0].identity && soup;
  std::vector<float> positions;
  if (!adopt) positions.reserve(3 * static_cast<std::size_t>(vertices));
  std::vector<std::uint32_t> indices;
  if (!soup) indices.reserve(3 * static_cast<std::size_t>(triangles));
  // Per vertex: zero for meshes without normals. Per triangle: made by the
  // set from the winding, with its bounding box.
  std::vector<float> normalData;
  if (vertexNormals) normalData.resize(3 * static_cast<std::size_t>(vertices));

  // Where the current instance's vertices begin in the merged arrays. After a mesh of 4 vertices
  // it is 4: index 2 of the next mesh becomes 6, and its normals start at float 12.
  std::uint64_t firstVertex = 0;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const Instance& instance = instances[i];
    const aiMesh& mesh = *instance.mesh;
    if (!adopt && instance.identity) {
      const float* in = reinterpret_cast<const float*>(mesh.mVertices);
      positions.insert(positions.end(), in, in + 3 * std::size_t{mesh.mNumVertices});
    } else if (!adopt) {
      for (unsigned int v = 0; v < mesh.mNumVertices; ++v) {
        const aiVector3D p = instance.transform * mesh.mVertices[v];
        positions.insert(positions.end(), {p.x, p.y, p.z});
      }
    }
    if (vertexNormals && mesh.mNormals != nullptr) {  // a mesh of points alone may have none: zero
      const aiMatrix3x3 normalMatrix = instance.identity ? aiMatrix3x3() : NormalMatrix(instance.transform);
      float* n = normalData.data() + 3 * firstVertex;
      for (unsigned int v = 0; v < mesh.mNumVertices; ++v) {
        const aiVector3D u = Unit(instance.identity ? mesh.mNormals[v] : normalMatrix * mesh.mNormals[v]);
        n[3 * v] = u.x;
        n[3 * v + 1] = u.y;
        n[3 * v + 2] = u.z;
      }
    }
    if (!soup) {
      for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        // Points, lines and polygons are dropped here, but their vertices were copied above, so
        // the offsets of later meshes still hold.
        if (face.mNumIndices != 3) continue;
        for (unsigned int c = 0; c < 3; ++c)
          indices.push_back(static_cast<std::uint32_t>(firstVertex + face.mIndices[c]));
      }
    }
    firstVertex += mesh.mNumVertices;
  }

  const auto binding =
      vertexNormals ? KORTriangleSet::NormalBinding::kPerVertex : KORTriangleSet::NormalBinding::kPerTriangle;
  KORPtr<KORTriangleSet> set;
  if (adopt) {
    aiMesh& mesh = const_cast<aiMesh&>(*instances[0].mesh);
    // Ownership moves here: with the pointer cleared, the scene's destructor no longer frees the
    // array, which is then released through ReleaseParserVertices. This must follow the loop
    // above, which still needs the mesh's vertex count.
    float* taken = reinterpret_cast<float*>(std::exchange(mesh.mVertices, nullptr));
    const std::size_t floatCount = 3 * std::size_t{std::exchange(mesh.mNumVertices, 0u)};
    set = KORTriangleSet::CreateAdopting(taken, floatCount, &ReleaseParserVertices, std::move(indices),
                                         std::move(normalData), binding);
  } else {
    set = KORTriangleSet::Create(std::move(positions), std::move(indices), std::move(normalData), binding);
  }
  if (!set) error = "a coordinate of the model is not a finite number";
  return set;
}
