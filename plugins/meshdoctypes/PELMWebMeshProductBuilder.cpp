/*
 * Turns a mesh product into what the viewer shows, in one of two shapes: MakeRep flattens it into
 * a single representation with every placement worked into the coordinates, while MakeTree keeps
 * the hierarchy as product nodes with nested bags. Both run Check first and then index nodes,
 * meshes and materials without further tests, so Check has to stay ahead of them and cover every
 * index they follow. Triangle sets come from Sets, which moves the arrays out of the product and
 * shares one set among all the places that show it. A product that went through either builder is
 * used up.
 */
#include "PELMWebMeshProductBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KOR3DBagRep.h"
#include "KOR4x4Matrix.h"
#include "KORTriangleSet.h"
#include "PELMWebMeshSceneConverter.h"

namespace {

using Product = PELMWebMeshProduct;
using Matrix = std::array<float, 16>;

// `text` with every byte that does not belong to a well-formed UTF-8
// sequence replaced by U+FFFD; `changed` tells whether one was.
std::string ValidUtf8(const std::string& text, bool& changed) {
  changed = false;
  // Plain ASCII, the common case, is returned as it is without the decoding below.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return text;
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    // The lead byte gives the length of the sequence; 0 marks a byte that cannot start one, such
    // as a stray continuation byte.
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // The length test comes before the continuation bytes are read, so a sequence cut off by the
    // end of the text is bad rather than read past it. Lead bytes 0xC0 and 0xC1 could only spell
    // ASCII in two bytes, and those above 0xF4 lie beyond Unicode.
    bool ok = length > 0 && i + length <= n && !(length == 2 && c < 0xC2) && !(length == 4 && c > 0xF4);
    for (std::size_t k = 1; ok && k < length; ++k) ok = (p[i + k] & 0xC0) == 0x80;
    // No overlong three- or four-byte forms, no surrogates, nothing above U+10FFFF.
    if (ok && length == 3) ok = !(c == 0xE0 && p[i + 1] < 0xA0) && !(c == 0xED && p[i + 1] >= 0xA0);
    if (ok && length == 4) ok = !(c == 0xF0 && p[i + 1] < 0x90) && !(c == 0xF4 && p[i + 1] >= 0x90);
    if (!ok) {
      out += "\xEF\xBF\xBD";
      changed = true;
      // One byte is skipped, not the length the lead byte promised, so that good text after a bad
      // byte survives: 41 E9 42 becomes A, U+FFFD, B.
      ++i;
      continue;
    }
    out.append(text, i, length);
    i += length;
  }
  return out;
}

// Without indices the vertices are taken three by three, nine floats to a triangle: 18 floats are
// two triangles. It must be asked before Sets makes the mesh's set, which moves these arrays away.
std::size_t TriangleCount(const Product::Mesh& mesh) {
  return mesh.indices.empty() ? mesh.positions.size() / 9 : mesh.indices.size() / 3;
}

// For messages about a node that exists: `index` must be in range, so Check tests an index before
// naming its node this way.
std::string NodeText(const Product& product, std::size_t index) {
  return "node " + std::to_string(index) + " (\"" + product.nodes[index].name + "\")";
}

// The meshes node `index` shows: its part's, or its own.
const std::vector<std::uint32_t>& Shown(const Product& product, std::size_t index) {
  // One step is enough, because Check refuses a part that itself instantiates another node. Where
  // a node has a reference, its own meshes are not looked at.
  const Product::Node& node = product.nodes[index];
  return node.reference >= 0 ? product.nodes[static_cast<std::size_t>(node.reference)].meshes : node.meshes;
}

// The product a·b applies `b` first, so the parent's placement goes on the left. With a parent
// that doubles x and a child moved by 5 in x, element 3 becomes 2 · 5 = 10.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[r * 4 + k] * b[k * 4 + c];
      out[r * 4 + c] = sum;
    }
  return out;
}

// The comparison is exact: a matrix that is off by a rounding error counts as a placement and is
// applied.
bool IsIdentity(const Matrix& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m[r * 4 + c] != (r == c ? 1.f : 0.f)) return false;
  return true;
}

KOR4x4Matrix ToKOR(const Matrix& m) {
  KOR4x4Matrix out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.Set(r, c, m[r * 4 + c]);
  return out;
}

