// The result block of the mesh reader process: a product comes back as it
// went, and a damaged or hostile block (the reader is not trusted either) is
// refused with its fault, never read out of bounds.
#include "PELMWebMeshProductCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Codec = PELMWebMeshProductCodec;
using Binding = KORTriangleSet::NormalBinding;

// A product with something in every field: two materials, an indexed mesh
// with vertex normals and colours, a soup mesh, a root holding an instance
// of a part (outside the tree).
PELMWebMeshProduct Sample() {
  // Nodes refer to each other, to meshes and to materials by index into these lists, so the order
  // of the lists below is part of the sample. The damaged rows further down count on these very
  // indices.
  PELMWebMeshProduct p;
  p.materials = {{"red", {1, 0, 0, 1}}, {"glass", {0.2f, 0.3f, 0.4f, 0.5f}}};
  PELMWebMeshProduct::Mesh indexed;
  indexed.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  // Two triangles over four vertices, the highest index being 3. An index of 4 is thus the first
  // one out of range, which the damaged table uses.
  indexed.indices = {0, 1, 2, 2, 1, 3};
  indexed.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  indexed.binding = Binding::kPerVertex;
  // Four bytes for each of the four vertices, 16 in all, just as the normals hold three floats for
  // each, 12 in all.
  indexed.vertexColors = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 9};
  indexed.material = 1;
  PELMWebMeshProduct::Mesh soup;
  // Three vertices and no indices make one triangle. Normals and colours stay empty too, so the
  // empty arrays go through the codec as well.
  soup.positions = {0, 0, 5, 1, 0, 5, 0, 1, 5};
  p.meshes = {indexed, soup};
  PELMWebMeshProduct::Node root;
  root.name = "Car";
  // The root lists only node 2. Node 1 has no parent and is reached through the reference of node
  // 2, which is what makes it a part and not an orphan.
  root.children = {2};
  PELMWebMeshProduct::Node part;
  part.name = "Wheel";
  part.meshes = {0, 1};
  PELMWebMeshProduct::Node instance;
  instance.name = "Wheel.1";
  instance.matrix[3] = 10;
  instance.reference = 1;
  p.nodes = {root, part, instance};
  p.notes = {"a material was not found"};
  return p;
}

// The block of `p`, in 8-byte aligned storage, as the reader's mapping is.
std::vector<std::uint64_t> Block(const PELMWebMeshProduct& p) {
  const std::size_t size = Codec::EncodedSize(p);
  // The size in bytes is rounded up to whole words, so 20 bytes would take 3 words. Bytes past the
  // encoded size stay zero.
  std::vector<std::uint64_t> block((size + 7) / 8, 0);
  Codec::Encode(p, reinterpret_cast<unsigned char*>(block.data()), size);
  return block;
}

// The size is passed apart from the storage, so a test can announce fewer bytes than the vector
// holds.
bool Decode(const std::vector<std::uint64_t>& block, std::size_t size, Codec::Decoded& out, std::string& error) {
  return Codec::Decode(reinterpret_cast<const unsigned char*>(block.data()), size, out, error);
}

