/*
 * Keeps two parallel trees in step: product nodes, which carry names and structure, and
 * representations, which hang under the viewpoint. ModelRoot finds or makes the pair of roots, and
 * AddProduct hangs a product on both. Reporting is a separate path: ProductTree turns nodes into
 * JSON, and the printing reads that JSON alone, so a key left out there goes unprinted. The
 * viewer's letter holds the root between calls; nothing is stored here.
 */
#include "RunProduct.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "KOR2DViewpoint.h"
#include "KOR3DBagRep.h"
#include "KOR3DViewpoint.h"
#include "KORIWebName.h"
#include "KORIWebPSNode.h"
#include "KORRawCollPV.h"
#include "KORVizViewer.h"
#include "PELMWebViewerLetter.h"

namespace pelmweb_run {

namespace {

using json = nlohmann::ordered_json;

// A 3D viewpoint wins over a 2D one, even when its root representation is null: the 2D one is not
// tried then.
KORRep* TopRep(KORVizViewer* viewer) {
  if (KOR3DViewpoint* viewpoint = viewer->GetMain3DViewpoint()) return viewpoint->GetRootRep();
  if (KOR2DViewpoint* viewpoint = viewer->GetMain2DViewpoint()) return viewpoint->GetRootRep();
  return nullptr;
}

// A colour as the picture shows it.
std::string Hex(const std::array<float, 4>& linear) {
  char text[8];
  int bytes[3];
  for (int k = 0; k < 3; ++k) {
    // NaN and both infinities count as 1. The clamp keeps each byte within 0 to 255, so two hex
    // digits suffice and the text fits its eight characters, terminator included.
    const float c = std::isfinite(linear[k]) ? std::fmin(std::fmax(linear[k], 0.f), 1.f) : 1.f;
    // The sRGB curve, linear near black: 0.5 gives about 0.735, then byte 188, written "bc".
    const float shown = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.f / 2.4f) - 0.055f;
    bytes[k] = static_cast<int>(std::lround(shown * 255.f));
  }
  std::snprintf(text, sizeof text, "#%02x%02x%02x", bytes[0], bytes[1], bytes[2]);
  return text;
}

std::string NameOf(KORBaseUnknown* object) {
  KORPtr<KORIWebName> named = KORQuery<KORIWebName>(object);
  KORUnicodeString name;
  if (named && SUCCEEDED(named->GetName(name))) return name.ToUTF8();
  return "?";
}

void PrintNode(const json& node, int depth) {
  std::string line(static_cast<std::size_t>(2 * depth + 2), ' ');
  line += node.value("name", "?");
  if (node.contains("reference")) line += " -> " + node["reference"].get<std::string>();
  const int triangles = node.value("triangles", 0);
  if (triangles > 0) line += ": " + std::to_string(triangles) + " triangle" + (triangles == 1 ? "" : "s");
  std::string colours;
  // Appended piece by piece: GCC 12 warns (-Wrestrict, a false alarm) on
  // a literal + a string when optimising.
  for (const json& c : node.value("colours", json::array())) {
    if (!colours.empty()) colours += ' ';
    colours += c.get<std::string>();
  }
  if (!colours.empty()) line += ", colour " + colours;
  if (node.value("vertexColours", false)) line += ", colours per vertex";
  std::printf("%s\n", line.c_str());
  // Notes start in the column where the children's names do, two blanks deeper than their own
  // node.
  for (const json& note : node.value("notes", json::array()))
    std::printf("%*snote: %s\n", 2 * depth + 4, "", note.get<std::string>().c_str());
  for (const json& child : node.value("children", json::array())) PrintNode(child, depth + 1);
}

}  // namespace

PELMWebProductNode* ModelRoot(KORVizViewer* viewer) {
  PELMWebViewerLetter* letter = PELMWebViewerLetter::Of(viewer);
  if (letter == nullptr) return nullptr;
  KORBaseUnknown* held = nullptr;
  if (SUCCEEDED(letter->GetRootObject(held)) && held != nullptr) {
    // Adopting takes over the reference GetRootObject handed out, so it is released on return.
    KORPtr<KORBaseUnknown> root = KORPtr<KORBaseUnknown>::Adopt(held);
    // A root of another class gives null here and is not replaced.
    return dynamic_cast<PELMWebProductNode*>(root->GetImpl());  // the letter keeps it
  }
  KORRep* top = TopRep(viewer);
  if (top == nullptr) return nullptr;
  KORPtr<PELMWebProductNode> root = PELMWebProductNode::Make(kModelRootName);
  auto bag = KORPtr<KOR3DBagRep>::Adopt(new KOR3DBagRep());
  root->BindRep(bag.Get());
  top->AddChild(bag.Get());
  // Later calls find the root through the letter; without this each would build another. It also
  // keeps the node alive once the local pointer lets go.
  letter->SetRootObject(static_cast<KORIWebName*>(root.Get()));
  return root.Get();
}

bool AddProduct(KORVizViewer* viewer, PELMWebProductNode* product) {
  PELMWebProductNode* root = ModelRoot(viewer);
  // Tested before either tree is touched, so a failure never leaves the product in just one of
  // them.
  if (root == nullptr || product == nullptr || root->Rep() == nullptr) return false;
  root->AddChild(static_cast<KORIWebName*>(product));
  root->Rep()->AddChild(product->Rep());
  return true;
}

json ProductTree(KORBaseUnknown* root) {
  if (root == nullptr) return nullptr;
  json node = {{"name", NameOf(root)}};
  auto* product = dynamic_cast<PELMWebProductNode*>(root->GetImpl());
  if (product != nullptr) {
    if (product->Reference() != nullptr) node["reference"] = product->Reference()->NameUTF8();
    node["triangles"] = product->ShownTriangles();
    json colours = json::array();
    for (const auto& c : product->ShownColours()) colours.push_back(Hex(c));
    if (!colours.empty()) node["colours"] = colours;
    if (product->ShowsVertexColours()) node["vertexColours"] = true;
    if (!product->Notes().empty()) node["notes"] = product->Notes();
  }
  json children = json::array();
  // An object without this interface is reported as a leaf.
  if (KORPtr<KORIWebPSNode> ps = KORQuery<KORIWebPSNode>(root)) {
    KORRawCollPV list;
    ps->GetChildren(list);
    // The collection counts from 1, hence the bounds.
    for (int i = 1; i <= list.Size(); ++i) children.push_back(ProductTree(static_cast<KORBaseUnknown*>(list[i])));
  }
  if (!children.empty()) node["children"] = children;
  return node;
}

void PrintProductTree(const json& tree) {
  std::printf("product tree:\n");
  if (tree.is_null()) {
    std::printf("  (no model loaded)\n");
    return;
  }
  PrintNode(tree, 0);
}

std::string NamePathText(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) text += ",!";
    // Doubling keeps a name's comma distinct from the separator: "Root" and "a,b" give
    // "Root,!a,,b".
    for (char c : names[i]) text += c == ',' ? std::string(",,") : std::string(1, c);
  }
  return text;
}

}  // namespace pelmweb_run
