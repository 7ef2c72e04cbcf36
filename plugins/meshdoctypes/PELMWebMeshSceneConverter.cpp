/*
 * Turns a parsed scene into a product in two stages, both walking memory the parser owns.
 * CheckMeshes goes over every face once and leaves facts per mesh; Convert, behind both ToProduct
 * forms, relies on those facts while it walks the node tree, converting a mesh when a node first
 * shows it. The arrays are either filled during that walk or only counted, and then written by
 * WriteArrays with the same counts. Both ways end in SizeMesh for the counts and WriteMesh for the
 * data, so the two must agree on what each array holds.
 */
#include "PELMWebMeshSceneConverter.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <unordered_map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// WriteMesh hands the parser's positions over as raw floats without converting them, so this and
// the next check must hold for the byte counts and the cast to be right.
static_assert(std::is_same_v<ai_real, float>, "the parser must give single-precision coordinates");
static_assert(sizeof(aiVector3D) == 3 * sizeof(float), "a parser vector must be three packed floats");

namespace {

// `v` scaled to unit length, or zero when it has no length or is not a
// number.
aiVector3D Unit(const aiVector3D& v) {
  // For example (0, 3, 4) gives 25, length 5 and the result (0, 0.6, 0.8). A vector whose squares
  // overflow to infinity, or underflow to zero, gets the zero vector below.
  const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
  if (squared > 0.9999f && squared < 1.0001f) return v;  // already of unit length, as files mostly give them
  const float length = std::sqrt(squared);
  // Written as a negated comparison so that a NaN length, for which every comparison is false, is
  // caught too.
  if (!(length > 0.f) || !std::isfinite(length)) return aiVector3D();
  return aiVector3D(v.x / length, v.y / length, v.z / length);
}

}  // namespace

// The converter later indexes vertices and faces without testing them again, so each pointer and
// index it follows within a mesh is tested here. It stops at the first fault; the entries of
// `facts` from there on are then incomplete.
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
    // The counts alone can rule a soup out: two triangles over 4 shared vertices are none, two
    // over 6 vertices may be one. The loop over the faces then clears the flag when the order
    // differs. The product is taken in 64 bits so that it cannot wrap.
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
      // Points, lines and polygons are legal here but give no triangle: they are not counted, and
      // WriteMesh skips them by the same test. One such face also means that the mesh needs an
      // index array.
      if (face.mNumIndices != 3) {
        fact.soup = false;
        fact.polygons = fact.polygons || face.mNumIndices > 3;
        continue;
      }
      // Face 1 of a soup, for instance, must name vertices 3, 4 and 5 in that order. Only then may
      // SizeMesh leave the indices out, since the vertex order alone gives the triangles.
      if (face.mIndices[0] != 3 * f || face.mIndices[1] != 3 * f + 1 || face.mIndices[2] != 3 * f + 2)
        fact.soup = false;
      ++fact.triangles;
    }
  }
  return true;
}

namespace {

// The parser's name for a glTF object without a name of its own is its
// place in its array, "nodes[3]" or "meshes[0]"; the product's is
// "node3" / "mesh0".
std::string GltfName(const std::string& name, const char* array, const char* single) {
  // "nodes[3]" has 8 characters and the prefix 6, which leaves one digit before the bracket.
  // "nodes[]" fails the length test and, like a name with anything but digits in the brackets, is
  // returned unchanged.
  const std::string prefix = std::string(array) + "[";
  if (name.size() <= prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0 || name.back() != ']')
    return name;
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 1);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return name;
  return single + digits;
}

// The name of the part a glTF node shows: its mesh's, without the "-N" the
// parser appends to each primitive of a mesh of several.
std::string GltfPartName(const aiScene& scene, const aiNode& node) {
  // Reads the node's first mesh without checks: the caller must have run useMeshes on the node and
  // found that it shows at least one mesh.
  std::string name = scene.mMeshes[node.mMeshes[0]]->mName.C_Str();
  // The ending is cut only when the node shows several meshes, so a single mesh that is really
  // named "arm-2" keeps its name. It must go before GltfName is called: "meshes[0]-1" becomes
  // "meshes[0]" and then "mesh0", while with the ending it would not be recognised.
  if (node.mNumMeshes > 1) {
    const std::size_t dash = name.rfind('-');
    if (dash != std::string::npos && dash + 1 < name.size() &&
        name.find_first_not_of("0123456789", dash + 1) == std::string::npos)
      name.erase(dash);
  }
  return GltfName(name, "meshes", "mesh");
}

