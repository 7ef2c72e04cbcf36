// PELMWebMeshReaders: the model readers of our own, which read the simple
// mesh formats in this process before the model parser is asked: STL
// (binary and ASCII), PLY and glTF (JSON and GLB) of the common layouts,
// and OBJ of mesh statements (see PELMWebBinarySTLReader,
// PELMWebASCIISTLReader, PELMWebPLYReader, PELMWebGLTFReader,
// PELMWebOBJReader). Their product becomes a representation through
// PELMWebMeshProductBuilder (OBJ's as the reader process's: one triangle
// set, PELMWebMeshReaderRep).
// Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <string>

#include "KORPtr.h"
#include "KORSurfacicRep.h"
#include "PELMWebMeshProduct.h"

class PELMWebMeshReaders final {
 public:
  PELMWebMeshReaders() = delete;

  enum class Result {
    // `rep` holds the representation.
    kRead,
    // The data is of the type but bad: `error` says why; no other reader
    // is to try it.
    kBad,
    // Not a type or a layout our readers read: the model parser may.
    kNotOurs,
  };

  // Reads the `size` bytes at `data` as a model of `type` ("stl", "ply",
  // "gltf", "glb", "obj").
  static Result Read(const char* data, std::size_t size, const char* type, KORPtr<KORSurfacicRep>& rep,
                     std::string& error);

  // Reads the `size` bytes at `data` as a model of `type` into `product`.
  static Result ReadProduct(const char* data, std::size_t size, const char* type, PELMWebMeshProduct& product,
                            std::string& error);
};
