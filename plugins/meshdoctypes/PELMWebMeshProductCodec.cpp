/*
 * Flattens a mesh product into one block of bytes and reads such a block back. Lay alone decides
 * where everything goes: measuring, full writing and head-only writing run the same walk, so their
 * offsets agree as long as the product is unchanged between passes. The header comes first, then
 * the record tables, then names, lists and notes, and the mesh arrays last. Decode copies names,
 * materials, nodes and notes out, but its mesh arrays are views into the block, which must outlive
 * them. A refusal is a block with only a header and a reason.
 */
#include "PELMWebMeshProductCodec.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "KORIndexCheck.h"

namespace {

constexpr char kMagic[8] = {'P', 'W', 'M', 'E', 'S', 'H', 'B', '1'};
// Records travel as raw memory, so a change to any record's layout needs a new number here; Decode
// refuses a block whose version differs.
constexpr std::uint32_t kVersion = 1;

// A run of `count` elements at byte `offset` of the block.
struct Ref {
  // Counted from the start of the block, not from the record that holds it. Without meaning when
  // the count is 0, since Span then returns before looking at it.
  std::uint64_t offset;
  // Elements, not bytes: the positions of 4 vertices are 12 floats, so the count is 12 and the
  // array takes 48 bytes.
  std::uint64_t count;
};

struct Header {
  char magic[8];
  std::uint32_t kind;
  std::uint32_t version;
  // A multiple of 8, padding included. Decode accepts a buffer larger than this, but not a smaller
  // one.
  std::uint64_t totalSize;
  Ref materials;
  Ref meshes;
  Ref nodes;
  Ref notes;
  Ref refusal;
};

struct MaterialRecord {
  Ref name;
  float baseColor[4];
};

struct MeshRecord {
  Ref positions;
  Ref indices;
  Ref normals;
  Ref colors;
  std::uint32_t binding;
  // Index into the materials table, or -1 for a mesh without one.
  std::int32_t material;
};

struct NodeRecord {
  Ref name;
  float matrix[16];
  Ref meshes;
  Ref children;
  // Index of the part this node instantiates, or -1 for none. 0 is refused on reading, because
  // node 0 is the root.
  std::int32_t reference;
  // Fills the last 4 bytes so that the record's size is a multiple of 8 with no hidden padding;
  // written as zero.
  std::uint32_t unused;
};

struct NoteRecord {
  Ref text;
};

// The sizes are the sums of the fields, here 8 + 4 + 4 + 8 + 5 * 16 = 104. A field that brings
// padding or alters a size stops the build instead of silently changing the format.
static_assert(std::is_trivially_copyable_v<Header> && sizeof(Header) == 104);
static_assert(sizeof(MaterialRecord) == 32 && sizeof(MeshRecord) == 72 && sizeof(NodeRecord) == 120);

// Next multiple of 8, leaving multiples alone: 104 stays 104, 105 becomes 112.
constexpr std::uint64_t RoundUp(std::uint64_t n) { return (n + 7) & ~std::uint64_t{7}; }

// Lays the block out: each call reserves room for `count` elements of
// `bytes` each, aligned to 8 bytes, and gives its place.
class Layout {
 public:
  explicit Layout(std::uint64_t start) : _end(RoundUp(start)) {}
  // The place keeps the true count; only the next place is rounded. Five bytes reserved at 104
  // give {104, 5} and the next reservation starts at 112. Reserving zero elements takes no room.
  Ref Reserve(std::uint64_t count, std::uint64_t bytes) {
    const Ref ref{_end, count};
    _end = RoundUp(_end + count * bytes);
    return ref;
  }
  std::uint64_t End() const { return _end; }