// A glTF base colour is used whole, its alpha included. Otherwise the diffuse colour is taken,
// with the separate opacity replacing its alpha, and the grey set first remains when the material
// gives no colour.
std::array<float, 4> MaterialColour(const aiMaterial& material, bool gltf) {
  aiColor4D colour(0.8f, 0.8f, 0.8f, 1.f);
  if (!(gltf && material.Get(AI_MATKEY_BASE_COLOR, colour) == AI_SUCCESS)) {
    material.Get(AI_MATKEY_COLOR_DIFFUSE, colour);
    float opacity = 1.f;
    if (material.Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS) colour.a = opacity;
  }
  std::array<float, 4> out{colour.r, colour.g, colour.b, colour.a};
  // Brings each channel into 0 to 1: 1.5 becomes 1, -0.2 becomes 0, and a value that is not finite
  // becomes 1.
  for (float& v : out) v = std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 1.f;
  return out;
}

// The nodes under `root` (itself included), up to a little more than the
// bound: an estimate for reserving, the walk checks the bound.
std::size_t CountNodes(const aiNode& root) {
  std::size_t count = 0;
  std::vector<const aiNode*> stack{&root};
  while (!stack.empty() && count <= PELMWebMeshSceneConverter::kMaxNodes) {
    const aiNode* node = stack.back();
    stack.pop_back();
    ++count;
    for (unsigned int c = 0; c < node->mNumChildren; ++c)
      if (node->mChildren[c] != nullptr) stack.push_back(node->mChildren[c]);
  }
  return count;
}

using ArraySizes = PELMWebMeshProductCodec::ArraySizes;

// The arrays a mesh of the product gets, and its normals' binding.
ArraySizes SizeMesh(const aiMesh& mesh, const PELMWebMeshSceneConverter::MeshFacts& fact, bool fileNormals,
                    KORTriangleSet::NormalBinding& binding) {
  // A cube of 12 triangles over 8 shared vertices gets 24 position floats and 36 indices; as a
  // soup it has 36 vertices, so 108 floats and no indices. `binding` is changed only when normals
  // are given, so the caller's value stays otherwise.
  ArraySizes sizes;
  if (fact.triangles == 0) return sizes;  // points or lines only: an empty mesh
  const std::size_t vertices = mesh.mNumVertices;
  sizes.positions = 3 * vertices;
  if (!fact.soup) sizes.indices = 3 * fact.triangles;
  if (fileNormals && mesh.mNormals != nullptr) {
    binding = KORTriangleSet::NormalBinding::kPerVertex;
    sizes.normals = 3 * vertices;
  }
  if (mesh.mColors[0] != nullptr) sizes.vertexColors = 4 * vertices;
  return sizes;
}

using Array = PELMWebMeshSceneConverter::Array;

// Gives `sink` `vertices` runs of K elements, run v made by `make(v, out)`,
// in pieces of a small buffer (which stays in the cache).
template <class T, std::size_t K, class Make>
bool StreamVertices(const PELMWebMeshSceneConverter::ArraySink& sink, Array array, std::size_t vertices, Make make) {
  // 10000 vertices go out as runs of 4096, 4096 and 1808. For normals (three floats each) the
  // second piece starts at byte 49152. The buffer is on the stack, at most that size for the types
  // used here.
  constexpr std::size_t kVertices = 4096;
  T piece[K * kVertices];
  for (std::size_t start = 0; start < vertices; start += kVertices) {
    const std::size_t n = std::min(kVertices, vertices - start);
    for (std::size_t v = 0; v < n; ++v) make(start + v, piece + K * v);
    if (!sink(array, K * start * sizeof(T), piece, K * n * sizeof(T))) return false;
  }
  return true;
}

