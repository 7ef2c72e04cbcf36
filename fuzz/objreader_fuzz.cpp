// Our own OBJ reader on any bytes, in this process: a verdict with a reason,
// and a product read passes the product builder's check whole, every index
// naming a vertex of its mesh and every array the length its mesh needs.
#include "FuzzSupport.h"
#include "PELMWebMeshProductBuilder.h"
#include "PELMWebOBJReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PELMWebMeshProduct product;
  std::string error;
  const auto result = PELMWebOBJReader::Read(reinterpret_cast<const char*>(data), size, product, error);
  if (result != PELMWebOBJReader::Result::kRead) {
    pelmweb_fuzz::Check(!error.empty(), "a refusal says why");
    pelmweb_fuzz::Check(product.nodes.empty() && product.meshes.empty(), "a refusal leaves no product");
    return 0;
  }
  for (const PELMWebMeshProduct::Mesh& mesh : product.meshes) {
    const std::size_t vertices = mesh.positions.size() / 3;
    pelmweb_fuzz::Check(mesh.positions.size() % 3 == 0 && mesh.indices.size() % 3 == 0, "whole triangles");
    pelmweb_fuzz::Check(!mesh.indices.empty() || vertices % 3 == 0, "a soup of whole triangles");
    for (const std::uint32_t index : mesh.indices) pelmweb_fuzz::Check(index < vertices, "indices name vertices");
    pelmweb_fuzz::Check(mesh.normals.empty() || mesh.normals.size() == mesh.positions.size(), "a normal a vertex");
  }
  pelmweb_fuzz::Check(PELMWebMeshProductBuilder::Check(product, error), "the product is sound");
  return 0;
}