 private:
  // Stays a multiple of 8 between calls, which is what makes every reserved offset pass the
  // alignment test in Span.
  std::uint64_t _end;
};

using ArraySizes = PELMWebMeshProductCodec::ArraySizes;

using ArrayOffsets = PELMWebMeshProductCodec::ArrayOffsets;

// Both passes of the writer walk the product the same way: the first only
// measures (`out` null), the second writes. With `sizes`, the meshes'
// arrays are only given room, after everything else (their offsets in
// `offsets`, the end of the rest in `headEnd`).
std::uint64_t Lay(const PELMWebMeshProduct& p, const std::vector<ArraySizes>* sizes, unsigned char* out,
                  std::vector<ArrayOffsets>* offsets = nullptr, std::uint64_t* headEnd = nullptr) {
  Layout layout(sizeof(Header));
  Header header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.kind = static_cast<std::uint32_t>(PELMWebMeshProductCodec::Kind::kProduct);
  header.version = kVersion;
  // All four tables get their room before any name or array, so record i sits at table offset + i
  // * record size and can be written once its own data has been placed.
  header.materials = layout.Reserve(p.materials.size(), sizeof(MaterialRecord));
  header.meshes = layout.Reserve(p.meshes.size(), sizeof(MeshRecord));
  header.nodes = layout.Reserve(p.nodes.size(), sizeof(NodeRecord));
  header.notes = layout.Reserve(p.notes.size(), sizeof(NoteRecord));
  header.refusal = Ref{0, 0};
  // Does nothing in the measuring pass. The test on bytes also keeps memcpy away from the null
  // pointer an empty vector may return.
  const auto put = [out](const Ref& ref, const void* data, std::size_t bytes) {
    if (out != nullptr && bytes > 0) std::memcpy(out + ref.offset, data, bytes);
  };
  // Reserves even when nothing is written; otherwise the measuring pass would come out shorter
  // than the writing one.
  const auto array = [&](const auto& values) {
    using T = typename std::decay_t<decltype(values)>::value_type;
    const Ref ref = layout.Reserve(values.size(), sizeof(T));
    put(ref, values.data(), values.size() * sizeof(T));
    return ref;
  };
  for (std::size_t i = 0; i < p.materials.size(); ++i) {
    MaterialRecord record{};
    record.name = array(p.materials[i].name);
    std::memcpy(record.baseColor, p.materials[i].baseColor.data(), sizeof record.baseColor);
    put(Ref{header.materials.offset + i * sizeof record, 1}, &record, sizeof record);
  }
  for (std::size_t i = 0; i < p.nodes.size(); ++i) {
    const PELMWebMeshProduct::Node& node = p.nodes[i];
    NodeRecord record{};
    record.name = array(node.name);
    std::memcpy(record.matrix, node.matrix.data(), sizeof record.matrix);
    record.meshes = array(node.meshes);
    record.children = array(node.children);
    record.reference = node.reference;
    put(Ref{header.nodes.offset + i * sizeof record, 1}, &record, sizeof record);
  }
  for (std::size_t i = 0; i < p.notes.size(); ++i) {
    NoteRecord record{array(p.notes[i])};
    put(Ref{header.notes.offset + i * sizeof record, 1}, &record, sizeof record);
  }
  // The meshes last: their arrays are most of the block.
  if (headEnd != nullptr) *headEnd = layout.End();
  for (std::size_t i = 0; i < p.meshes.size(); ++i) {
    const PELMWebMeshProduct::Mesh& mesh = p.meshes[i];
    MeshRecord record{};
    // Here the mesh's own arrays are not read: the caller's counts stand for them. They count
    // elements, so positions and normals are in floats and colours in bytes.
    if (sizes != nullptr) {
      const ArraySizes& n = (*sizes)[i];
      record.positions = layout.Reserve(n.positions, sizeof(float));
      record.indices = layout.Reserve(n.indices, sizeof(std::uint32_t));
      record.normals = layout.Reserve(n.normals, sizeof(float));
      record.colors = layout.Reserve(n.vertexColors, 1);
      if (offsets != nullptr)
        (*offsets)[i] = ArrayOffsets{record.positions.offset, record.indices.offset, record.normals.offset,
                                     record.colors.offset};
    } else {
      record.positions = array(mesh.positions);
      record.indices = array(mesh.indices);
      record.normals = array(mesh.normals);
      record.colors = array(mesh.vertexColors);
    }
    record.binding = static_cast<std::uint32_t>(mesh.binding);
    record.material = mesh.material;
    // The record lies in the table near the start, so this write stays inside the buffer even when
    // only the head was allocated.
    put(Ref{header.meshes.offset + i * sizeof record, 1}, &record, sizeof record);
  }
  header.totalSize = layout.End();
  // Written last because the total size is known only after the final array has been placed.
  if (out != nullptr) std::memcpy(out, &header, sizeof header);
  return layout.End();
}

// Reads the block after checking each place against its size.
class Reader {
 public:
  Reader(const unsigned char* data, std::size_t size, std::string& error) : _data(data), _size(size), _error(error) {}