// The placement of twelve numbers (rotation by rows, then translation).
Matrix Placement(const float* p) {
  // The last three numbers land in elements 3, 7 and 11, the translation column of the row-by-row
  // layout.
  return {p[0], p[1], p[2], p[9], p[3], p[4], p[5], p[10], p[6], p[7], p[8], p[11], 0.f, 0.f, 0.f, 1.f};
}

// A material of -1 leaves the set without a colour of its own. Check has already turned indices
// outside `materials` into -1, so the lookup needs no test.
void Colour(KORTriangleSet& set, const Product& product, std::int32_t material, std::vector<std::uint8_t> vertexColours) {
  if (material >= 0) set.SetColour(product.materials[static_cast<std::size_t>(material)].baseColor);
  set.SetVertexColours(std::move(vertexColours));
}

// The triangle set of `mesh`, taking its arrays; null for a mesh without
// triangles, or with `error` set for one the set refuses.
KORPtr<KORTriangleSet> MakeSet(Product::Mesh& mesh, std::size_t index, const Product& product, std::string& error) {
  if (mesh.positions.empty()) return nullptr;
  const std::size_t vertices = mesh.positions.size() / 3;
  // Four bytes, RGBA, are due for each vertex. This is tested while the positions are still here
  // to be counted, since the next step moves them into the set.
  if (!mesh.vertexColors.empty() && mesh.vertexColors.size() != 4 * vertices) {
    error = "mesh " + std::to_string(index) + " of the model has colours for another number of vertices";
    return nullptr;
  }
  KORPtr<KORTriangleSet> set = KORTriangleSet::Create(std::move(mesh.positions), std::move(mesh.indices),
                                                      std::move(mesh.normals), mesh.binding);
  if (!set) {
    error = "mesh " + std::to_string(index) +
            " of the model cannot be drawn: its arrays disagree or a coordinate is not a finite number";
    return nullptr;
  }
  Colour(*set, product, mesh.material, std::move(mesh.vertexColors));
  return set;
}

// A placed copy of `set` (positions and normals through `m`).
KORPtr<KORTriangleSet> Placed(const KORTriangleSet& set, const Matrix& m) {
  const std::span<const float> in = set.GetPositions();
  std::vector<float> positions(in.size());
  for (std::size_t v = 0; v < in.size(); v += 3) {
    // The linear part and the translation apply to positions; the bottom row of the matrix is not
    // used, so placements are taken as affine.
    for (int r = 0; r < 3; ++r)
      positions[v + r] = m[r * 4] * in[v] + m[r * 4 + 1] * in[v + 1] + m[r * 4 + 2] * in[v + 2] + m[r * 4 + 3];
  }
  std::vector<float> normals;
  auto binding = set.GetNormalBinding();
  if (binding == KORTriangleSet::NormalBinding::kPerVertex) {
    // The inverse transpose of the linear part turns normals.
    const float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    // These are the cofactors, the inverse transpose times the determinant. Leaving out the
    // division keeps a flattening matrix from dividing by zero, and the normalisation below
    // removes the scale. Doubling x gives the diagonal 1, 2, 2, so a normal along (1, 1, 0) turns
    // to (1, 2, 0), still square to the stretched surface.
    const float cof[9] = {e * i - f * h, -(d * i - f * g), d * h - e * g, -(b * i - c * h), a * i - c * g,
                          -(a * h - b * g), b * f - c * e, -(a * f - c * d), a * e - b * d};
    const std::span<const float> n = set.GetNormals();
    normals.resize(n.size());
    for (std::size_t v = 0; v < n.size(); v += 3) {
      float out[3];
      for (int r = 0; r < 3; ++r) out[r] = cof[r * 3] * n[v] + cof[r * 3 + 1] * n[v + 1] + cof[r * 3 + 2] * n[v + 2];
      const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
      // A normal that collapses to zero length or overflows becomes the zero vector instead of a
      // division that yields NaN.
      for (int r = 0; r < 3; ++r) normals[v + r] = length > 0.f && std::isfinite(length) ? out[r] / length : 0.f;
    }
  } else {
    binding = KORTriangleSet::NormalBinding::kPerTriangle;  // made again from the placed corners
  }
  const std::span<const std::uint32_t> indices = set.GetIndices();
  // The indices are copied because `set` is shared and may be placed again elsewhere. The result
  // is null when the moved coordinates are refused, which the caller reports.
  KORPtr<KORTriangleSet> placed = KORTriangleSet::Create(
      std::move(positions), std::vector<std::uint32_t>(indices.begin(), indices.end()), std::move(normals), binding);
  if (placed) {
    if (set.HasColour()) placed->SetColour(set.GetColour());
    placed->SetVertexColours(set.GetVertexColours());
  }
  return placed;
}

