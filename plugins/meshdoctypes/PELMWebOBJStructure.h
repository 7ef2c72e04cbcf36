// PELMWebOBJStructure: the nesting of an OBJ model's objects and groups. The
// model parser makes one node per "o" object and per "g" group, all siblings
// under the model; the file says more: a group belongs to the object it
// follows. A small scan of the text of our own finds the statements that
// begin objects and groups, in order, as the parser turns them into nodes,
// and the product's flat nodes are then nested by it, matched by name and
// order (a node the scan does not account for keeps its place). Stateless;
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PELMWebMeshProduct.h"

class PELMWebOBJStructure final {
 public:
  PELMWebOBJStructure() = delete;

  // An object or group as the parser makes a node of it.
  struct Entry {
    std::string name;
    bool group = false;
    // For a group: the index of the object entry it follows, or -1.
    std::int64_t owner = -1;
  };

  // The scan gives up (and the product stays flat) past this many entries.
  static constexpr std::size_t kMaxEntries = 1'000'000;

  // The objects and groups of the OBJ text `data` (`size` bytes, any bytes),
  // in the order the parser makes their nodes: an "o" naming an object seen
  // before goes back to it, a "g" naming the group at hand makes none.
  // Empty past kMaxEntries. Linear in `size`.
  static std::vector<Entry> Scan(const char* data, std::size_t size);

  // Moves each group among the root's children under the node of the object
  // it follows (made, without meshes, when the object had no face of its own
  // and so no node; its note of an empty group then goes). Leaves the
  // product as it is when nothing is to nest.
  static void Nest(const std::vector<Entry>& entries, PELMWebMeshProduct& product);
};
