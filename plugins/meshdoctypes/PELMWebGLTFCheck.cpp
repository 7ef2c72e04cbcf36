#include "PELMWebGLTFCheck.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "PELMWebJsonSteps.h"
#include "PELMWebMeshSceneConverter.h"

namespace {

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

// An index as the text gives it: its value, or -1 for what is not a
// non-negative integer (`text` keeps the value's text for messages).
struct Index {
  std::int64_t value = -1;
  std::string text;
};

// What the check needs of the glTF JSON, read in one pass that stores
// nothing else (the buffers' embedded data is only stepped over).
struct Graph {
  std::vector<std::vector<Index>> children;  // per node
  std::vector<Index> mesh;                   // per node; value -2: none
  std::vector<std::vector<Index>> materials; // per mesh: its primitives'
  std::size_t materialCount = 0;
  std::vector<Index> sceneNodes;
  bool hasNodes = false;
};

// A reader of JSON text that understands only the parts of glTF above and
// steps over every other value. False when the text is not JSON (the
// parser says what is wrong then).
class Reader {
 public:
  explicit Reader(std::string_view text) : _p(text.data()), _end(text.data() + text.size()) {}

  bool Document(Graph& graph) {
    return Object([&](std::string_view key) {
      if (key == "nodes") {
        graph.hasNodes = true;
        return Array([&] {
          graph.children.emplace_back();
          graph.mesh.push_back({-2, ""});
          return Object([&](std::string_view field) {
            if (field == "children") return Indices(graph.children.back());
            if (field == "mesh") return IndexValue(graph.mesh.back());
            return Skip();
          });
        });
      }
      if (key == "meshes") {
        return Array([&] {
          graph.materials.emplace_back();
          return Object([&](std::string_view field) {
            if (field != "primitives") return Skip();
            return Array([&] {
              return Object([&](std::string_view name) {
                if (name != "material") return Skip();
                graph.materials.back().emplace_back();
                return IndexValue(graph.materials.back().back());
              });
            });
          });
        });
      }
      if (key == "materials") return Array([&] {
        ++graph.materialCount;
        return Skip();
      });
      if (key == "scenes") return Array([&] {
        return Object([&](std::string_view field) { return field == "nodes" ? Indices(graph.sceneNodes) : Skip(); });
      });
      return Skip();
    }) && (Blank(), _p == _end);
  }

 private:
  void Blank() { PELMWebJsonSteps::Blank(_p, _end); }
  bool Is(char c) { return PELMWebJsonSteps::Is(_p, _end, c); }
  // A string; `out` the raw text between its quotes.
  bool String(std::string_view& out) { return PELMWebJsonSteps::String(_p, _end, out); }
  // An object: `field` reads the value of each key. Not an object: false
  // unless `orNot` (then the value is stepped over).
  template <class Field>
  bool Object(Field&& field, bool orNot = true) {
    Blank();
    if (_p >= _end || *_p != '{') return orNot && Skip();
    ++_p;
    if (Is('}')) return true;
    do {
      std::string_view key;
      if (!String(key) || !Is(':') || !field(key)) return false;
    } while (Is(','));
    return Is('}');
  }
  // An array: `item` reads each element. Not an array: stepped over.
  template <class Item>
  bool Array(Item&& item) {
    Blank();
    if (_p >= _end || *_p != '[') return Skip();
    ++_p;
    if (Is(']')) return true;
    do {
      if (!item()) return false;
    } while (Is(','));
    return Is(']');
  }
  bool IndexValue(Index& index) {
    Blank();
    const char* start = _p;
    if (!Skip()) return false;
    index.text.assign(start, static_cast<std::size_t>(_p - start));
    index.value = -1;
    if (index.text.empty() || index.text.size() > 18 ||
        index.text.find_first_not_of("0123456789") != std::string::npos)
      return true;
    index.value = std::stoll(index.text);
    return true;
  }
  bool Indices(std::vector<Index>& out) {
    return Array([&] {
      out.emplace_back();
      return IndexValue(out.back());
    });
  }
  // Steps over one value of any kind, nested to any depth without
  // recursion.
  bool Skip() { return PELMWebJsonSteps::Skip(_p, _end); }

  const char* _p;
  const char* _end;
};

}  // namespace

bool PELMWebGLTFCheck::Check(const char* data, std::size_t size, std::string& error) {
  const std::string_view text = JsonText(data, size);
  if (text.empty()) return true;
  Graph graph;
  if (!Reader(text).Document(graph)) return true;  // the parser says what is wrong
  const std::size_t n = graph.children.size();
  if (n > PELMWebMeshSceneConverter::kMaxNodes) {
    error = "the model has " + std::to_string(n) + " nodes, more than " +
            std::to_string(PELMWebMeshSceneConverter::kMaxNodes);
    return false;
  }
  const auto exists = [](const Index& index, std::size_t count) {
    return index.value >= 0 && static_cast<std::uint64_t>(index.value) < count;
  };
  std::vector<std::int64_t> parents(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    const Index& mesh = graph.mesh[i];
    if (mesh.value != -2 && !exists(mesh, graph.materials.size())) {
      error = Node(i) + " names mesh " + mesh.text + ", which does not exist";
      return false;
    }
    for (const Index& value : graph.children[i]) {
      if (!exists(value, n)) {
        error = Node(i) + " names child " + value.text + ", which does not exist";
        return false;
      }
      const auto child = static_cast<std::size_t>(value.value);
      if (child == i) {
        error = "the node graph is cyclic: " + Node(i) + " is its own child";
        return false;
      }
      if (parents[child] >= 0) {
        error = Node(child) + " is shared: it is a child of " + Node(static_cast<std::size_t>(parents[child])) +
                " and of " + Node(i);
        return false;
      }
      parents[child] = static_cast<std::int64_t>(i);
    }
  }
  for (std::size_t m = 0; m < graph.materials.size(); ++m) {
    for (const Index& material : graph.materials[m]) {
      if (!exists(material, graph.materialCount)) {
        error = "mesh " + std::to_string(m) + " names material " + material.text + ", which does not exist";
        return false;
      }
    }
  }
  if (!CheckAncestry(parents, error)) return false;
  for (const Index& value : graph.sceneNodes) {
    if (!exists(value, n)) {
      error = "a scene names node " + value.text + ", which does not exist";
      return false;
    }
  }
  return true;
}

bool PELMWebGLTFCheck::CheckAncestry(const std::vector<std::int64_t>& parents, std::string& error) {
  // Every node's chain of parents ends at a root (a cycle never does),
  // within the bound.
  const std::size_t n = parents.size();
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
  return true;
}