TEST(PELMWebMeshProductCodec, AProductComesBackAsItWent) {
  const PELMWebMeshProduct p = Sample();
  // The decoded arrays point into this vector, so it must live, unchanged, for as long as they are
  // read.
  const std::vector<std::uint64_t> block = Block(p);
  Codec::Decoded out;
  std::string error;
  ASSERT_TRUE(Decode(block, Codec::EncodedSize(p), out, error)) << error;
  EXPECT_EQ(out.kind, Codec::Kind::kProduct);
  // These two counts end the test on a mismatch, because the loop below indexes both lists. Entry
  // m of the arrays belongs to mesh m of the product.
  ASSERT_EQ(out.product.meshes.size(), 2u);
  ASSERT_EQ(out.arrays.size(), 2u);
  const auto* start = reinterpret_cast<const unsigned char*>(block.data());
  const auto* end = start + Codec::EncodedSize(p);
  // The end is exclusive: a pointer just past the last byte does not count as inside.
  const auto inBlock = [&](const void* data) {
    return static_cast<const unsigned char*>(data) >= start && static_cast<const unsigned char*>(data) < end;
  };
  for (std::size_t m = 0; m < 2; ++m) {
    SCOPED_TRACE(m);
    const Codec::MeshArrays& arrays = out.arrays[m];
    EXPECT_EQ(std::vector<float>(arrays.positions.begin(), arrays.positions.end()), p.meshes[m].positions);
    EXPECT_EQ(std::vector<std::uint32_t>(arrays.indices.begin(), arrays.indices.end()), p.meshes[m].indices);
    EXPECT_EQ(std::vector<float>(arrays.normals.begin(), arrays.normals.end()), p.meshes[m].normals);
    EXPECT_EQ(std::vector<std::uint8_t>(arrays.vertexColors.begin(), arrays.vertexColors.end()),
              p.meshes[m].vertexColors);
    // Left in the block, not copied.
    EXPECT_TRUE(inBlock(arrays.positions.data()));
    // The soup mesh has no indices, so there is no address to check for it.
    EXPECT_TRUE(arrays.indices.empty() || inBlock(arrays.indices.data()));
    // The vectors in the decoded product stay empty; the array contents are found only through the
    // views in out.arrays, while the binding and the material come back in the product itself.
    EXPECT_TRUE(out.product.meshes[m].positions.empty() && out.product.meshes[m].indices.empty() &&
                out.product.meshes[m].normals.empty());
    EXPECT_EQ(out.product.meshes[m].binding, p.meshes[m].binding);
    EXPECT_EQ(out.product.meshes[m].material, p.meshes[m].material);
  }
  ASSERT_EQ(out.product.nodes.size(), 3u);
  for (std::size_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(out.product.nodes[n].name, p.nodes[n].name);
    EXPECT_EQ(out.product.nodes[n].matrix, p.nodes[n].matrix);
    EXPECT_EQ(out.product.nodes[n].meshes, p.nodes[n].meshes);
    EXPECT_EQ(out.product.nodes[n].children, p.nodes[n].children);
    EXPECT_EQ(out.product.nodes[n].reference, p.nodes[n].reference);
  }
  ASSERT_EQ(out.product.materials.size(), 2u);
  EXPECT_EQ(out.product.materials[1].name, "glass");
  EXPECT_EQ(out.product.materials[1].baseColor, p.materials[1].baseColor);
  EXPECT_EQ(out.product.notes, p.notes);

  // A refusal is a block of its own kind that goes through the same Decode. Its bytes come as a
  // string, whose storage need not be 8-byte aligned, so they are copied into words first.
  const std::string refusal = Codec::EncodeRefusal("No suitable reader found");
  std::vector<std::uint64_t> refused((refusal.size() + 7) / 8);
  std::memcpy(refused.data(), refusal.data(), refusal.size());
  ASSERT_TRUE(Decode(refused, refusal.size(), out, error)) << error;
  EXPECT_EQ(out.kind, Codec::Kind::kRefusal);
  EXPECT_EQ(out.refusal, "No suitable reader found");
}

// Byte offsets of the records, as docs/mesh-reader.md gives them.
constexpr std::size_t kMeshesRef = 40;
// Each of these words holds the byte offset of a record table. For the meshes, the count follows 8
// bytes later, as the row for the mesh count relies on.
constexpr std::size_t kNodesRef = 56;

// The offset must be a multiple of 8 and inside the block. The division drops any remainder, so 44
// would give the same word as 40, and nothing checks the bound.
std::uint64_t& At(std::vector<std::uint64_t>& block, std::size_t byteOffset) { return block[byteOffset / 8]; }

