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
  // The block of a refusal with `reason` (the reader's words).
  static std::string EncodeRefusal(const std::string& reason);

  // A decoded block. The product's arrays are copied out of the block,
  // except the positions: `positions[m]` is mesh m's run of floats inside
  // the block (its `positions` vector stays empty), so that they can be
  // adopted where the block lies.
  struct Decoded {
    Kind kind = Kind::kRefusal;
    std::string refusal;
    PELMWebMeshProduct product;
    std::vector<std::span<const float>> positions;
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