// Gives a mesh's arrays, of `sizes` (SizeMesh's), to `sink`: one pass over
// each of the parser's arrays.
bool WriteMesh(const aiMesh& mesh, const ArraySizes& sizes, const PELMWebMeshSceneConverter::ArraySink& sink,
               std::string& error) {
  // The sink only says no, without a reason, so every refused piece gets this one.
  const auto sunk = [&error] {
    error = "the model's product could not be written";
    return false;
  };
  if (sizes.positions > 0) {
    // As they are, once all are known to be finite.
    const float* in = reinterpret_cast<const float*>(mesh.mVertices);
    // A NaN fails the comparison and an infinity exceeds the largest float, so the negated test
    // counts both. All coordinates are tested before the sink sees the first one.
    constexpr float kMax = std::numeric_limits<float>::max();
    std::size_t notFinite = 0;
    for (std::size_t i = 0; i < sizes.positions; ++i) notFinite += static_cast<std::size_t>(!(std::fabs(in[i]) <= kMax));
    if (notFinite != 0) {
      error = "a coordinate of the model is not a finite number";
      return false;
    }
    if (!sink(Array::kPositions, 0, in, sizes.positions * sizeof(float))) return sunk();
  }
  if (sizes.indices > 0) {
    // The triangles' corners, face by face (points and lines left out).
    std::uint32_t piece[3 * 4096];
    // `filled` counts the indices waiting in the piece, `written` those already given, which also
    // sets the byte offset of the next piece. The piece holds 12288, a multiple of three, so whole
    // triangles fill it exactly. 5000 triangles give one full piece and then 2712 indices from
    // byte 49152.
    std::size_t filled = 0;
    std::size_t written = 0;
    // The bound on `sizes.indices` keeps the writing inside the room laid out for the array,
    // whatever the faces hold by now.
    for (unsigned int f = 0; f < mesh.mNumFaces && written + filled + 3 <= sizes.indices; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices != 3) continue;
      piece[filled] = face.mIndices[0];
      piece[filled + 1] = face.mIndices[1];
      piece[filled + 2] = face.mIndices[2];
      filled += 3;
      if (filled == std::size(piece)) {
        if (!sink(Array::kIndices, written * sizeof(std::uint32_t), piece, sizeof piece)) return sunk();
        written += filled;
        filled = 0;
      }
    }
    if (filled > 0 && !sink(Array::kIndices, written * sizeof(std::uint32_t), piece, filled * sizeof(std::uint32_t)))
      return sunk();
    // Fewer triangles than were counted would leave the end of the array unwritten, so that is an
    // error.
    if (written + filled != sizes.indices) {
      error = "the model's faces changed while it was read";
      return false;
    }
  }
  if (sizes.normals > 0 &&
      !StreamVertices<float, 3>(sink, Array::kNormals, sizes.normals / 3, [&mesh](std::size_t v, float* out) {
        const aiVector3D u = Unit(mesh.mNormals[v]);
        out[0] = u.x;
        out[1] = u.y;
        out[2] = u.z;
      }))
    return sunk();
  if (sizes.vertexColors > 0 &&
      !StreamVertices<std::uint8_t, 4>(sink, Array::kVertexColors, sizes.vertexColors / 4,
                                       [&mesh](std::size_t v, std::uint8_t* out) {
                                         const aiColor4D& c = mesh.mColors[0][v];
                                         const float channels[4] = {c.r, c.g, c.b, c.a};
                                         for (int k = 0; k < 4; ++k) {
                                           const float value =
                                               std::isfinite(channels[k]) ? std::clamp(channels[k], 0.f, 1.f) : 1.f;
                                           // Rounds to the nearest step: 0.5 gives 127.5 and so
                                           // 128, and 1 gives 255.
                                           out[k] = static_cast<std::uint8_t>(std::lround(value * 255.f));
                                         }
                                       }))
    return sunk();
  return true;
}

