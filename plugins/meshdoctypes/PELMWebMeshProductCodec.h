// PELMWebMeshProductCodec: the form in which the mesh reader process hands a
// model back to the viewer: one block of bytes (a memory file both map)
// holding a header, fixed-size records for the materials, meshes, nodes and
// notes, and the flat arrays they point at, or a refusal with its reason
// (docs/mesh-reader.md gives the layout). The writer is the reader process;
// the viewer decodes, and trusts nothing of the block: every count and
// offset is checked against the block's size, and every index against what
// it names, before anything is used. Depends on the product header only (no
// framework code), so the reader program links it alone. Stateless;
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "PELMWebMeshProduct.h"

class PELMWebMeshProductCodec final {
 public:
  PELMWebMeshProductCodec() = delete;

  // What a block holds.
  enum class Kind : std::uint32_t { kProduct = 1, kRefusal = 2 };

  // Bounds of a decoded product: more is refused, whatever the block's size.
  static constexpr std::size_t kMaxMeshes = 1'000'000;
  static constexpr std::size_t kMaxNodes = 1'000'000;
  static constexpr std::size_t kMaxMaterials = 100'000;
  static constexpr std::size_t kMaxNotes = 1'000;
  static constexpr std::size_t kMaxNameBytes = 64 * 1024;

  // The bytes a block of `product` takes.
  static std::size_t EncodedSize(const PELMWebMeshProduct& product);
  // Writes `product` into the `size` bytes at `out`. REQUIRES: `size` is
  // EncodedSize(product), `out` aligned to 8 bytes.
  static void Encode(const PELMWebMeshProduct& product, unsigned char* out, std::size_t size);

  // The element counts of one mesh's arrays when they are written in place
  // (floats, indices, floats, bytes).
  struct ArraySizes {
    std::size_t positions = 0;
    std::size_t indices = 0;
    std::size_t normals = 0;
    std::size_t vertexColors = 0;
  };
  // Where a mesh's arrays lie in a block laid out for them: byte offsets
  // from the block's start.
  struct ArrayOffsets {
    std::uint64_t positions = 0;
    std::uint64_t indices = 0;
    std::uint64_t normals = 0;
    std::uint64_t vertexColors = 0;
  };
  // The block of a product whose meshes' arrays are not in its vectors but
  // written by the caller straight into the block, mesh m's with the counts
  // `sizes[m]` (one entry per mesh): gives the block's size, and fills
  // `head` with its first bytes (all but the meshes' arrays, which come
  // after them) and `offsets[m]` with where mesh m's arrays go. 0 when
  // `sizes` does not match the product.
  static std::size_t EncodeHead(const PELMWebMeshProduct& product, const std::vector<ArraySizes>& sizes,
                                std::string& head, std::vector<ArrayOffsets>& offsets);
  // The block of a refusal with `reason` (the reader's words).
  static std::string EncodeRefusal(const std::string& reason);

  // One mesh's arrays inside a decoded block.
  struct MeshArrays {
    std::span<const float> positions;
    std::span<const std::uint32_t> indices;
    std::span<const float> normals;
    std::span<const std::uint8_t> vertexColors;
  };

  // A decoded block. The product's names, materials, nodes and notes are
  // copied out of the block; its meshes' arrays are not: `arrays[m]` gives
  // mesh m's runs inside the block (its vectors stay empty), checked, so
  // that they can be used where the block lies.
  struct Decoded {
    Kind kind = Kind::kRefusal;
    std::string refusal;
    PELMWebMeshProduct product;
    std::vector<MeshArrays> arrays;
  };

  // Decodes the `size` bytes at `data` (aligned to 8 bytes). False with the
  // fault in `error` for a block that is not whole and sound: bad header,
  // a count or an offset outside the block or beyond the bounds above,
  // arrays of the wrong length for their mesh, an index naming a vertex,
  // mesh, material or node that does not exist, no root node, a node tree
  // with a cycle, a shared node or an orphan (a node outside the tree that
  // is not a part an instance names), a name beyond kMaxNameBytes.
  static bool Decode(const unsigned char* data, std::size_t size, Decoded& decoded, std::string& error);
};