  // The `ref.count` elements of `T` at `ref.offset`, when they lie inside
  // the block, at an aligned place, and number at most `max`.
  template <class T>
  bool Span(const Ref& ref, std::size_t max, std::span<const T>& out, const char* what) {
    if (ref.count == 0) {
      out = {};
      return true;
    }
    // The order matters: offset is compared with the size first, so the subtraction cannot wrap,
    // and dividing the room left avoids an overflowing count * sizeof(T). With a size of 200 and
    // an offset of 104, at most 96 / 4 = 24 floats fit. Alignment is measured from the block's
    // start, so the block itself must begin at an 8-byte boundary.
    if (ref.offset % 8 != 0 || ref.offset > _size || ref.count > (_size - ref.offset) / sizeof(T) ||
        ref.count > max)
      return Fail(std::string("the ") + what + " lie outside the result or are too many");
    out = std::span<const T>(reinterpret_cast<const T*>(_data + ref.offset), static_cast<std::size_t>(ref.count));
    return true;
  }
  // Copies the bytes, so the string does not depend on the block afterwards. A text over the limit
  // is refused, not cut.
  bool Text(const Ref& ref, std::string& out, const char* what) {
    std::span<const char> bytes;
    if (!Span(ref, PELMWebMeshProductCodec::kMaxNameBytes, bytes, what)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
  }
  // Always returns false, so a check can report and leave in one statement.
  bool Fail(const std::string& why) {
    _error = "the reader's result is damaged: " + why;
    return false;
  }

 private:
  const unsigned char* _data;
  std::size_t _size;
  std::string& _error;
};

// The arrays come separately from the mesh because they stay in the block; only binding and
// material are read from the mesh itself.
bool CheckMesh(Reader& r, const PELMWebMeshProduct::Mesh& mesh, const PELMWebMeshProductCodec::MeshArrays& arrays,
               std::size_t materials) {
  if (arrays.positions.size() % 3 != 0) return r.Fail("a mesh's positions are not whole vertices");
  const std::size_t vertices = arrays.positions.size() / 3;
  if (arrays.indices.size() % 3 != 0) return r.Fail("a mesh's indices are not whole triangles");
  if (!KORIndexCheck::AllBelow(arrays.indices, vertices))
    return r.Fail("a triangle names a vertex beyond its mesh");
  // Without indices, each run of three vertices is a triangle: 18 floats are 6 vertices and so 2
  // triangles.
  if (arrays.indices.empty() && vertices % 3 != 0) return r.Fail("a mesh's vertices are not whole triangles");
  const std::size_t triangles = arrays.indices.empty() ? vertices / 3 : arrays.indices.size() / 3;
  switch (mesh.binding) {
    case KORTriangleSet::NormalBinding::kNone:
      if (!arrays.normals.empty()) return r.Fail("a mesh without normals has normals");
      break;
    case KORTriangleSet::NormalBinding::kPerVertex:
      if (arrays.normals.size() != 3 * vertices) return r.Fail("a mesh's normals do not match its vertices");
      break;
    case KORTriangleSet::NormalBinding::kPerTriangle:
      // Unlike the per-vertex case, missing normals are accepted here. A mesh of 4 vertices and 6
      // indices has 2 triangles, so it needs 0 or 6 floats, where per-vertex binding needs 12.
      if (!arrays.normals.empty() && arrays.normals.size() != 3 * triangles)
        return r.Fail("a mesh's normals do not match its triangles");
      break;
    default:
      return r.Fail("a mesh's normal binding is unknown");
  }
  if (!arrays.vertexColors.empty() && arrays.vertexColors.size() != 4 * vertices)
    return r.Fail("a mesh's colours do not match its vertices");
  // The sign is tested before the cast, since a negative index turned unsigned would become a huge
  // number.
  if (mesh.material < -1 || (mesh.material >= 0 && static_cast<std::size_t>(mesh.material) >= materials))
    return r.Fail("a mesh names a material that does not exist");
  return true;
}

// Node 0 is the root. The first loop checks each node's own indices and records who is a child and
// who is a part; the second can judge those roles only once all nodes have been seen.
bool CheckNodes(Reader& r, const std::vector<PELMWebMeshProduct::Node>& nodes, std::size_t meshes) {
  if (nodes.empty()) return r.Fail("it has no root node");
  std::vector<bool> hasParent(nodes.size(), false);
  std::vector<bool> referenced(nodes.size(), false);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const PELMWebMeshProduct::Node& node = nodes[i];
    for (const std::uint32_t m : node.meshes)
      if (m >= meshes) return r.Fail("a node names a mesh that does not exist");
    for (const std::uint32_t c : node.children) {
      // Listed after its parent, and one parent only: no cycle, no sharing.
      if (c <= i || c >= nodes.size()) return r.Fail("a node's child is not listed after it");
      if (hasParent[c]) return r.Fail("a node has two parents");
      hasParent[c] = true;
    }
    if (node.reference < -1 || (node.reference >= 0 && static_cast<std::size_t>(node.reference) >= nodes.size()) ||
        node.reference == static_cast<std::int32_t>(i) || node.reference == 0)
      return r.Fail("a node instantiates a node that does not exist");
    // Several nodes may name the same part; unlike a second parent, that is allowed.
    if (node.reference >= 0) referenced[static_cast<std::size_t>(node.reference)] = true;
    for (const float value : node.matrix)
      if (!std::isfinite(value)) return r.Fail("a node's placement is not finite");
  }
  // Starts at 1 because the root has no parent: index 0 can be neither a child nor a reference
  // after the first loop.
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    // Outside the tree: only the parts that instances name, which have no
    // children and name nothing themselves.
    const bool part = referenced[i];
    // As a part names nothing itself, instances cannot chain or form a loop.
    if (part && (hasParent[i] || !nodes[i].children.empty() || nodes[i].reference >= 0))
      return r.Fail("a node instantiates a node that is not a part");
    // Every remaining node has exactly one parent with a lower index, so following parents upwards
    // ends at the root.
    if (!part && !hasParent[i]) return r.Fail("a node has no parent");
  }
  return true;
}

}  // namespace