// The reader's way: the head laid out without the meshes' arrays, which are
// then written at the offsets it gives; the block decodes as the product.
TEST(PELMWebMeshProductCodec, ArraysWrittenInPlaceAfterTheHead) {
  const PELMWebMeshProduct p = Sample();
  PELMWebMeshProduct records = p;
  std::vector<Codec::ArraySizes> sizes;
  for (PELMWebMeshProduct::Mesh& mesh : records.meshes) {
    // Sizes count elements, not bytes: 12, 6, 12 and 16 for the indexed mesh, 9, 0, 0 and 0 for
    // the soup. They have to be taken before the arrays are cleared.
    sizes.push_back({mesh.positions.size(), mesh.indices.size(), mesh.normals.size(), mesh.vertexColors.size()});
    mesh.positions.clear();
    mesh.indices.clear();
    mesh.normals.clear();
    mesh.vertexColors.clear();
  }
  std::string head;
  std::vector<Codec::ArrayOffsets> offsets;
  // The return value is the size of the whole block, arrays included, while head holds only the
  // leading bytes. The rest is for the caller to fill in.
  const std::size_t size = Codec::EncodeHead(records, sizes, head, offsets);
  ASSERT_EQ(size, Codec::EncodedSize(p));
  ASSERT_EQ(offsets.size(), 2u);
  std::vector<std::uint64_t> block((size + 7) / 8, 0);
  auto* bytes = reinterpret_cast<unsigned char*>(block.data());
  std::memcpy(bytes, head.data(), head.size());
  for (std::size_t m = 0; m < 2; ++m) {
    const PELMWebMeshProduct::Mesh& mesh = p.meshes[m];
    EXPECT_GE(offsets[m].positions, head.size());  // after the head
    // The offsets count from the start of the block, not from the end of the head. Both meshes
    // have positions, so no check for empty is needed here.
    std::memcpy(bytes + offsets[m].positions, mesh.positions.data(), mesh.positions.size() * sizeof(float));
    // An empty vector may give a null pointer, which memcpy must not get even for zero bytes, so
    // empty arrays are skipped here and below.
    if (!mesh.indices.empty())
      std::memcpy(bytes + offsets[m].indices, mesh.indices.data(), mesh.indices.size() * sizeof(std::uint32_t));
    if (!mesh.normals.empty())
      std::memcpy(bytes + offsets[m].normals, mesh.normals.data(), mesh.normals.size() * sizeof(float));
    if (!mesh.vertexColors.empty())
      std::memcpy(bytes + offsets[m].vertexColors, mesh.vertexColors.data(), mesh.vertexColors.size());
  }
  Codec::Decoded out;
  std::string error;
  ASSERT_TRUE(Decode(block, size, out, error)) << error;
  ASSERT_EQ(out.arrays.size(), 2u);
  for (std::size_t m = 0; m < 2; ++m) {
    const Codec::MeshArrays& arrays = out.arrays[m];
    EXPECT_EQ(std::vector<float>(arrays.positions.begin(), arrays.positions.end()), p.meshes[m].positions);
    EXPECT_EQ(std::vector<std::uint32_t>(arrays.indices.begin(), arrays.indices.end()), p.meshes[m].indices);
    EXPECT_EQ(std::vector<float>(arrays.normals.begin(), arrays.normals.end()), p.meshes[m].normals);
    EXPECT_EQ(std::vector<std::uint8_t>(arrays.vertexColors.begin(), arrays.vertexColors.end()),
              p.meshes[m].vertexColors);
  }
  EXPECT_EQ(out.product.nodes.size(), 3u);
  // Sizes that do not match the meshes make no block.
  sizes.pop_back();
  // One entry of sizes is left for two meshes, and a size of 0 reports the mismatch.
  EXPECT_EQ(Codec::EncodeHead(records, sizes, head, offsets), 0u);
}

