/*
 * A node of a product tree that answers queries for its name, its place in the tree, its graphic
 * representation and its selectable flag. A parent holds a reference on each child, while a child
 * points back to its father without one, so the removal and destruction code must clear that
 * pointer. Object pointers go out and are compared as the KORIWebName base, which gives the node a
 * single identity among its several interfaces.
 */
#include "PELMWebProductNode.h"

#include <algorithm>
#include <utility>

#include "KORRawCollPV.h"

KOR_IMPLEMENT_CLASS(PELMWebProductNode, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")

KORPtr<PELMWebProductNode> PELMWebProductNode::Make(std::string name, Kind kind) {
  return KORPtr<PELMWebProductNode>::Adopt(new PELMWebProductNode(std::move(name), kind));
}

PELMWebProductNode::PELMWebProductNode(std::string name, Kind kind) : _name(std::move(name)), _kind(kind) {}

PELMWebProductNode::~PELMWebProductNode() {
  BindRep(nullptr);
  for (const KORPtr<KORBaseUnknown>& child : _children) {
    auto* node = dynamic_cast<PELMWebProductNode*>(child.Get());
    // The father is the last node that added the child, so a child since added elsewhere keeps its
    // newer father.
    if (node && node->_father == this) node->_father = nullptr;
  }
}

HRESULT PELMWebProductNode::QueryInterface(const KORIID& iid, void** out) {
  if (iid == KORIWebSelectable::ClassId() && _kind == Kind::kPart) return KORBaseUnknown::QueryInterface(iid, out);
  return KORQueryDirect<KORIWebName, KORIWebPSNode, KORIWebGeoVisu, KORIWebSelectable>(this, iid, out);
}

HRESULT PELMWebProductNode::GetDisplayName(KORUnicodeString& name) {
  name = Name();
  return S_OK;
}

HRESULT PELMWebProductNode::GetName(KORUnicodeString& name) {
  name = Name();
  return S_OK;
}

HRESULT PELMWebProductNode::GetFather(KORBaseUnknown*& father) {
  father = nullptr;
  if (_father == nullptr) return E_FAIL;
  KORPtr<KORBaseUnknown>::Share(static_cast<KORIWebName*>(_father)).Detach(&father);
  return S_OK;
}

HRESULT PELMWebProductNode::GetChildCount(int& count) {
  count = static_cast<int>(_children.size());
  return S_OK;
}

HRESULT PELMWebProductNode::GetChild(int position, KORBaseUnknown*& child) {
  child = nullptr;
  // Positions count from 1: with three children, 3 reads index 2, while 0 and 4 fail.
  if (position < 1 || position > static_cast<int>(_children.size())) return E_FAIL;
  KORPtr<KORBaseUnknown>(_children[static_cast<std::size_t>(position - 1)]).Detach(&child);
  return S_OK;
}

HRESULT PELMWebProductNode::AddChild(KORBaseUnknown* child) {
  if (child == nullptr) return E_FAIL;
  // Duplicates and self-insertion are detected on the GetImpl pointer, which is also what the list
  // stores.
  KORBaseUnknown* impl = child->GetImpl();
  if (impl == static_cast<KORIWebName*>(this)) return E_FAIL;
  for (const KORPtr<KORBaseUnknown>& existing : _children)
    if (existing.Get() == impl) return E_FAIL;
  _children.push_back(KORPtr<KORBaseUnknown>::Share(impl));
  if (auto* node = dynamic_cast<PELMWebProductNode*>(impl)) node->_father = this;
  return S_OK;
}

// Skips the checks of AddChild, so the child must be non-null and not yet in the list.
void PELMWebProductNode::AppendNewChild(PELMWebProductNode* child) {
  _children.push_back(KORPtr<KORBaseUnknown>::Share(static_cast<KORIWebName*>(child)));
  child->_father = this;
}

HRESULT PELMWebProductNode::RemoveChild(KORBaseUnknown* child) {
  if (child == nullptr) return E_FAIL;
  KORBaseUnknown* impl = child->GetImpl();
  auto it = std::find_if(_children.begin(), _children.end(),
                         [impl](const KORPtr<KORBaseUnknown>& c) { return c.Get() == impl; });
  if (it == _children.end()) return E_FAIL;
  if (auto* node = dynamic_cast<PELMWebProductNode*>(impl); node && node->_father == this) node->_father = nullptr;
  _children.erase(it);
  return S_OK;
}

HRESULT PELMWebProductNode::GetReference(KORBaseUnknown*& reference) {
  reference = nullptr;
  if (!_reference) return E_FAIL;
  KORPtr<KORBaseUnknown>::Share(static_cast<KORIWebName*>(_reference.Get())).Detach(&reference);
  return S_OK;
}

HRESULT PELMWebProductNode::GetChildren(KORRawCollPV& children) {
  for (const KORPtr<KORBaseUnknown>& child : _children) children.Append(child.Get());
  return S_OK;
}

HRESULT PELMWebProductNode::GetRep(KORRep*& rep) {
  // Lent without an added reference, unlike GetReference, and null with S_OK when nothing is
  // bound.
  rep = _rep.Get();
  return S_OK;
}

HRESULT PELMWebProductNode::SetSelectable(int selectable) {
  _selectable = selectable != 0;
  return S_OK;
}

HRESULT PELMWebProductNode::IsSelectable() { return _selectable ? S_OK : E_FAIL; }

void PELMWebProductNode::BindRep(KORRep* rep) {
  KORBaseUnknown* self = static_cast<KORIWebName*>(this);
  if (_rep) {
    KORModelIdentificator* id = _rep->GetIdentificator();
    // The identifier is reset only while it still names this node, since another node may have
    // bound the same representation later. The destructor relies on this to leave no identifier
    // with a dead node's address.
    if (id && id->GetId() == self) _rep->SetNewId(KORModelIdentificator());
  }
  _rep = KORPtr<KORRep>::Share(rep);
  if (_rep) _rep->SetNewId(KORModelIdentificator(self));
}
