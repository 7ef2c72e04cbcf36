#include "PELMWebGLTFCheck.h"

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "PELMWebMeshSceneConverter.h"

namespace {

using json = nlohmann::json;

// The JSON text of glTF data: the whole text, or the first chunk of the
// binary form when it is JSON. Empty when the binary form is cut short.
std::string_view JsonText(const char* data, std::size_t size) {
  if (size < 20 || std::memcmp(data, "glTF", 4) != 0) return {data, size};
  std::uint32_t length = 0;
  std::memcpy(&length, data + 12, 4);
  if (std::memcmp(data + 16, "JSON", 4) != 0 || length > size - 20) return {};
  return {data + 20, length};
}

std::string Node(std::size_t index) { return "node " + std::to_string(index); }

// The index `value` names in an array of `count` entries, or -1.
std::int64_t IndexIn(const json& value, std::size_t count) {
  if (!value.is_number_integer()) return -1;
  const std::int64_t index = value.get<std::int64_t>();
  return index >= 0 && static_cast<std::uint64_t>(index) < count ? index : -1;
}

}  // namespace

bool PELMWebGLTFCheck::Check(const char* data, std::size_t size, std::string& error) {
  const std::string_view text = JsonText(data, size);
  if (text.empty()) return true;
  // Only what names nodes, meshes and materials is kept: buffers, their
  // embedded data and the accessors are read past.
  static const std::vector<std::string_view> kKept = {"nodes", "meshes", "materials", "scenes", "scene",
                                                      "children", "mesh", "primitives", "material"};
  const json::parser_callback_t keep = [](int depth, json::parse_event_t event, json& parsed) {
    if (event != json::parse_event_t::key || depth > 4) return true;
    const std::string& key = parsed.get_ref<const std::string&>();
    for (std::string_view kept : kKept)
      if (key == kept) return true;
    return depth > 3;  // inside a primitive: its attributes hold nothing named here
  };
  const json document = json::parse(text.begin(), text.end(), keep, false);
  if (!document.is_object()) return true;  // the parser says what is wrong
  const json& nodes = document.contains("nodes") ? document["nodes"] : json::array();
  const json& meshes = document.contains("meshes") ? document["meshes"] : json::array();
  const std::size_t materials = document.contains("materials") ? document["materials"].size() : 0;
  if (!nodes.is_array()) return true;
  const std::size_t n = nodes.size();
  if (n > PELMWebMeshSceneConverter::kMaxNodes) {
    error = "the model has " + std::to_string(n) + " nodes, more than " +
            std::to_string(PELMWebMeshSceneConverter::kMaxNodes);
    return false;
  }
  std::vector<std::int64_t> parents(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    const json& node = nodes[i];
    if (!node.is_object()) continue;
    if (node.contains("mesh") && IndexIn(node["mesh"], meshes.is_array() ? meshes.size() : 0) < 0) {
      error = Node(i) + " names mesh " + node["mesh"].dump() + ", which does not exist";
      return false;
    }
    if (!node.contains("children") || !node["children"].is_array()) continue;
    for (const json& value : node["children"]) {
      const std::int64_t child = IndexIn(value, n);
      if (child < 0) {
        error = Node(i) + " names child " + value.dump() + ", which does not exist";
        return false;
      }
      if (static_cast<std::size_t>(child) == i) {
        error = "the node graph is cyclic: " + Node(i) + " is its own child";
        return false;
      }
      if (parents[static_cast<std::size_t>(child)] >= 0) {
        error = Node(static_cast<std::size_t>(child)) + " is shared: it is a child of " +
                Node(static_cast<std::size_t>(parents[static_cast<std::size_t>(child)])) + " and of " + Node(i);
        return false;
      }
      parents[static_cast<std::size_t>(child)] = static_cast<std::int64_t>(i);
    }
  }
  if (meshes.is_array()) {
    for (std::size_t m = 0; m < meshes.size(); ++m) {
      const json& mesh = meshes[m];
      if (!mesh.is_object() || !mesh.contains("primitives") || !mesh["primitives"].is_array()) continue;
      for (const json& primitive : mesh["primitives"]) {
        if (primitive.is_object() && primitive.contains("material") && IndexIn(primitive["material"], materials) < 0) {
          error = "mesh " + std::to_string(m) + " names material " + primitive["material"].dump() +
                  ", which does not exist";
          return false;
        }
      }
    }
  }
  // Every node's chain of parents ends at a root (a cycle never does),
  // within the bound.
  constexpr std::uint32_t kVisiting = UINT32_MAX;
  std::vector<std::uint32_t> depth(n, 0);  // 0: not known yet
  std::vector<std::size_t> chain;
  for (std::size_t i = 0; i < n; ++i) {
    chain.clear();
    std::size_t at = i;
    bool rooted = false;
    while (depth[at] == 0) {
      depth[at] = kVisiting;
      chain.push_back(at);
      if (parents[at] < 0) {
        rooted = true;
        break;
      }
      at = static_cast<std::size_t>(parents[at]);
    }
    if (!rooted && depth[at] == kVisiting) {
      error = "the node graph is cyclic: " + Node(at) + " is its own ancestor";
      return false;
    }
    std::uint32_t d = rooted ? 0 : depth[at];
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) depth[*it] = ++d;
    if (d > PELMWebMeshSceneConverter::kMaxNodeDepth) {
      error = "the node graph is deeper than " + std::to_string(PELMWebMeshSceneConverter::kMaxNodeDepth) +
              " levels";
      return false;
    }
  }
  if (document.contains("scenes") && document["scenes"].is_array()) {
    for (const json& scene : document["scenes"]) {
      if (!scene.is_object() || !scene.contains("nodes") || !scene["nodes"].is_array()) continue;
      for (const json& value : scene["nodes"]) {
        if (IndexIn(value, n) < 0) {
          error = "a scene names node " + value.dump() + ", which does not exist";
          return false;
        }
      }
    }
  }
  return true;
}
