// What the selection tests share: a headless host with the test product in
// its viewer, a selector covering the product's scene, and its selection set.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KORIWebName.h"
#include "KORListPtrKORPathElement.h"
#include "KORModelForSubElement.h"
#include "KORPathElement.h"
#include "KORPtr.h"
#include "PELMWebCSO.h"
#include "PELMWebDlgDocument.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebSelector.h"
#include "PELMWebTestProduct.h"

namespace selection_test {

inline std::string NameOf(KORBaseUnknown* object) {
  if (object == nullptr) return "<null>";
  if (const auto* sub = dynamic_cast<const KORModelForSubElement*>(object->GetImpl()))
    return "#" + std::to_string(sub->GetIndex());
  KORPtr<KORIWebName> name = KORQuery<KORIWebName>(object);
  KORUnicodeString text;
  if (!name || FAILED(name->GetName(text))) return "<" + std::string(object->IsA()) + ">";
  return text.ToUTF8();
}

// "Car/FrontAxle/Wheel.1"; a sub-element object reads "#index".
inline std::string PathText(KORPathElement* path) {
  if (path == nullptr) return "<null>";
  std::string text;
  for (int i = 1; i <= path->GetSize(); ++i) text += (i > 1 ? "/" : "") + NameOf(path->GetElement(i));
  return text;
}

inline std::vector<std::string> Selection(const PELMWebCSO& cso) {
  std::unique_ptr<KORListPtrKORPathElement> list(cso.GetCurrentSelection());
  std::vector<std::string> texts;
  for (int i = 1; i <= list->Size(); ++i) texts.push_back(PathText((*list)[i]));
  return texts;
}

// A new path through the named instance nodes of `product`.
inline KORPtr<KORPathElement> MakePath(const PELMWebTestProduct& product, std::initializer_list<const char*> names) {
  KORPtr<KORPathElement> path = KORPtr<KORPathElement>::Adopt(new KORPathElement());
  for (const char* name : names) path->AddChildElement(static_cast<KORIWebName*>(product.Node(name)));
  return path;
}

// A host with a viewer of the given type showing the test product, a
// selector that covers the whole scene, and its selection set.
class SelectionFixture {
 public:
  explicit SelectionFixture(PELMWebViewerType type = PELMWebViewer3D, bool coverScene = true)
      : host(type), product(host.GetViewer()) {
    selector = KORPtr<PELMWebSelector>::Adopt(new PELMWebSelector(host.GetViewer()));
    if (coverScene && type == PELMWebViewer3D) selector->AddRepToSelector(product.Rep(PELMWebTestProduct::kRoot));
    cso = std::make_unique<PELMWebCSO>();
    selector->SetCSO(cso.get());
  }
  ~SelectionFixture() {
    selector.Reset();
    cso.reset();
  }

  KORVizViewer* Viewer() const { return host.GetViewer(); }
  KORVizDriver& Driver() const { return *product.Driver(); }
  KORRep* Rep(const char* name) const { return product.Rep(name); }
  std::string StatusBar() const { return host.GetDocument()->GetStatusBarText().ToUTF8(); }

  PELMWebHeadlessHost host;
  PELMWebTestProduct product;
  KORPtr<PELMWebSelector> selector;
  std::unique_ptr<PELMWebCSO> cso;
};

}  // namespace selection_test