// The triangle sets of the meshes, made once each on first use.
class Sets {
 public:
  // Keeps a reference to the product, which must outlive it, and starts with no set made. Mesh
  // indices passed to Get must have gone through Check.
  explicit Sets(Product& product) : _product(product), _sets(product.meshes.size()), _made(product.meshes.size()) {}
  // Null for a mesh without triangles; null with `error` set on failure.
  KORTriangleSet* Get(std::uint32_t mesh, std::string& error) {
    // A separate flag is needed because null is also a valid result, for a mesh without triangles.
    // MakeSet empties the mesh, so it must not run twice on one. After a failure a second call
    // would return null with no new error, so callers stop at the first.
    if (!_made[mesh]) {
      _made[mesh] = true;
      _sets[mesh] = MakeSet(_product.meshes[mesh], mesh, _product, error);
    }
    return _sets[mesh].Get();
  }

 private:
  Product& _product;
  std::vector<KORPtr<KORTriangleSet>> _sets;
  std::vector<bool> _made;
};

void AddFaces(KORSurfacicRep& rep, const std::vector<KORTriangleSet*>& sets) {
  for (KORTriangleSet* set : sets) rep.AddFace(set);
}

}  // namespace

bool PELMWebMeshProductBuilder::Check(PELMWebMeshProduct& product, std::string& error) {
  const std::size_t n = product.nodes.size();
  if (n == 0) {
    error = "the model has no node";
    return false;
  }
  if (n > PELMWebMeshSceneConverter::kMaxNodes) {
    error = "the model has more than " + std::to_string(PELMWebMeshSceneConverter::kMaxNodes) + " nodes";
    return false;
  }
  // Names are repaired before anything else, so that the messages and notes built from them below
  // are valid UTF-8 too.
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& name = product.nodes[i].name;
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) continue;
    bool changed = false;
    std::string valid = ValidUtf8(name, changed);
    if (!changed) continue;
    product.notes.push_back("the name of node " + std::to_string(i) + " is not UTF-8: read as \"" + valid + "\"");
    product.nodes[i].name = std::move(valid);
  }
  std::vector<std::int64_t> parents(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    const Product::Node& node = product.nodes[i];
    for (std::uint32_t child : node.children) {
      if (child >= n) {
        error = NodeText(product, i) + " names child " + std::to_string(child) + ", which does not exist";
        return false;
      }
      // No node may have the root as its child, and none may have two parents. A loop among other
      // nodes could be entered from the root only through a second parent, so the walk below ends.
      if (child == 0 || child == i) {
        error = "the node graph of the model is cyclic: " + NodeText(product, i) + " names " +
                NodeText(product, child) + " as its child";
        return false;
      }
      if (parents[child] >= 0) {
        error = NodeText(product, child) + " is shared: it is a child of " +
                NodeText(product, static_cast<std::size_t>(parents[child])) + " and of " + NodeText(product, i);
        return false;
      }
      parents[child] = static_cast<std::int64_t>(i);
    }
    for (std::uint32_t mesh : node.meshes) {
      if (mesh >= product.meshes.size()) {
        error = NodeText(product, i) + " names mesh " + std::to_string(mesh) + ", which does not exist";
        return false;
      }
    }
    if (node.reference < -1 || node.reference >= static_cast<std::int64_t>(n)) {
      error = NodeText(product, i) + " instantiates node " + std::to_string(node.reference) + ", which does not exist";
      return false;
    }
  }
  // A second pass, since whether a part has a parent is known only once the children of all nodes
  // have been read.
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t r = product.nodes[i].reference;
    if (r < 0) continue;
    const Product::Node& part = product.nodes[static_cast<std::size_t>(r)];
    if (r == 0 || parents[static_cast<std::size_t>(r)] >= 0 || !part.children.empty() || part.reference >= 0) {
      error = NodeText(product, i) + " instantiates " + NodeText(product, static_cast<std::size_t>(r)) +
              ", which is not a part (a node outside the tree, without children)";
      return false;
    }
  }
  for (std::size_t m = 0; m < product.meshes.size(); ++m) {
    // A missing material costs only the colour, so it is noted and reset to -1 instead of refusing
    // the model. The note is written first, while the bad index is still there.
    std::int32_t& material = product.meshes[m].material;
    if (material < -1 || material >= static_cast<std::int64_t>(product.materials.size())) {
      product.notes.push_back("mesh " + std::to_string(m) + " names material " + std::to_string(material) +
                              ", which does not exist: it is drawn in the viewer's colour");
      material = -1;
    }
  }
  // The tree from the root: each node has one parent at most, so the walk
  // meets each node once.
  std::uint64_t triangles = 0;
  // An explicit stack of node and depth, the root at depth 1, so that a deep hierarchy meets the
  // limit below rather than exhausting the call stack.
  std::vector<std::pair<std::uint32_t, std::size_t>> stack{{0u, 1u}};
  while (!stack.empty()) {
    const auto [index, depth] = stack.back();
    stack.pop_back();
    if (depth > PELMWebMeshSceneConverter::kMaxNodeDepth) {
      error = "the model's node hierarchy is deeper than " + std::to_string(PELMWebMeshSceneConverter::kMaxNodeDepth);
      return false;
    }
    // Triangles count once per showing, not once per mesh: a part of 100 triangles with three
    // instances adds 300. This bounds what MakeRep creates, as it copies a mesh for each placement
    // that is not the identity.
    for (std::uint32_t mesh : Shown(product, index)) triangles += TriangleCount(product.meshes[mesh]);
    if (triangles > PELMWebMeshSceneConverter::kMaxTriangles) {
      error = "the model has more than " + std::to_string(PELMWebMeshSceneConverter::kMaxTriangles) + " triangles";
      return false;
    }
    for (std::uint32_t child : product.nodes[index].children) stack.emplace_back(child, depth + 1);
  }
  if (triangles == 0) {
    error = "the model holds no triangle";
    return false;
  }
  return true;
}

