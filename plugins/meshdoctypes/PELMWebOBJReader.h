// PELMWebOBJReader: reads OBJ models in this process, in one pass over the
// caller's bytes (no copy of the input, no allocation per line), into the
// very PELMWebMeshProduct the model parser's reading gives for the same
// bytes: a node per "o" object and "g" group (groups nested under the
// object they follow, as PELMWebOBJStructure nests the parser's nodes), a
// mesh per material switch ("usemtl") within each, every face corner a
// vertex of its own, polygons cut as the parser cuts them
// (PELMWebOBJPolygonCutter), the file's normals per corner where a mesh's
// faces give them, numbers read to the same single-precision value the
// parser reads, and the materials by name (their colours come from the
// model's libraries afterwards: PELMWebMTLLibrary).
//
// It reads the statements of mesh models: "v" (x y z), "vt", "vn", "f" with
// corners "v", "v/vt", "v//vn" or "v/vt/vn" (1-based indices, or negative
// ones counting back from the last element given), "o", "g", "s", "usemtl",
// "mtllib", comments and blank lines, separated by blanks and LF or CRLF.
// Anything else, or these in forms the parser reads its own way (free-form
// geometry, lines and points, vertex colours or weights, line
// continuations, indented statements, numbers it would read differently),
// is left to the parser: kNotOurs. Bad data (an index of 0, one that names
// no element, a coordinate that is not a finite number, a model without a
// triangle) is kBad with the reason. Time and memory are linear in the
// input: counts are bounded by the bytes present, and by kMaxCorners.
// Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <string>

#include "PELMWebMeshProduct.h"

class PELMWebOBJReader final {
 public:
  PELMWebOBJReader() = delete;

  enum class Result {
    kRead,
    // The data is OBJ but bad: `error` says why.
    kBad,
    // A statement or form this reader leaves to the model parser: `error`
    // says which.
    kNotOurs,
  };

  // The most face corners read (each becomes a vertex of the product): far
  // past what the parser reads within its memory bounds.
  static constexpr std::size_t kMaxCorners = std::size_t{48} << 20;

  // Reads the `size` bytes at `data` into `product` (replaced).
  static Result Read(const char* data, std::size_t size, PELMWebMeshProduct& product, std::string& error);
};
