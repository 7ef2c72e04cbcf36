/*
 * Implements a model tree whose nodes hold strong references downwards and a plain back pointer to
 * the father, and a product that assembles one such tree with an optional scene. Nodes answer
 * interface queries according to switches that can change at run time, and log selection calls for
 * later inspection. The product first makes the reference nodes, then the instance tree, then
 * representations from parent to child, then screen rectangles, and last publishes the root in the
 * viewer's letter. Teardown withdraws that root and drops the driver before the nodes go.
 */
#include "PELMWebTestProduct.h"

#include <algorithm>
#include <string_view>

#include "KOR3DBagRep.h"
#include "KORRawCollPV.h"
#include "KORSurfacicRep.h"
#include "KORViz3DViewer.h"
#include "PELMWebViewerLetter.h"

KOR_IMPLEMENT_CLASS(PELMWebTestProductNode, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")

PELMWebTestProductNode* PELMWebTestProductNode::Make(const KORUnicodeString& name, const KORUnicodeString& displayName,
                                                     Selectability selectability) {
  return new PELMWebTestProductNode(name, displayName, selectability);
}

PELMWebTestProductNode::PELMWebTestProductNode(const KORUnicodeString& name, const KORUnicodeString& displayName,
                                               Selectability selectability)
    : _name(name), _displayName(displayName), _selectability(selectability) {}

PELMWebTestProductNode::~PELMWebTestProductNode() {
  // A representation may outlive this node through other references, so its identifier must stop
  // pointing here first.
  BindRep(nullptr);
  // Children held elsewhere survive their father, and their back pointer is not counted. It is
  // cleared only if it still points here, since a later AddChild on another node may have
  // redirected it.
  for (const KORPtr<KORBaseUnknown>& child : _children) {
    auto* node = dynamic_cast<PELMWebTestProductNode*>(child.Get());
    if (node && node->_father == this) node->_father = nullptr;
  }
}

HRESULT PELMWebTestProductNode::QueryInterface(const KORIID& iid, void** out) {
  // The node inherits all five interfaces whatever its set-up, so a switched-off one must be held
  // back here. The structure and representation interfaces are not switchable.
  const bool refused = (iid == KORIWebName::ClassId() && !_answersName) ||
                       (iid == KORIWebSelectable::ClassId() && _selectability == kNotSelectableItf) ||
                       (iid == KORIWebSelected::ClassId() && !_answersSelected);
  if (refused) return KORBaseUnknown::QueryInterface(iid, out);
  return KORQueryDirect<KORIWebName, KORIWebPSNode, KORIWebGeoVisu, KORIWebSelectable, KORIWebSelected>(this, iid, out);
}

HRESULT PELMWebTestProductNode::GetDisplayName(KORUnicodeString& name) {
  if (!_answersName) return E_FAIL;
  name = _displayName;
  return S_OK;
}

HRESULT PELMWebTestProductNode::GetName(KORUnicodeString& name) {
  if (!_answersName) return E_FAIL;
  name = _name;
  return S_OK;
}

HRESULT PELMWebTestProductNode::GetFather(KORBaseUnknown*& father) {
  father = nullptr;
  if (_father == nullptr) return E_FAIL;
  // Share adds a reference and Detach passes it on, so the caller must release the father it
  // receives.
  KORPtr<KORBaseUnknown>::Share(static_cast<KORIWebPSNode*>(_father)).Detach(&father);
  return S_OK;
}

HRESULT PELMWebTestProductNode::GetChildCount(int& count) {
  count = static_cast<int>(_children.size());
  return S_OK;
}

HRESULT PELMWebTestProductNode::GetChild(int position, KORBaseUnknown*& child) {
  child = nullptr;
  // Positions count from 1: with three children, 1 to 3 are valid and 3 reads index 2.
  if (position < 1 || position > static_cast<int>(_children.size())) return E_FAIL;
  KORPtr<KORBaseUnknown>(_children[static_cast<std::size_t>(position - 1)]).Detach(&child);
  return S_OK;
}

HRESULT PELMWebTestProductNode::AddChild(KORBaseUnknown* child) {
  if (child == nullptr) return E_FAIL;
  // The same object can arrive through different interface pointers, so duplicates are detected on
  // the implementation pointer.
  KORBaseUnknown* impl = child->GetImpl();
  for (const KORPtr<KORBaseUnknown>& existing : _children)
    if (existing.Get() == impl) return E_FAIL;
  _children.push_back(KORPtr<KORBaseUnknown>::Share(impl));
  // Children of another class are held but get no back pointer. A node already under another
  // father is redirected here while the old father still lists it, hence the father checks on
  // removal and destruction.
  if (auto* node = dynamic_cast<PELMWebTestProductNode*>(impl)) node->_father = this;
  return S_OK;
}

HRESULT PELMWebTestProductNode::RemoveChild(KORBaseUnknown* child) {
  if (child == nullptr) return E_FAIL;
  KORBaseUnknown* impl = child->GetImpl();
  auto it = std::find_if(_children.begin(), _children.end(),
                         [impl](const KORPtr<KORBaseUnknown>& c) { return c.Get() == impl; });
  if (it == _children.end()) return E_FAIL;
  // Must come before the erase, which may drop the last reference and destroy the node.
  if (auto* node = dynamic_cast<PELMWebTestProductNode*>(impl); node && node->_father == this) node->_father = nullptr;
  _children.erase(it);
  return S_OK;
}

HRESULT PELMWebTestProductNode::GetReference(KORBaseUnknown*& reference) {
  reference = nullptr;
  if (!_reference) return E_FAIL;
  KORPtr<KORBaseUnknown>(_reference).Detach(&reference);
  return S_OK;
}

HRESULT PELMWebTestProductNode::GetChildren(KORRawCollPV& children) {
  for (const KORPtr<KORBaseUnknown>& child : _children) children.Append(child.Get());
  return S_OK;
}

HRESULT PELMWebTestProductNode::GetRep(KORRep*& rep) {
  // Success is returned even without a representation, so callers have to test the pointer. Unlike
  // GetChild, no reference is added.
  rep = _rep.Get();
  return S_OK;
}

HRESULT PELMWebTestProductNode::SetSelectable(int selectable) {
  // Zero means refusing, not hiding: after either value the node answers KORIWebSelectable, even
  // if it did not before.
  _selectability = selectable ? kSelectable : kRefusesSelection;
  return S_OK;
}

HRESULT PELMWebTestProductNode::IsSelectable() { return _selectability == kSelectable ? S_OK : E_FAIL; }

HRESULT PELMWebTestProductNode::Select(KORCommand* selector, KORRawCollPV* manipulators, void*& reserved) {
  _callLog.push_back("Select");
  // Kept as a plain pointer without a reference, like those Manipulate records, and stored even
  // when the call is set to fail.
  _lastSelector = selector;
  reserved = nullptr;
  // A failure code hands out no manipulators; a success code other than S_OK, such as S_FALSE,
  // still does and is returned unchanged.
  if (FAILED(_selectResult)) return _selectResult;
  if (manipulators)
    for (const KORPtr<KORManipulator>& manipulator : _manipulators) manipulators->Append(manipulator.Get());
  return _selectResult;
}

HRESULT PELMWebTestProductNode::Unselect() {
  _callLog.push_back("Unselect");
  return S_OK;
}

HRESULT PELMWebTestProductNode::Manipulate(KORCommand* manipulator, KORNotification* notification,
                                           KORVizViewer* viewer) {
  _callLog.push_back("Manipulate");
  _lastManipulator = manipulator;
  _lastNotification = notification;
  _lastViewer = viewer;
  return S_OK;
}

void PELMWebTestProductNode::BindRep(KORRep* rep) {
  // Several bases lead to KORBaseUnknown, so the path through KORIWebName is fixed here; the
  // comparison below relies on the identifier having been made from the same pointer.
  KORBaseUnknown* self = static_cast<KORIWebName*>(this);
  if (_rep) {
    KORModelIdentificator* id = _rep->GetIdentificator();
    // The representation may have been bound to another node since, whose name must then stay.
    if (id && id->GetId() == self) _rep->SetNewId(KORModelIdentificator());
  }
  _rep = KORPtr<KORRep>::Share(rep);
  if (_rep) _rep->SetNewId(KORModelIdentificator(self));
}

void PELMWebTestProductNode::AddManipulator(KORManipulator* manipulator) {
  if (manipulator) _manipulators.push_back(KORPtr<KORManipulator>::Share(manipulator));
}

// --- PELMWebTestProduct ------------------------------------------------

namespace {

// Checks a node before its children, so the first match in depth-first order wins. Null is
// accepted because a child of another class becomes null in the cast below.
PELMWebTestProductNode* FindInstance(PELMWebTestProductNode* node, const KORUnicodeString& name) {
  if (node == nullptr) return nullptr;
  if (node->Name() == name) return node;
  KORRawCollPV children;
  node->GetChildren(children);
  for (int i = 1; i <= children.Size(); ++i) {
    // GetChildren stored KORBaseUnknown pointers, so the elements go back to that exact type
    // before the dynamic cast.
    auto* child = dynamic_cast<PELMWebTestProductNode*>(static_cast<KORBaseUnknown*>(children[i]));
    if (PELMWebTestProductNode* found = FindInstance(child, name)) return found;
  }
  return nullptr;
}

}  // namespace

PELMWebTestProduct::PELMWebTestProduct(KORVizViewer* viewer) : _viewer(KORPtr<KORVizViewer>::Share(viewer)) {
  using N = PELMWebTestProductNode;
  // Made first because AddNode looks references up by name.
  for (const char* reference : {kAxleReference, kWheelReference, kBodyReference})
    _references.push_back(KORPtr<N>::Adopt(N::Make(reference, reference, N::kNotSelectableItf)));

  _root = KORPtr<N>::Adopt(N::Make(kRoot, "My car"));
  N* axle = AddNode(_root.Get(), kAxle, "Front axle", N::kSelectable, kAxleReference);
  N* left = AddNode(axle, kLeftWheel, "Left wheel", N::kSelectable, kWheelReference);
  left->SetAnswersSelected(true);
  AddNode(axle, kRightWheel, "Right wheel", N::kSelectable, kWheelReference);
  AddNode(_root.Get(), kBody, "Body", N::kRefusesSelection, kBodyReference);
  AddNode(_root.Get(), kBolt, "Bolt M6", N::kNotSelectableItf, nullptr);

  // Without a viewer only the structure exists: the driver stays null and Rep gives null.
  if (!_viewer) return;
  _driver = std::make_unique<KORVizDriver>(_viewer.Get());
  const bool in3D = _viewer->IsAKindOf(KORViz3DViewer::ClassName()) != 0;
  // Assemblies are bags and Body a surfacic representation in 3D; all plain
  // representations in 2D. The driver names the model; BindRep names it again
  // and keeps the representation for the node.
  auto bind = [&](N* node, KORRep* parent, bool assembly) {
    KORRep* rep = nullptr;
    if (!in3D)
      rep = _driver->AddRep(node, parent);
    else if (assembly)
      rep = _driver->AddBag(node, nullptr, parent);
    else if (node->Name() == kBody)
      rep = _driver->AddSurfacicRep(node, kBodyFaces, kBodyEdges, parent);
    else
      rep = _driver->AddRep(node, parent);
    node->BindRep(rep);
    return rep;
  };
  // Fathers are bound before their children, whose representations need the father's as parent.
  KORRep* rootRep = bind(_root.Get(), nullptr, true);
  KORRep* axleRep = bind(axle, rootRep, true);
  bind(left, axleRep, false);
  bind(Node(kRightWheel), axleRep, false);
  bind(Node(kBody), rootRep, false);
  bind(Node(kBolt), rootRep, false);

  for (const ScreenRect& r : kScreen) {
    // Both names are C strings, so string_view makes this compare text instead of addresses.
    const bool faces = in3D && r.name == std::string_view(kBody);
    // Rep finds representations through the nodes, so this must follow the binding. Body in 3D
    // passes 4 + 2 = 6 sub-elements, everything else 0.
    _driver->SetScreenRect(Rep(r.name), r.x, r.y, r.width, r.height, faces ? kBodyFaces + kBodyEdges : 0);
  }

  PELMWebViewerLetter::Of(_viewer.Get())->SetRootObject(static_cast<KORIWebName*>(_root.Get()));
}

PELMWebTestProduct::~PELMWebTestProduct() {
  if (_viewer) {
    PELMWebViewerLetter* letter = PELMWebViewerLetter::Of(_viewer.Get());
    KORBaseUnknown* root = nullptr;
    if (SUCCEEDED(letter->GetRootObject(root)) && root != nullptr) {
      // Another product may have replaced the root meanwhile, and its root must stay. The
      // comparison precedes Release because it still uses the pointer.
      const bool ours = root->GetImpl() == static_cast<KORIWebName*>(_root.Get());
      root->Release();
      if (ours) letter->SetRootObject(nullptr);
    }
  }
  // Members are destroyed in reverse order of declaration, which would release the nodes before
  // the driver; the explicit reset ends the driver while nodes and viewer still exist.
  _driver.reset();
}

PELMWebTestProductNode* PELMWebTestProduct::AddNode(PELMWebTestProductNode* father, const char* name,
                                                    const char* displayName,
                                                    PELMWebTestProductNode::Selectability selectability,
                                                    const char* reference) {
  // Adopt takes over the reference from Make; it is dropped on return, leaving the one AddChild
  // took.
  auto node = KORPtr<PELMWebTestProductNode>::Adopt(PELMWebTestProductNode::Make(name, displayName, selectability));
  if (reference) node->SetReference(static_cast<KORIWebName*>(Reference(reference)));
  father->AddChild(static_cast<KORIWebName*>(node.Get()));
  return node.Get();  // the father holds it
}

PELMWebTestProductNode* PELMWebTestProduct::Node(const KORUnicodeString& name) const {
  // Reference nodes are outside this tree: "Wheel.1" is found, "Wheel" gives null.
  return FindInstance(_root.Get(), name);
}

PELMWebTestProductNode* PELMWebTestProduct::Reference(const KORUnicodeString& name) const {
  for (const KORPtr<PELMWebTestProductNode>& reference : _references)
    if (reference->Name() == name) return reference.Get();
  return nullptr;
}

KORRep* PELMWebTestProduct::Rep(const KORUnicodeString& name) const {
  PELMWebTestProductNode* node = Node(name);
  return node ? node->Rep() : nullptr;
}