HRESULT PELMWebMeshProductBuilder::MakeRep(PELMWebMeshProduct product, KORPtr<KORSurfacicRep>& rep,
                                           std::string& error) {
  rep.Reset();
  if (!Check(product, error)) return E_FAIL;
  Sets sets(product);
  KORPtr<KORSurfacicRep> made = KORPtr<KORSurfacicRep>::Adopt(new KORSurfacicRep());
  struct Pending {
    std::uint32_t index;
    Matrix placement;
  };
  // Each entry carries the placement accumulated from the root down, so a node's meshes can be
  // placed without looking back at its parents.
  std::vector<Pending> stack{{0u, product.nodes[0].matrix}};
  while (!stack.empty()) {
    const Pending pending = stack.back();
    stack.pop_back();
    const bool identity = IsIdentity(pending.placement);
    for (std::uint32_t mesh : Shown(product, pending.index)) {
      KORTriangleSet* set = sets.Get(mesh, error);
      // Failure is read from `error`, not from the null pointer, which may just mean an empty
      // mesh. `error` therefore has to be empty when the caller comes in.
      if (!error.empty()) return E_FAIL;
      if (set == nullptr) continue;
      // Unplaced meshes share the one set; the others get a copy with moved coordinates.
      if (identity) {
        made->AddFace(set);
        continue;
      }
      KORPtr<KORTriangleSet> placed = Placed(*set, pending.placement);
      if (!placed) {
        error = "a placement of the model puts a coordinate beyond the finite numbers";
        return E_FAIL;
      }
      made->AddFace(placed.Get());
    }
    const std::vector<std::uint32_t>& children = product.nodes[pending.index].children;
    // Pushed last to first, so that the first child is popped first and faces are added in the
    // order of the node list, each subtree complete before the next sibling.
    for (auto c = children.rbegin(); c != children.rend(); ++c)
      stack.push_back({*c, Multiply(pending.placement, product.nodes[*c].matrix)});
  }
  rep = std::move(made);
  return S_OK;
}