std::size_t PELMWebMeshProductCodec::EncodedSize(const PELMWebMeshProduct& product) {
  return static_cast<std::size_t>(Lay(product, nullptr, nullptr, nullptr));
}

// Writes nothing, and reports nothing, unless the size is exactly what EncodedSize gives for the
// same product.
void PELMWebMeshProductCodec::Encode(const PELMWebMeshProduct& product, unsigned char* out, std::size_t size) {
  if (out != nullptr && size == EncodedSize(product)) Lay(product, nullptr, out, nullptr);
}

// Returns the size of the whole block, not of the head. The offsets count from the block's start
// and tell the caller where each mesh array belongs. When the sizes do not match the meshes one to
// one it returns 0 with an empty head.
std::size_t PELMWebMeshProductCodec::EncodeHead(const PELMWebMeshProduct& product,
                                                const std::vector<ArraySizes>& sizes, std::string& head,
                                                std::vector<ArrayOffsets>& offsets) {
  head.clear();
  offsets.assign(product.meshes.size(), ArrayOffsets());
  if (sizes.size() != product.meshes.size()) return 0;
  std::uint64_t headEnd = 0;
  const std::uint64_t size = Lay(product, &sizes, nullptr, &offsets, &headEnd);
  // With `sizes`, the writer touches the head alone (the meshes' records lie
  // in it, their arrays after it).
  head.assign(static_cast<std::size_t>(headEnd), '\0');
  // Same sizes, same walk: the offsets filled by the first pass hold for this one too.
  Lay(product, &sizes, reinterpret_cast<unsigned char*>(head.data()));
  return static_cast<std::size_t>(size);
}

std::string PELMWebMeshProductCodec::EncodeRefusal(const std::string& reason) {
  Header header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.kind = static_cast<std::uint32_t>(Kind::kRefusal);
  header.version = kVersion;
  // Cut to the limit that Text enforces, so a long reason is still readable by Decode.
  const std::string text = reason.substr(0, kMaxNameBytes);
  header.refusal = Ref{sizeof(Header), text.size()};
  // A reason of 10 bytes ends at 114, which rounds up to 120; the string's zero fill covers the 6
  // bytes after it.
  header.totalSize = RoundUp(sizeof(Header) + text.size());
  std::string block(static_cast<std::size_t>(header.totalSize), '\0');
  std::memcpy(block.data(), &header, sizeof header);
  std::memcpy(block.data() + sizeof header, text.data(), text.size());
  return block;
}