// A mesh of the product with its arrays in its own vectors.
bool ConvertMesh(const aiMesh& mesh, const PELMWebMeshSceneConverter::MeshFacts& fact, bool fileNormals,
                 PELMWebMeshProduct::Mesh& out, std::string& error) {
  // The vectors are sized from the same counts that WriteMesh works by, so every offset and length
  // the sink below receives lies within them.
  const ArraySizes sizes = SizeMesh(mesh, fact, fileNormals, out.binding);
  out.positions.resize(sizes.positions);
  out.indices.resize(sizes.indices);
  out.normals.resize(sizes.normals);
  out.vertexColors.resize(sizes.vertexColors);
  const auto sink = [&out](Array array, std::size_t at, const void* data, std::size_t bytes) {
    char* base = array == Array::kPositions ? reinterpret_cast<char*>(out.positions.data())
                 : array == Array::kIndices ? reinterpret_cast<char*>(out.indices.data())
                 : array == Array::kNormals ? reinterpret_cast<char*>(out.normals.data())
                                            : reinterpret_cast<char*>(out.vertexColors.data());
    std::memcpy(base + at, data, bytes);
    return true;
  };
  return WriteMesh(mesh, sizes, sink, error);
}

}  // namespace

bool PELMWebMeshSceneConverter::ToProduct(const aiScene& scene, const std::vector<MeshFacts>& facts,
                                          const char* format, PELMWebMeshProduct& product, std::string& error) {
  return Convert(scene, facts, format, product, nullptr, error);
}

bool PELMWebMeshSceneConverter::ToProduct(const aiScene& scene, const std::vector<MeshFacts>& facts,
                                          const char* format, PELMWebMeshProduct& product,
                                          std::vector<PELMWebMeshProductCodec::ArraySizes>& sizes, std::string& error) {
  return Convert(scene, facts, format, product, &sizes, error);
}

bool PELMWebMeshSceneConverter::WriteArrays(const aiScene& scene, std::size_t mesh,
                                            const PELMWebMeshProductCodec::ArraySizes& sizes, const ArraySink& sink,
                                            std::string& error) {
  if (mesh >= scene.mNumMeshes || scene.mMeshes[mesh] == nullptr) {
    error = "mesh " + std::to_string(mesh) + " of the model is missing";
    return false;
  }
  // The counts come back from the caller and the scene may have been processed since, so they are
  // held against the mesh as it is now, before WriteMesh reads that many elements from it.
  const aiMesh& m = *scene.mMeshes[mesh];
  if (sizes.positions > 3ull * m.mNumVertices || sizes.normals > 3ull * m.mNumVertices ||
      sizes.vertexColors > 4ull * m.mNumVertices || (sizes.normals > 0 && m.mNormals == nullptr) ||
      (sizes.vertexColors > 0 && m.mColors[0] == nullptr)) {
    error = "the model's meshes changed while it was read";
    return false;
  }
  return WriteMesh(m, sizes, sink, error);
}

