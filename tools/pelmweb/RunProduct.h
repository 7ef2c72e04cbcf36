// The loaded products of pelmweb run: the viewer's model root (the root
// object its letter gives, a PELMWebProductNode "Root" made on first use,
// shown by a bag at the top of the main viewpoint), under which each Load
// puts the product its document type made; and the product structure as
// JSON and as text lines. Used by the run subcommand only; not thread-safe.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "KORBaseUnknown.h"
#include "KORPtr.h"
#include "PELMWebProductNode.h"

class KORVizViewer;

namespace pelmweb_run {

// The name of the viewer's model root, the first name of every name path.
inline constexpr const char* kModelRootName = "Root";

// The viewer's model root, made (and given to the viewer's letter and its
// main viewpoint) when the letter has none; borrowed. Null without a
// viewpoint, or when the letter's root is not a product node.
PELMWebProductNode* ModelRoot(KORVizViewer* viewer);

// Puts `product` (a product's root) under the viewer's model root, and its
// representation under the root's. False when there is no model root.
bool AddProduct(KORVizViewer* viewer, PELMWebProductNode* product);

// The structure under `root`, depth first: each node as "name",
// "reference" (the part it instantiates, when it does), "triangles" (what
// it shows itself), "colours" (each face's "#rrggbb" as drawn, when it has
// one of its own), "vertexColours" (true when it shows colours per vertex),
// "notes" (a loaded product's) and "children". Null for a null root.
nlohmann::ordered_json ProductTree(KORBaseUnknown* root);

// The tree as text lines ("product tree:", then one line a node, indented
// two blanks a level).
void PrintProductTree(const nlohmann::ordered_json& tree);

// The name path text of a list of names: joined by ",!", a "," inside a
// name written ",,".
std::string NamePathText(const std::vector<std::string>& names);

}  // namespace pelmweb_run