HRESULT PELMWebMeshProductBuilder::MakeTree(PELMWebMeshProduct& product, const float* placement,
                                            KORPtr<PELMWebProductNode>& root, std::string& error) {
  root.Reset();
  if (!Check(product, error)) return E_FAIL;
  Sets sets(product);
  // The part object of each node that is a part or holds meshes itself,
  // with the triangle sets it shows.
  struct Part {
    KORPtr<PELMWebProductNode> object;
    std::vector<KORTriangleSet*> sets;
  };
  // Keyed by the part's node index, so that all instances of a part refer to one object. Pointers
  // to the elements of an unordered_map survive later insertions, which lets partOf hand them out.
  std::unordered_map<std::uint32_t, Part> parts;
  // `name`: the part's, for a node that is a part of its own (its node's
  // name is its object's by then).
  const auto partOf = [&](std::uint32_t index, const std::string* name) -> Part* {
    auto found = parts.find(index);
    if (found != parts.end()) return &found->second;
    Product::Node& node = product.nodes[index];
    Part part;
    std::size_t triangles = 0;
    bool vertexColours = false;
    std::vector<std::array<float, 4>> colours;
    for (std::uint32_t mesh : node.meshes) {
      KORTriangleSet* set = sets.Get(mesh, error);
      // Null here means failure with `error` set; a part whose meshes are all empty still gets its
      // object, with no sets.
      if (!error.empty()) return nullptr;
      if (set == nullptr) continue;
      part.sets.push_back(set);
      triangles += set->GetTriangleCount();
      vertexColours = vertexColours || !set->GetVertexColours().empty();
      if (set->HasColour()) colours.push_back(set->GetColour());
    }
    // A referenced part's name can be moved out because the map keeps this from running twice for
    // one node. A node that is its own part has already given its name to its object, hence the
    // `name` argument.
    part.object =
        PELMWebProductNode::Make(name != nullptr ? *name : std::move(node.name), PELMWebProductNode::Kind::kPart);
    part.object->SetShown(triangles, std::move(colours), vertexColours);
    auto own = KORPtr<KORSurfacicRep>::Adopt(new KORSurfacicRep());
    AddFaces(*own, part.sets);
    part.object->BindRep(own.Get());
    return &parts.emplace(index, std::move(part)).first->second;
  };

  struct Pending {
    std::uint32_t index;
    PELMWebProductNode* parent;
    KOR3DBagRep* parentBag;
  };
  // The entries hold plain pointers: a node's object and bag have to be kept alive by the links
  // made below, and the root's object by `top`, until its children have been popped.
  std::vector<Pending> stack{{0u, nullptr, nullptr}};
  KORPtr<PELMWebProductNode> top;
  while (!stack.empty()) {
    const Pending pending = stack.back();
    stack.pop_back();
    Product::Node& node = product.nodes[pending.index];
    KORPtr<PELMWebProductNode> object = PELMWebProductNode::Make(std::move(node.name));
    auto bag = KORPtr<KOR3DBagRep>::Adopt(new KOR3DBagRep());
    const bool isRoot = pending.parent == nullptr;
    // The caller's placement goes on the root alone and to the left, so it moves the whole model.
    // Unlike in MakeRep, matrices are not multiplied down the tree, because each bag sits inside
    // its parent's.
    const Matrix matrix = isRoot && placement != nullptr ? Multiply(Placement(placement), node.matrix) : node.matrix;
    if (!IsIdentity(matrix)) bag->SetMatrix(ToKOR(matrix));
    object->BindRep(bag.Get());
    Part* part = nullptr;
    if (node.reference >= 0)
      part = partOf(static_cast<std::uint32_t>(node.reference), nullptr);
    else if (!node.meshes.empty())
      part = partOf(pending.index, &object->NameUTF8());
    // A null part is normal for a node that merely groups others, so `error` decides here as well.
    if (!error.empty()) return E_FAIL;
    if (part != nullptr) {
      object->SetReference(part->object.Get());  // which shows what the part shows
      if (!part->sets.empty()) {
        // Every instance gets a surface of its own, while the triangle sets in it are the part's
        // and are not copied.
        auto surface = KORPtr<KORSurfacicRep>::Adopt(new KORSurfacicRep());
        AddFaces(*surface, part->sets);
        // The part names the surface, so that a pick path reads instance,
        // then part.
        surface->SetNewId(KORModelIdentificator(static_cast<KORIWebName*>(part->object.Get())));
        bag->AddChild(surface.Get());
      }
    }
    if (isRoot) {
      top = object;
    } else {
      pending.parentBag->AddChild(bag.Get());
      pending.parent->AppendNewChild(object.Get());
    }
    // Children are attached when popped, so the reverse push makes them appear under their parent
    // in the order the product lists them.
    for (auto c = node.children.rbegin(); c != node.children.rend(); ++c)
      stack.push_back({*c, object.Get(), bag.Get()});
  }
  // Handed over at the very end, so that a failure on the way leaves `root` null.
  root = std::move(top);
  return S_OK;
}