// With `sizes` null the arrays are built into the product; otherwise only their counts and
// bindings are set, and no coordinate is looked at. Meshes that no node shows keep their entry,
// empty and with zero counts, so mesh numbers are the same in scene, facts, product and sizes.
bool PELMWebMeshSceneConverter::Convert(const aiScene& scene, const std::vector<MeshFacts>& facts,
                                        const char* format, PELMWebMeshProduct& product,
                                        std::vector<PELMWebMeshProductCodec::ArraySizes>* sizes, std::string& error) {
  product = PELMWebMeshProduct();
  if (sizes != nullptr) sizes->assign(scene.mNumMeshes, PELMWebMeshProductCodec::ArraySizes());
  const std::string type = format == nullptr ? "" : format;
  const bool gltf = type == "gltf" || type == "glb";
  const bool singlePart = type == "stl" || type == "ply";
  const bool obj = !gltf && !singlePart;
  // Empties the product so that no half-built one is left on failure. The reason is taken by value
  // because useMeshes passes `error` itself, which is then assigned.
  const auto fail = [&](std::string reason) {
    product = PELMWebMeshProduct();
    error = std::move(reason);
    return false;
  };
  if (facts.size() != scene.mNumMeshes) return fail("the model was not checked");

  if (!singlePart) {
    product.materials.reserve(scene.mNumMaterials);
    for (unsigned int i = 0; i < scene.mNumMaterials; ++i) {
      PELMWebMeshProduct::Material material;
      if (const aiMaterial* m = scene.mMaterials == nullptr ? nullptr : scene.mMaterials[i]) {
        aiString name;
        if (m->Get(AI_MATKEY_NAME, name) == AI_SUCCESS) material.name = name.C_Str();
        material.baseColor = MaterialColour(*m, gltf);
      }
      // A missing material still gets an entry: the meshes refer to materials by their place in
      // the parser's list, and skipping one would shift all that follow.
      product.materials.push_back(std::move(material));
    }
  }
  // The normals of an STL model are not carried over, so its meshes keep the default binding.
  const bool fileNormals = type != "stl";
  std::vector<bool> converted(scene.mNumMeshes, false);
  // Sized once, before the walk, so that the references useMeshes takes into it stay valid.
  product.meshes.resize(scene.mNumMeshes);
  std::uint64_t triangles = 0;
  // Converts the meshes a node shows (once each) and counts their triangles
  // as often as they are shown.
  const auto useMeshes = [&](const aiNode& node, std::vector<std::uint32_t>& out) {
    for (unsigned int k = 0; k < node.mNumMeshes; ++k) {
      const unsigned int index = node.mMeshes[k];
      if (index >= scene.mNumMeshes || scene.mMeshes[index] == nullptr)
        return fail("a node of the model names mesh " + std::to_string(index) + ", which does not exist");
      // Counted on every showing: a mesh of 12 triangles shown by three nodes adds 36, though it
      // is converted once. The bound is tested before the conversion, so a mesh that exceeds it is
      // never allocated.
      triangles += facts[index].triangles;
      if (triangles > kMaxTriangles)
        return fail("the model has more than " + std::to_string(kMaxTriangles) + " triangles");
      if (!converted[index]) {
        converted[index] = true;
        const aiMesh& mesh = *scene.mMeshes[index];
        PELMWebMeshProduct::Mesh& made = product.meshes[index];
        if (sizes != nullptr)
          (*sizes)[index] = SizeMesh(mesh, facts[index], fileNormals, made.binding);
        else if (!ConvertMesh(mesh, facts[index], fileNormals, made, error))
          return fail(error);
        if (!singlePart && mesh.mMaterialIndex < product.materials.size())
          made.material = static_cast<std::int32_t>(mesh.mMaterialIndex);
      }
      out.push_back(index);
    }
    return true;
  };
  // The glTF placeholder is rewritten first, then a root without a usable name becomes
  // kUnnamedModel. Any other empty name is made from `index`, the node's place in the product.
  const auto nameOf = [&](std::string name, bool root, std::size_t index) {
    if (gltf) name = GltfName(name, "nodes", "node");
    if (root && (name.empty() || name.rfind("$$$___magic___$$$", 0) == 0 || (gltf && name == "ROOT")))
      name = kUnnamedModel;
    if (name.empty()) name = "node" + std::to_string(index);
    return name;
  };

  if (scene.mRootNode == nullptr) return fail("the model holds no triangle");

  if (singlePart) {
    // One part: every mesh of every node (these formats place none), named
    // by the first name the file gives.
    PELMWebMeshProduct::Node root;
    std::string name;
    std::vector<const aiNode*> stack{scene.mRootNode};
    std::size_t visited = 0;
    while (!stack.empty()) {
      const aiNode* node = stack.back();
      stack.pop_back();
      if (++visited > kMaxNodes) return fail("the model has more than " + std::to_string(kMaxNodes) + " nodes");
      if (name.empty()) name = node->mName.C_Str();
      if (!useMeshes(*node, root.meshes)) return false;
      // Pushed from last to first so that the first child is popped next: the nodes are visited in
      // file order, which decides the order of the meshes and which name is found first.
      for (unsigned int c = node->mNumChildren; c-- > 0;)
        if (node->mChildren[c] != nullptr) stack.push_back(node->mChildren[c]);
    }
    root.name = nameOf(name, true, 0);
    product.nodes.push_back(std::move(root));
  } else {
    struct Pending {
      const aiNode* node;
      std::int64_t parent;  // product index, -1 for the root
      std::size_t depth;
    };
    // The walk keeps its own stack, so a deep hierarchy does not use up the call stack before the
    // depth bound ends it. The root has depth 1, so 1024 levels pass and the next one fails.
    std::vector<Pending> stack{{scene.mRootNode, -1, 1}};
    std::vector<std::uint32_t> shown;  // the meshes of the node at hand
    product.nodes.reserve(std::min<std::size_t>(CountNodes(*scene.mRootNode), kMaxNodes) + scene.mNumMeshes);
    // The key is the list in the order shown, so nodes showing meshes 0, 1 and 1, 0 get different
    // parts.
    std::map<std::vector<std::uint32_t>, std::uint32_t> parts;  // meshes shown -> part node
    std::unordered_map<std::uint32_t, std::uint32_t> singleParts;  // the same for one mesh
    std::size_t visited = 0;
    while (!stack.empty()) {
      const Pending pending = stack.back();
      stack.pop_back();
      if (++visited > kMaxNodes) return fail("the model has more than " + std::to_string(kMaxNodes) + " nodes");
      if (pending.depth > kMaxNodeDepth)
        return fail("the model's node hierarchy is deeper than " + std::to_string(kMaxNodeDepth));
      const aiNode& node = *pending.node;
      const bool root = pending.parent < 0;
      // Only a leaf without meshes is dropped; an empty group with children stays, as they need a
      // parent. The root is never dropped, so the product always has its node 0.
      if (obj && !root && node.mNumMeshes == 0 && node.mNumChildren == 0) {
        product.notes.push_back(EmptyGroupNote(nameOf(node.mName.C_Str(), false, product.nodes.size())));
        continue;
      }
      const auto index = static_cast<std::uint32_t>(product.nodes.size());
      PELMWebMeshProduct::Node made;
      made.name = nameOf(node.mName.C_Str(), root, index);
      const aiMatrix4x4& m = node.mTransformation;
      // Row by row: the parser's letter is the row and its digit the column, so a translation sits
      // in places 3, 7 and 11.
      made.matrix = {m.a1, m.a2, m.a3, m.a4, m.b1, m.b2, m.b3, m.b4, m.c1, m.c2, m.c3, m.c4, m.d1, m.d2, m.d3, m.d4};
      for (float v : made.matrix)
        if (!std::isfinite(v)) return fail("a placement of the model is not a finite number");
      shown.clear();
      if (!useMeshes(node, shown)) return false;
      product.nodes.push_back(std::move(made));
      // The parent is found by index, not by a kept pointer, since adding nodes may move the
      // array. It exists already, because a node is pushed on the stack only after its parent was
      // added.
      if (!root) product.nodes[static_cast<std::size_t>(pending.parent)].children.push_back(index);
      if (!shown.empty()) {
        // The node is an instance of the part its meshes make (most parts
        // are one mesh: looked up by it alone).
        const auto next = static_cast<std::uint32_t>(product.nodes.size());
        bool added = false;
        std::uint32_t part = 0;
        if (shown.size() == 1) {
          const auto found = singleParts.try_emplace(shown[0], next);
          added = found.second;
          part = found.first->second;
        } else {
          const auto found = parts.try_emplace(shown, next);
          added = found.second;
          part = found.first->second;
        }
        if (added) {
          PELMWebMeshProduct::Node partNode;
          partNode.name = gltf ? GltfPartName(scene, node) : std::string();
          if (partNode.name.empty()) partNode.name = product.nodes[index].name;
          partNode.meshes = std::move(shown);
          product.nodes.push_back(std::move(partNode));
        }
        product.nodes[index].reference = static_cast<std::int32_t>(part);
      }
      // Last to first again, so that children are added to the product, and listed under their
      // parent, in file order.
      for (unsigned int c = node.mNumChildren; c-- > 0;)
        if (node.mChildren[c] != nullptr) stack.push_back({node.mChildren[c], index, pending.depth + 1});
    }
  }
  // Counts what the nodes show, so a scene whose triangles lie only in meshes that no node names
  // fails here too.
  if (triangles == 0) return fail("the model holds no triangle");
  for (std::size_t m = 0; m < product.meshes.size(); ++m) {
    // Noted only for a mesh that some node shows and that has faces, all of them points, lines or
    // polygons; one without faces, or shown nowhere, stays empty without a note.
    if (converted[m] && facts[m].triangles == 0 && scene.mMeshes[m]->mNumFaces > 0)
      product.notes.push_back("mesh " + std::to_string(m) + " of the model holds no triangle: left out");
  }
  return true;
}
