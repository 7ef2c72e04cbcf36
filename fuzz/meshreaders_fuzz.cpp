// Our own mesh readers (STL, PLY, glTF) on any bytes: the first byte
// chooses the type ('s' STL, 'g' glTF, 'b' GLB, anything else PLY), the rest
// is the model. A model read goes through the product builder; the binary
// STL stream reader fed in blocks must give what its whole read gives.
#include <algorithm>
#include <cstring>

#include "FuzzSupport.h"
#include "PELMWebBinarySTLReader.h"
#include "PELMWebMeshProductBuilder.h"
#include "PELMWebMeshReaders.h"

namespace {

// The bytes as binary STL, read whole and in blocks of 7 bytes: the same
// verdict and the same triangles.
void CheckBlocks(const char* bytes, std::size_t n) {
  PELMWebMeshProduct whole;
  std::string error;
  const bool read = PELMWebBinarySTLReader::Read(bytes, n, whole, error);
  if (n < PELMWebBinarySTLReader::kHeaderSize) return;
  PELMWebBinarySTLReader reader;
  char header[PELMWebBinarySTLReader::kHeaderSize];
  std::memcpy(header, bytes, sizeof header);
  PELMWebMeshProduct streamed;
  bool started = reader.Start(header, n, error);
  if (started)
    for (std::size_t at = sizeof header; at < n; at += 7) reader.Feed(bytes + at, std::min<std::size_t>(7, n - at));
  const bool finished = started && reader.Finish(streamed, error);
  pelmweb_fuzz::Check(read == finished, "the stream reader gives the whole read's verdict");
  if (!read) return;
  const std::vector<float>& a = whole.meshes[0].positions;
  const std::vector<float>& b = streamed.meshes[0].positions;
  pelmweb_fuzz::Check(a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0,
                      "the stream reader gives the whole read's triangles");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* type = data[0] == 's' ? "stl" : data[0] == 'g' ? "gltf" : data[0] == 'b' ? "glb" : "ply";
  const char* bytes = reinterpret_cast<const char*>(data) + 1;
  const std::size_t n = size - 1;
  PELMWebMeshProduct product;
  std::string error;
  const auto result = PELMWebMeshReaders::ReadProduct(bytes, n, type, product, error);
  if (data[0] == 's') CheckBlocks(bytes, n);
  if (result != PELMWebMeshReaders::Result::kRead) {
    pelmweb_fuzz::Check(!error.empty(), "a refusal gives its reason");
    return 0;
  }
  if (data[0] == 'g' || data[0] == 'b') {
    // A product the builder takes whole.
    pelmweb_fuzz::Check(!product.nodes.empty(), "a model has its nodes");
    KORPtr<PELMWebProductNode> root;
    pelmweb_fuzz::Check(SUCCEEDED(PELMWebMeshProductBuilder::MakeTree(product, nullptr, root, error)),
                        "the builder takes what the glTF reader read");
    return 0;
  }
  pelmweb_fuzz::Check(product.meshes.size() == 1 && !product.meshes[0].positions.empty(), "a model has its mesh");
  KORPtr<KORSurfacicRep> rep;
  (void)PELMWebMeshProductBuilder::MakeRep(product, rep, error);

  return 0;
}
