// PELMWebGLTFCheck: checks the node graph of glTF data (the JSON text, or
// the JSON chunk of the binary form) before it is parsed: the parser makes
// a node that two parents share into two copies, and follows no bound of
// its own on the size or depth of the graph. Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class PELMWebGLTFCheck final {
 public:
  PELMWebGLTFCheck() = delete;

  // True when the glTF at `data` (`size` bytes; JSON text or binary form)
  // has at most PELMWebMeshSceneConverter::kMaxNodes nodes, no node that is
  // the child of two parents or its own ancestor, no graph deeper than
  // PELMWebMeshSceneConverter::kMaxNodeDepth from a scene's nodes, and every
  // node, mesh and material that a node, scene or primitive names exists;
  // false with a reason in `error` otherwise (data that is not glTF is left
  // to the parser: true).
  static bool Check(const char* data, std::size_t size, std::string& error);

  // The rule on the parents that Check applies, for readers that have the
  // graph already: every chain of parents (`parents[i]` node i's, -1 for
  // none) ends at a root within PELMWebMeshSceneConverter::kMaxNodeDepth
  // levels; false with the reason in `error` otherwise.
  static bool CheckAncestry(const std::vector<std::int64_t>& parents, std::string& error);
};
