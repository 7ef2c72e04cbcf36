// PELMWebMeshImport: reads the bytes of a model in one of the mesh formats
// into a surfacic representation of the headless viewer, or into its mesh
// product. The bytes are checked against their type first
// (PELMWebMeshFormatCheck); our own readers take what they read
// (PELMWebMeshReaders), and the rest is parsed by the model parser in a
// reader process of its own, pinned to that format
// (PELMWebMeshReaderProcess): a model that crashes the parser or exhausts
// its limits fails the read and nothing else; the parser never runs in this
// process. Files the model names are never opened. Stateless; each call
// uses its own reader, so calls on different threads do not meet.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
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

  // Asked about every 50 ms while a model is read in the reader process;
  // false stops the read, which then fails with "cancelled".
  using KeepGoing = std::function<bool()>;

  // Reads the `size` bytes at `data` as a model of format `hint` (the
  // parser's name for it: "stl", "obj", "ply", "gltf", "glb"). On
  // success `rep` holds the representation (one reference) and the result
  // is S_OK. On failure E_FAIL, `rep` null and the reason in `error`: empty
  // or oversized data, data the parser cannot read, a model with no
  // triangle or with broken references (see PELMWebMeshSceneConverter),
  // data of another format than `hint` ("the file named .glb is not a GLB
  // file: ..."), a reader that crashed, reached its limits or was cancelled
  // (see PELMWebMeshReaderProcess).
  static HRESULT FromBuffer(const char* data, std::size_t size, const char* hint, KORPtr<KORSurfacicRep>& rep,
                            std::string& error, const KeepGoing& keepGoing = KeepGoing());

  // The mesh product of the bytes, replacing `product`: our own reader's
  // (PELMWebMeshReaders), or PELMWebMeshSceneConverter::ToProduct's in the
  // reader process, glTF's node graph checked first there
  // (PELMWebGLTFCheck). Failures as FromBuffer, `product` emptied.
  static HRESULT ProductFromBuffer(const char* data, std::size_t size, const char* hint, PELMWebMeshProduct& product,
                                   std::string& error, const KeepGoing& keepGoing = KeepGoing());

  // The whole file at `path` (UTF-8) into `bytes` (`size` bytes, every one
  // read, none set before); E_FAIL with the reason when it cannot be opened
  // or read, is not a regular file, or is larger than kMaxModelBytes.
  static HRESULT ReadFile(const std::string& path, std::unique_ptr<char[]>& bytes, std::size_t& size,
                          std::string& error);

  // ProductFromBuffer for the file at `path`. Binary STL is read in blocks
  // as it comes, its bytes never held (`bytes` stays empty); any other
  // model is read whole first (ReadFile) and `bytes`/`size` keep it, for
  // what the caller reads beside the product. Failures as ReadFile and
  // ProductFromBuffer.
  static HRESULT ProductFromFile(const std::string& path, const char* hint, PELMWebMeshProduct& product,
                                 std::unique_ptr<char[]>& bytes, std::size_t& size, std::string& error,
                                 const KeepGoing& keepGoing = KeepGoing());

  // FromBuffer for the file at `path`, read whole first (ReadFile).
  static HRESULT FromFile(const std::string& path, const char* hint, KORPtr<KORSurfacicRep>& rep, std::string& error,
                          const KeepGoing& keepGoing = KeepGoing());
};
