// PELMWebMTLLibrary: the colours of an OBJ model's materials from the
// material libraries it names ("mtllib" lines), read only when they came
// with the model: a plain file name (no folder, no "..") of a regular file
// in the model file's own folder, which stays there once symbolic links are
// followed, of at most kMaxLibraryBytes. Anything else is a note, never a
// read. Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <string>

#include "PELMWebMeshProduct.h"

class PELMWebMTLLibrary final {
 public:
  PELMWebMTLLibrary() = delete;

  static constexpr std::size_t kMaxLibraryBytes = std::size_t{16} << 20;
  // The most libraries read for one model.
  static constexpr int kMaxLibraries = 16;

  // Gives each material of `product` the colour ("Kd", with "d" or "Tr" as
  // its alpha) of the material of the same name in the libraries the OBJ
  // text at `obj` (`size` bytes) names, looked for beside `file` (the
  // model's path; empty: the model came as bytes, nothing is read). Meshes
  // whose material no library colours are drawn in the viewer's colour
  // (their material becomes -1). Notes go to `product.notes`.
  static void Apply(const char* obj, std::size_t size, const std::string& file, PELMWebMeshProduct& product);
};