// True also for a refusal, so callers must look at the kind before using the product. On false the
// result may be partly filled and only the error counts.
bool PELMWebMeshProductCodec::Decode(const unsigned char* data, std::size_t size, Decoded& decoded,
                                     std::string& error) {
  decoded = Decoded();
  Reader r(data, size, error);
  if (data == nullptr || size < sizeof(Header)) return r.Fail("it is shorter than its header");
  Header header;
  std::memcpy(&header, data, sizeof header);
  if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.version != kVersion)
    return r.Fail("its header is not the reader's");
  if (header.totalSize > size) return r.Fail("it is shorter than its header says");
  if (header.kind == static_cast<std::uint32_t>(Kind::kRefusal)) {
    decoded.kind = Kind::kRefusal;
    return r.Text(header.refusal, decoded.refusal, "reason");
  }
  if (header.kind != static_cast<std::uint32_t>(Kind::kProduct)) return r.Fail("its kind is unknown");
  decoded.kind = Kind::kProduct;
  std::span<const MaterialRecord> materials;
  std::span<const MeshRecord> meshes;
  std::span<const NodeRecord> nodes;
  std::span<const NoteRecord> notes;
  // The table counts are bounded here, before the resizes below use them to allocate.
  if (!r.Span(header.materials, kMaxMaterials, materials, "materials") ||
      !r.Span(header.meshes, kMaxMeshes, meshes, "meshes") || !r.Span(header.nodes, kMaxNodes, nodes, "nodes") ||
      !r.Span(header.notes, kMaxNotes, notes, "notes"))
    return false;
  PELMWebMeshProduct& p = decoded.product;
  p.materials.resize(materials.size());
  for (std::size_t i = 0; i < materials.size(); ++i) {
    const MaterialRecord record = materials[i];
    if (!r.Text(record.name, p.materials[i].name, "material names")) return false;
    for (int k = 0; k < 4; ++k) {
      const float c = record.baseColor[k];
      // Written as a negated range so that NaN, which fails both comparisons, is refused too.
      if (!(c >= 0.f && c <= 1.f)) return r.Fail("a material's colour is not between 0 and 1");
      p.materials[i].baseColor[static_cast<std::size_t>(k)] = c;
    }
  }
  p.meshes.resize(meshes.size());
  decoded.arrays.resize(meshes.size());
  // The mesh arrays have no limit of their own; the size of the block bounds them.
  constexpr std::size_t kAny = ~std::size_t{0};
  for (std::size_t i = 0; i < meshes.size(); ++i) {
    const MeshRecord record = meshes[i];
    PELMWebMeshProduct::Mesh& mesh = p.meshes[i];
    MeshArrays& arrays = decoded.arrays[i];
    if (!r.Span(record.positions, kAny, arrays.positions, "positions") ||
        !r.Span(record.indices, kAny, arrays.indices, "indices") ||
        !r.Span(record.normals, kAny, arrays.normals, "normals") ||
        !r.Span(record.colors, kAny, arrays.vertexColors, "colours"))
      return false;
    mesh.binding = static_cast<KORTriangleSet::NormalBinding>(record.binding);
    mesh.material = record.material;
    if (record.binding > static_cast<std::uint32_t>(KORTriangleSet::NormalBinding::kPerTriangle))
      return r.Fail("a mesh's normal binding is unknown");
    if (!CheckMesh(r, mesh, arrays, p.materials.size())) return false;
  }
  p.nodes.resize(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const NodeRecord record = nodes[i];
    PELMWebMeshProduct::Node& node = p.nodes[i];
    std::span<const std::uint32_t> nodeMeshes;
    std::span<const std::uint32_t> children;
    if (!r.Text(record.name, node.name, "node names") ||
        !r.Span(record.meshes, kMaxMeshes, nodeMeshes, "node meshes") ||
        !r.Span(record.children, kMaxNodes, children, "node children"))
      return false;
    std::memcpy(node.matrix.data(), record.matrix, sizeof record.matrix);
    node.meshes.assign(nodeMeshes.begin(), nodeMeshes.end());
    node.children.assign(children.begin(), children.end());
    node.reference = record.reference;
  }
  // Has to wait until all nodes are copied, because children and references may point to later
  // ones.
  if (!CheckNodes(r, p.nodes, p.meshes.size())) return false;
  p.notes.resize(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (!r.Text(notes[i].text, p.notes[i], "notes")) return false;
  return true;
}