// Damage is made in two ways. Header and record faults are patched into words of a good block;
// faults in the content are set in the product before encoding, which works because Encode writes
// an inconsistent product as it is and leaves the refusal to Decode.
TEST(PELMWebMeshProductCodec, DamagedBlocksAreRefused) {
  const PELMWebMeshProduct p = Sample();
  const std::size_t size = Codec::EncodedSize(p);
  const std::vector<std::uint64_t> good = Block(p);
  // The first mesh record starts here: its first word is the offset of the positions, the next
  // their count. With size as the count, the floats alone would need four times the block. The
  // huge mesh count, 2^63 - 1, would wrap around in a plain 64-bit product with the record size,
  // so the bound has to hold without one.
  const std::size_t meshes = static_cast<std::size_t>(good[kMeshesRef / 8]);
  // The first node record, the root's, starts here. The word 104 bytes into it belongs to its list
  // of children.
  const std::size_t nodes = static_cast<std::size_t>(good[kNodesRef / 8]);
  // Each call changes a fresh copy, so rows do not affect each other. A change that drops or adds
  // elements can alter the encoded size, so such rows give 0 as their size.
  const auto product = [&p](const std::function<void(PELMWebMeshProduct&)>& change) {
    PELMWebMeshProduct q = p;
    change(q);
    return Block(q);
  };
  // A size of 0 stands for the whole storage of the block, except in the row named "empty". The
  // reason is a part of the expected error, not all of it.
  const struct Row {
    const char* name;
    std::vector<std::uint64_t> block;
    std::size_t size;
    const char* reason;
  } rows[] = {
      {"empty", good, 0, "shorter than its header"},
      {"cut short", good, size - 8, "shorter than its header says"},
      {"not the reader's", [&] { auto b = good; b[0] ^= 1; return b; }(), size, "not the reader's"},
      {"meshes beyond the block", [&] { auto b = good; At(b, kMeshesRef) = size * 4; return b; }(), size, "meshes"},
      {"mesh count beyond the block", [&] { auto b = good; At(b, kMeshesRef + 8) = ~0ull / 2; return b; }(), size,
       "meshes"},
      {"positions misaligned", [&] { auto b = good; At(b, meshes) += 4; return b; }(), size, "positions"},
      {"positions beyond the block", [&] { auto b = good; At(b, meshes + 8) = size; return b; }(), size,
       "positions"},
      {"an index beyond its mesh", product([](auto& q) { q.meshes[0].indices[5] = 4; }), size, "names a vertex"},
      {"indices not whole triangles", product([](auto& q) { q.meshes[0].indices.pop_back(); }), 0,
       "whole triangles"},
      {"normals not matching", product([](auto& q) { q.meshes[0].normals.pop_back(); }), 0, "normals"},
      {"colours not matching", product([](auto& q) { q.meshes[0].vertexColors.pop_back(); }), 0, "colours"},
      {"an unknown binding", product([](auto& q) { q.meshes[1].binding = static_cast<Binding>(7); }), 0,
       "binding"},
      {"a missing material", product([](auto& q) { q.meshes[0].material = 2; }), 0, "material"},
      {"a colour beyond 1", product([](auto& q) { q.materials[0].baseColor[0] = 2; }), 0, "colour"},
      {"a node naming a missing mesh", product([](auto& q) { q.nodes[1].meshes.push_back(2); }), 0, "mesh"},
      {"a child before its parent", product([](auto& q) { q.nodes[2].children = {1}; }), 0, "listed after"},
      {"a node with two parents", product([](auto& q) { q.nodes[1].children = {2}; }), 0, "two parents"},
      {"an orphan", product([](auto& q) { q.nodes[0].children = {}; }), 0, "no parent"},
      {"an instance of a node in the tree",
       product([](auto& q) {
         // Node 1 now hangs in the tree while node 2 still refers to it. Node 2 stays listed as
         // well, or it would be an orphan and show another fault.
         q.nodes[0].children = {1, 2};
         q.nodes[1].reference = -1;
       }),
       0, "not a part"},
      {"an instance of the root", product([](auto& q) { q.nodes[2].reference = 0; }), 0, "instantiates"},
      {"a node instantiating itself", product([](auto& q) { q.nodes[2].reference = 2; }), 0, "instantiates"},
      {"a placement not finite", product([](auto& q) { q.nodes[1].matrix[0] = 1.f / 0.f; }), 0, "not finite"},
      {"node children beyond the block", [&] { auto b = good; At(b, nodes + 104) = size; return b; }(), size,
       "node children"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Codec::Decoded out;
    std::string error;
    // The row named "empty" is told apart by its name, since its 0 is meant literally. Renamed, it
    // would decode the whole good block and the test would fail. For the other rows the storage
    // size can exceed the encoded size by up to 7 zero bytes.
    const std::size_t rowSize = row.size != 0 || std::string(row.name) == "empty" ? row.size : row.block.size() * 8;
    EXPECT_FALSE(Decode(row.block, rowSize, out, error));
    // A result of 0 from rfind means that the error starts with this text. The check after it
    // makes sure that the block was refused for the fault of its row and not for another one.
    EXPECT_EQ(error.rfind("the reader's result is damaged: ", 0), 0u) << error;
    EXPECT_NE(error.find(row.reason), std::string::npos) << error;
  }
}

}  // namespace
