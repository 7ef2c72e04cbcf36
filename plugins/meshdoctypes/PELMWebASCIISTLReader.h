// PELMWebASCIISTLReader: reads ASCII STL into one mesh of a
// PELMWebMeshProduct, straight from the caller's bytes (no copy of the
// input is made): one or more solids ("solid NAME" ... "endsolid"), each of
// facets of three corners:
//   facet normal NX NY NZ / outer loop / vertex X Y Z (three times) /
//   endloop / endfacet
// Keywords in any case, separated by any white space. The facet normals are
// left out (the triangle set makes them from the order of the corners). The
// arrays grow with the triangles read, so memory follows the bytes present.
// Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <string>

#include "PELMWebMeshProduct.h"

class PELMWebASCIISTLReader final {
 public:
  PELMWebASCIISTLReader() = delete;

  // Whether the `size` bytes at `data` open as ASCII STL: "solid" after
  // optional white space.
  static bool OpensAsText(const char* data, std::size_t size);

  // Reads the `size` bytes at `data`. False with a reason naming the line
  // in `error` for text that breaks the layout above, a number that does
  // not read, a facet of another number of corners, or no facet at all.
  static bool Read(const char* data, std::size_t size, PELMWebMeshProduct& product, std::string& error);
};
