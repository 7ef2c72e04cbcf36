#include "PELMWebMeshReaders.h"

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "PELMWebASCIISTLReader.h"
#include "PELMWebBinarySTLReader.h"
#include "PELMWebGLTFReader.h"
#include "PELMWebMeshProductBuilder.h"
#include "PELMWebMeshReaderRep.h"
#include "PELMWebOBJReader.h"
#include "PELMWebPLYReader.h"
#include "PELMWebSTLCheck.h"

namespace {

PELMWebMeshReaders::Result ReadSTL(const char* data, std::size_t size, PELMWebMeshProduct& product,
                                   std::string& error) {
  using Result = PELMWebMeshReaders::Result;
  // Binary data may open with "solid" too: a triangle count that fits the
  // size exactly decides for binary; otherwise the opening word does.
  bool exact = false;
  if (size >= PELMWebBinarySTLReader::kHeaderSize) {
    const auto* b = reinterpret_cast<const unsigned char*>(data) + 80;
    const std::uint64_t count = std::uint64_t{b[0]} | std::uint64_t{b[1]} << 8 | std::uint64_t{b[2]} << 16 |
                                std::uint64_t{b[3]} << 24;
    exact = count > 0 && PELMWebBinarySTLReader::kHeaderSize + count * PELMWebBinarySTLReader::kTriangleSize == size;
  }
  if (!exact && PELMWebASCIISTLReader::OpensAsText(data, size))
    return PELMWebASCIISTLReader::Read(data, size, product, error) ? Result::kRead : Result::kBad;
  // Binary data, perhaps with bytes after its last triangle.
  std::size_t parseSize = 0;
  if (!PELMWebSTLCheck::Check(data, size, parseSize, error)) return Result::kBad;
  return PELMWebBinarySTLReader::Read(data, parseSize, product, error) ? Result::kRead : Result::kBad;
}

// The representation of an OBJ or glTF product as the reader process's become one
// (every mesh merged into one triangle set): the product is held by the
// result its arrays are handed over in.
bool MergedRep(PELMWebMeshProduct product, KORPtr<KORSurfacicRep>& rep, std::string& error) {
  const auto held = std::make_shared<PELMWebMeshProduct>(std::move(product));
  PELMWebMeshReaderProcess::Result result;
  result.block = held;
  result.decoded.kind = PELMWebMeshProductCodec::Kind::kProduct;
  PELMWebMeshProduct& shape = result.decoded.product;
  shape.nodes = held->nodes;
  for (const PELMWebMeshProduct::Mesh& mesh : held->meshes) {
    result.decoded.arrays.push_back({mesh.positions, mesh.indices, mesh.normals, mesh.vertexColors});
    PELMWebMeshProduct::Mesh bare;
    bare.binding = mesh.binding;
    bare.material = mesh.material;
    shape.meshes.push_back(std::move(bare));
  }
  return PELMWebMeshReaderRep::Make(result, rep, error);
}

// A reader's own verdict as ours.
template <class Verdict>
PELMWebMeshReaders::Result Of(Verdict verdict) {
  switch (verdict) {
    case Verdict::kRead:
      return PELMWebMeshReaders::Result::kRead;
    case Verdict::kNotOurs:
      return PELMWebMeshReaders::Result::kNotOurs;
    case Verdict::kBad:
      break;
  }
  return PELMWebMeshReaders::Result::kBad;
}

}  // namespace

PELMWebMeshReaders::Result PELMWebMeshReaders::ReadProduct(const char* data, std::size_t size, const char* type,
                                                           PELMWebMeshProduct& product, std::string& error) {
  error.clear();
  const bool gltf = type != nullptr && (std::strcmp(type, "gltf") == 0 || std::strcmp(type, "glb") == 0);
  const bool obj = type != nullptr && std::strcmp(type, "obj") == 0;
  if (type == nullptr || (std::strcmp(type, "stl") != 0 && std::strcmp(type, "ply") != 0 && !gltf && !obj))
    return Result::kNotOurs;
  if (data == nullptr || size == 0) {
    error = "the data is empty";
    return Result::kBad;
  }
  // No exception leaves a component: a failed allocation becomes the reason.
  try {
    if (std::strcmp(type, "stl") == 0) return ReadSTL(data, size, product, error);
    if (gltf) return Of(PELMWebGLTFReader::Read(data, size, std::strcmp(type, "glb") == 0, product, error));
    if (obj) return Of(PELMWebOBJReader::Read(data, size, product, error));
    return Of(PELMWebPLYReader::Read(data, size, product, error));
  } catch (const std::bad_alloc&) {
    error = "not enough memory to read the model";
  } catch (const std::exception& e) {
    error = e.what();
  }
  return Result::kBad;
}

PELMWebMeshReaders::Result PELMWebMeshReaders::Read(const char* data, std::size_t size, const char* type,
                                                    KORPtr<KORSurfacicRep>& rep, std::string& error) {
  rep.Reset();
  PELMWebMeshProduct product;
  const Result result = ReadProduct(data, size, type, product, error);
  if (result != Result::kRead) return result;
  try {
    // The formats the reader process read before ours keep its representation.
    if (std::strcmp(type, "obj") == 0 || std::strcmp(type, "gltf") == 0 || std::strcmp(type, "glb") == 0)
      return MergedRep(std::move(product), rep, error) ? Result::kRead : Result::kBad;
    return SUCCEEDED(PELMWebMeshProductBuilder::MakeRep(std::move(product), rep, error)) ? Result::kRead
                                                                                         : Result::kBad;
  } catch (const std::bad_alloc&) {
    error = "not enough memory to read the model";
  }
  rep.Reset();
  return Result::kBad;
}
