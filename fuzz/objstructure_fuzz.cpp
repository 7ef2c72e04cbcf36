// The scan of OBJ text for its objects and groups on any bytes, and the
// nesting of a flat product made of its own entries: every entry's owner is
// an earlier object, and the nested product still passes the builder's
// check whole (one parent per node, no cycle).
#include "FuzzSupport.h"
#include "PELMWebMeshProductBuilder.h"
#include "PELMWebOBJStructure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const std::vector<PELMWebOBJStructure::Entry> entries = PELMWebOBJStructure::Scan(text, size);
  PELMWebMeshProduct product;
  product.meshes.emplace_back();
  product.meshes[0].positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  product.nodes.emplace_back();
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const auto owner = entries[e].owner;
    pelmweb_fuzz::Check(!entries[e].name.empty(), "an entry has a name");
    pelmweb_fuzz::Check(owner < 0 || (entries[e].group && static_cast<std::size_t>(owner) < e &&
                                      !entries[static_cast<std::size_t>(owner)].group),
                        "a group's owner is an earlier object");
    // Every other entry has a face (a node of the reader's), so that some
    // objects come back.
    if (e % 2 == 1) continue;
    product.nodes[0].children.push_back(static_cast<std::uint32_t>(product.nodes.size()));
    product.nodes.emplace_back();
    product.nodes.back().name = entries[e].name;
    product.nodes.back().meshes = {0};
  }
  if (product.nodes.size() == 1) return 0;
  PELMWebOBJStructure::Nest(entries, product);
  std::string error;
  pelmweb_fuzz::Check(PELMWebMeshProductBuilder::Check(product, error), "the nested product is a tree");
  return 0;
}
