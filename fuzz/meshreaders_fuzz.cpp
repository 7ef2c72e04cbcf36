// Our own mesh readers (STL, PLY) on any bytes: the first byte chooses the
// type ('s' STL, anything else PLY), the rest is the model. A model read
// goes through the product builder; the binary STL stream reader
// fed in blocks must give what the whole read gives.
#include <algorithm>
#include <cstring>

#include "FuzzSupport.h"
#include "PELMWebBinarySTLReader.h"
#include "PELMWebMeshProductBuilder.h"
#include "PELMWebMeshReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* type = data[0] == 's' ? "stl" : "ply";
  const char* bytes = reinterpret_cast<const char*>(data) + 1;
  const std::size_t n = size - 1;
  PELMWebMeshProduct product;
  std::string error;
  const auto result = PELMWebMeshReaders::ReadProduct(bytes, n, type, product, error);
  if (result != PELMWebMeshReaders::Result::kRead) {
    pelmweb_fuzz::Check(!error.empty(), "a refusal gives its reason");
    return 0;
  }
  pelmweb_fuzz::Check(product.meshes.size() == 1 && !product.meshes[0].positions.empty(), "a model has its mesh");
  KORPtr<KORSurfacicRep> rep;
  (void)PELMWebMeshProductBuilder::MakeRep(product, rep, error);

  // The same bytes as binary STL, read whole and in blocks of 7 bytes (text
  // opening with "solid" may have been read as ASCII above: the binary
  // reader is compared with itself, not with that).
  if (data[0] != 's' || n < PELMWebBinarySTLReader::kHeaderSize) return 0;
  PELMWebMeshProduct whole;
  if (!PELMWebBinarySTLReader::Read(bytes, n, whole, error)) return 0;
  const std::vector<float>& positions = whole.meshes[0].positions;
  PELMWebBinarySTLReader reader;
  char header[PELMWebBinarySTLReader::kHeaderSize];
  std::memcpy(header, bytes, sizeof header);
  if (!reader.Start(header, n, error)) return 0;
  for (std::size_t at = sizeof header; at < n; at += 7) reader.Feed(bytes + at, std::min<std::size_t>(7, n - at));
  PELMWebMeshProduct streamed;
  pelmweb_fuzz::Check(reader.Finish(streamed, error) && streamed.meshes[0].positions.size() == positions.size() &&
                          std::equal(positions.begin(), positions.end(), streamed.meshes[0].positions.begin(),
                                     [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }),
                      "the stream reader gives what the whole read gives");
  return 0;
}
