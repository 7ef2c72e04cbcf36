/*
 * Turns a decoded product into one triangle set in three steps: a walk of the nodes lists each
 * shown mesh with its placement, a pass over that list checks the bounds and settles the normal
 * binding, and the set is then built. A lone mesh with an identity placement is adopted in place;
 * anything else is transformed into new arrays. The counting has to come first: its totals size
 * the merged arrays, and its vertex bound keeps the indices within 32 bits.
 */
#include "PELMWebMeshReaderRep.h"

#include <array>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "KORTriangleSet.h"

namespace {

using Matrix = std::array<float, 16>;

bool IsIdentity(const Matrix& m) {
  static constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  return m == kIdentity;
}

// Row-major product for column vectors: the result applies b first, then a. With a scaling by 2
// and b moving x by 5, out[3] is 2 * 5 = 10; swapped arguments would give 5.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[static_cast<std::size_t>(r * 4 + k)] * b[static_cast<std::size_t>(k * 4 + c)];
      out[static_cast<std::size_t>(r * 4 + c)] = sum;
    }
  return out;
}

struct Instance {
  std::uint32_t mesh;
  Matrix placement;
};

// Every mesh shown from the root, with its placement: a node's own meshes,
// its children's and those of the part it instantiates.
bool Collect(const PELMWebMeshProduct& p, std::vector<Instance>& out, std::string& error) {
  if (p.nodes.empty()) {
    for (std::uint32_t m = 0; m < p.meshes.size(); ++m) out.push_back({m, Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
    return true;
  }
  struct Pending {
    std::uint32_t node;
    Matrix parent;
    std::size_t depth;
  };
  // Starts at node 0 with depth 1, so a chain of exactly kMaxDepth nodes still passes.
  std::vector<Pending> stack{{0, Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1}};
  std::size_t visits = 0;
  while (!stack.empty()) {
    const Pending pending = stack.back();
    stack.pop_back();
    // Nodes are not marked as seen, since a part may be instantiated many times; a cycle therefore
    // ends only at these bounds. The visit count also stops shallow structures whose shared parts
    // multiply.
    if (pending.depth > PELMWebMeshReaderRep::kMaxDepth || ++visits > 4 * PELMWebMeshProductCodec::kMaxNodes) {
      error = "the model's product structure is deeper or larger than the viewer follows";
      return false;
    }
    const PELMWebMeshProduct::Node& node = p.nodes[pending.node];
    const Matrix placement = Multiply(pending.parent, node.matrix);
    for (const std::uint32_t m : node.meshes) out.push_back({m, placement});
    // Pushed last to first so that the first child is popped first; the reference, pushed after
    // them, is followed before them all.
    for (std::size_t c = node.children.size(); c-- > 0;)
      stack.push_back({node.children[c], placement, pending.depth + 1});
    if (node.reference >= 0) stack.push_back({static_cast<std::uint32_t>(node.reference), placement, pending.depth + 1});
  }
  return true;
}

// Without indices a triangle takes 9 floats (three vertices of three coordinates), so 18 floats
// make 2 triangles; with them, 12 indices make 4.
std::size_t Triangles(const PELMWebMeshProductCodec::MeshArrays& arrays) {
  return arrays.indices.empty() ? arrays.positions.size() / 9 : arrays.indices.size() / 3;
}

}  // namespace

bool PELMWebMeshReaderRep::Make(PELMWebMeshReaderProcess::Result& result, KORPtr<KORSurfacicRep>& rep,
                                std::string& error) {
  // Cleared first and assigned only at the end, so rep is empty after a failure.
  rep.Reset();
  const PELMWebMeshProduct& p = result.decoded.product;
  const std::vector<PELMWebMeshProductCodec::MeshArrays>& arrays = result.decoded.arrays;
  std::vector<Instance> instances;
  if (!Collect(p, instances, error)) return false;
  std::size_t triangles = 0;
  std::size_t vertices = 0;
  // Stays true only when every instance is bound per vertex: one mesh bound otherwise makes the
  // whole set per-triangle, and the other meshes' normals are left out.
  bool vertexNormals = !instances.empty();
  for (const Instance& instance : instances) {
    const PELMWebMeshProduct::Mesh& mesh = p.meshes[instance.mesh];
    triangles += Triangles(arrays[instance.mesh]);
    vertices += arrays[instance.mesh].positions.size() / 3;
    if (mesh.binding != KORTriangleSet::NormalBinding::kPerVertex) vertexNormals = false;
    if (triangles > kMaxTriangles) {
      error = "the model has more than " + std::to_string(kMaxTriangles) + " triangles";
      return false;
    }
  }
  if (triangles == 0) {
    error = "the model holds no triangle";
    return false;
  }
  if (vertices > 0xffffffffu) {
    error = "the model has too many vertices";
    return false;
  }
  const auto binding =
      vertexNormals ? KORTriangleSet::NormalBinding::kPerVertex : KORTriangleSet::NormalBinding::kPerTriangle;
  KORPtr<KORTriangleSet> set;
  if (instances.size() == 1 && IsIdentity(instances[0].placement)) {
    // The arrays stay in the result block, which the set now holds.
    const PELMWebMeshProductCodec::MeshArrays& run = arrays[instances[0].mesh];
    set = KORTriangleSet::CreateAdopting(result.block, run.positions, run.indices,
                                         vertexNormals ? run.normals : std::span<const float>(), binding);
  } else {
    std::vector<float> merged;
    std::vector<std::uint32_t> indices;
    std::vector<float> normals;
    merged.reserve(3 * vertices);
    indices.reserve(3 * triangles);
    if (vertexNormals) normals.reserve(3 * vertices);
    for (const Instance& instance : instances) {
      const PELMWebMeshProductCodec::MeshArrays& mesh = arrays[instance.mesh];
      const std::span<const float> run = mesh.positions;
      // Vertices merged so far, taken before this mesh adds its own: after a mesh of 4 vertices,
      // index 2 of the next becomes 6.
      const auto first = static_cast<std::uint32_t>(merged.size() / 3);
      const Matrix& m = instance.placement;
      for (std::size_t v = 0; v + 2 < run.size(); v += 3) {
        const float x = run[v], y = run[v + 1], z = run[v + 2];
        merged.insert(merged.end(), {m[0] * x + m[1] * y + m[2] * z + m[3], m[4] * x + m[5] * y + m[6] * z + m[7],
                                     m[8] * x + m[9] * y + m[10] * z + m[11]});
      }
      // A mesh without indices gets consecutive ones, because the merged set has one index list
      // for both kinds.
      if (mesh.indices.empty())
        for (std::uint32_t v = 0; v < run.size() / 3; ++v) indices.push_back(first + v);
      else
        for (const std::uint32_t index : mesh.indices) indices.push_back(first + index);
      if (vertexNormals) {
        // The linear part's rows act on normals as well for the rotations
        // and uniform scales that placements are; lengths are made 1 again.
        for (std::size_t v = 0; v + 2 < mesh.normals.size(); v += 3) {
          const float x = mesh.normals[v], y = mesh.normals[v + 1], z = mesh.normals[v + 2];
          float n[3] = {m[0] * x + m[1] * y + m[2] * z, m[4] * x + m[5] * y + m[6] * z, m[8] * x + m[9] * y + m[10] * z};
          const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
          // Dividing by a zero or non-finite length could give NaN; such a normal becomes zero
          // instead and keeps its place in the array.
          for (float& c : n) c = length > 0 && std::isfinite(length) ? c / length : 0.f;
          normals.insert(normals.end(), n, n + 3);
        }
      }
    }
    set = KORTriangleSet::Create(std::move(merged), std::move(indices), std::move(normals), binding);
  }
  if (!set) {
    error = "a coordinate of the model is not a finite number";
    return false;
  }
  KORPtr<KORSurfacicRep> made = KORPtr<KORSurfacicRep>::Adopt(new KORSurfacicRep());
  made->AddFace(set.Get());
  rep = std::move(made);
  return true;
}
