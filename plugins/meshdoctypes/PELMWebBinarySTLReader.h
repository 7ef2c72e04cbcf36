// PELMWebBinarySTLReader: reads binary STL (an 80-byte header, a 32-bit
// little-endian triangle count, then 50 bytes a triangle: a facet normal,
// three corners, two attribute bytes) into one mesh of a PELMWebMeshProduct,
// as the bytes come: the caller hands it the header, then the rest in blocks
// of any size, and no copy of the input is kept. The triangle count is
// checked against the size of the whole input before anything is allocated.
// The file's facet normals are left out: the triangle set makes them from
// the order of the corners, which is what they repeat. Not thread-safe: one
// reader reads one model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "PELMWebMeshProduct.h"

class PELMWebBinarySTLReader final {
 public:
  static constexpr std::size_t kHeaderSize = 84;
  static constexpr std::size_t kTriangleSize = 50;

  PELMWebBinarySTLReader() = default;
  PELMWebBinarySTLReader(const PELMWebBinarySTLReader&) = delete;
  PELMWebBinarySTLReader& operator=(const PELMWebBinarySTLReader&) = delete;

  // Reads the header of an input of `size` bytes in all and makes room for
  // its triangles. False with a reason in `error`, allocating nothing, when
  // `size` is shorter than the header, the count is zero, or its triangles
  // need more bytes than `size` holds (bytes after the last triangle are
  // left out).
  bool Start(const char (&header)[kHeaderSize], std::uint64_t size, std::string& error);
  // The next `size` bytes after the header (any split). Bytes past the
  // last triangle are ignored. REQUIRES: Start succeeded.
  void Feed(const char* data, std::size_t size);
  // Hands the model over: one mesh of the triangles' corners taken three
  // by three, normals made per triangle, under one root node. False with a
  // reason when fewer bytes came than the count announced.
  bool Finish(PELMWebMeshProduct& product, std::string& error);

  // The whole input at once: Start, Feed, Finish.
  static bool Read(const char* data, std::size_t size, PELMWebMeshProduct& product, std::string& error);

 private:
  std::uint64_t _triangles = 0;
  std::uint64_t _done = 0;
  // A triangle split between two blocks.
  char _partial[kTriangleSize] = {};
  std::size_t _partialSize = 0;
  std::vector<float> _positions;
};
