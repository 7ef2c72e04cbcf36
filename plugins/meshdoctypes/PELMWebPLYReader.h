// PELMWebPLYReader: reads PLY models of the common layouts into one mesh of
// a PELMWebMeshProduct, straight from the caller's bytes (no copy of the
// input is made): ASCII, binary little-endian or big-endian (format 1.0),
// an element "vertex" with scalar properties x y z, optionally nx ny nz and
// red green blue [alpha], an element "face" with a list property
// "vertex_indices" (or "vertex_index"; polygons become fans of triangles),
// other properties and elements skipped. Every count of the header is
// checked against the bytes present before anything is allocated, and
// every list count against the bytes left. Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <string>

#include "PELMWebMeshProduct.h"

class PELMWebPLYReader final {
 public:
  PELMWebPLYReader() = delete;

  enum class Result {
    kRead,
    // The data breaks the format or does not fit its header: `error` says
    // why.
    kBad,
    // A well-formed header of a layout this reader does not read (another
    // format version, triangle strips, vertex positions given as lists):
    // `error` says which; another reader may try.
    kNotOurs,
  };

  // The longest header accepted; real headers take a few hundred bytes.
  static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

  // Reads the `size` bytes at `data`.
  static Result Read(const char* data, std::size_t size, PELMWebMeshProduct& product, std::string& error);
};
