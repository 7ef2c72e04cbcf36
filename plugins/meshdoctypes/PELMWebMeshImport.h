// PELMWebMeshImport: reads the bytes of a model in one of the formats of the
// model parser into a surfacic representation of the headless viewer
// holding one triangle set with normals. The parser reads from memory only:
// files the model names are never opened. Stateless; each call uses its
// own parser, so calls on different threads do not meet.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "KORPtr.h"
#include "KORSurfacicRep.h"
#include "PELMWebMeshProduct.h"

class PELMWebMeshImport final {
 public:
  PELMWebMeshImport() = delete;

  // The largest model accepted, in bytes (256 MiB): the parser needs a few
  // times the model's size in memory, more for text formats.
  static constexpr std::size_t kMaxModelBytes = std::size_t{256} << 20;

  // The post-processing asked of the parser: polygons become triangles;
  // nothing else (normals missing from a file, and those of STL, are made
  // per triangle by the triangle set; vertices are not joined).
  static unsigned int ParserFlags();

  // Reads the `size` bytes at `data` as a model of format `hint` (the
  // parser's name for it: "stl", "obj", "ply", "gltf", "glb"). On
  // success `rep` holds the representation (one reference) and the result
  // is S_OK. On failure E_FAIL, `rep` null and the reason in `error`: empty
  // or oversized data, data the parser cannot read, a model with no
  // triangle or with broken references (see PELMWebMeshSceneConverter),
  // binary STL whose size does not fit its triangle count, or PLY whose
  // header does not end.
  static HRESULT FromBuffer(const char* data, std::size_t size, const char* hint, KORPtr<KORSurfacicRep>& rep,
                            std::string& error);

  // The mesh product of the bytes (PELMWebMeshSceneConverter::ToProduct),
  // replacing `product`; glTF's node graph is checked first
  // (PELMWebGLTFCheck). Failures as FromBuffer, `product` emptied.
  static HRESULT ProductFromBuffer(const char* data, std::size_t size, const char* hint, PELMWebMeshProduct& product,
                                   std::string& error);

  // The whole file at `path` (UTF-8) into `bytes`; E_FAIL with the reason
  // when it cannot be opened or read, is not a regular file, or is larger
  // than kMaxModelBytes.
  static HRESULT ReadFile(const std::string& path, std::vector<char>& bytes, std::string& error);

  // FromBuffer for the file at `path`, read whole first (ReadFile).
  static HRESULT FromFile(const std::string& path, const char* hint, KORPtr<KORSurfacicRep>& rep, std::string& error);
};
