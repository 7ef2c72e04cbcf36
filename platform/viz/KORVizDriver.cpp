/*
 * Adds representations to a viewer's scene and plays pointer input on them. The Add methods hang
 * new nodes in the tree. The click and move methods look a leaf up there, make its path the
 * viewer's current one and notify the manipulator found walking up from the leaf; a click that
 * finds none goes to the viewer's indicator. Send copies the current path into its event, so
 * callers set or empty that path first. Calls share the viewer, the last hovered manipulator and
 * the screen rectangles, which answer for a point when the picker yields nothing.
 */
#include "KORVizDriver.h"

#include <vector>

#include "KOR2DRep.h"
#include "KORViewerEvent.h"
#include "KORViz3DViewer.h"
#include "KORVueNotification.h"

namespace {

// The chain from a child of `node` down to `leaf`, top first; false when
// `leaf` is not under `node`.
bool FindChain(KORRep* node, KORRep* leaf, std::vector<KORRep*>& chain) {
  // Depth-first search with `chain` as its stack: a child is pushed before its subtree is tried
  // and popped if the leaf is not there, so a failed search leaves `chain` as it came. `node`
  // itself is never in the result.
  for (KORRep* child : node->GetChildren()) {
    if (child == nullptr) continue;
    chain.push_back(child);
    if (child == leaf || FindChain(child, leaf, chain)) return true;
    chain.pop_back();
  }
  return false;
}

// Puts `rep` (which the caller made) under `parent` and names `model`.
template <class Rep>
Rep* Attach(Rep* rep, KORBaseUnknown* model, KORRep* parent) {
  if (model) rep->SetNewId(KORModelIdentificator(model));
  parent->AddChild(rep);
  // Gives up the creation reference, so the returned pointer is borrowed and lives only as long as
  // the tree holds it.
  rep->Release();
  return rep;
}

}  // namespace

KORVizDriver::KORVizDriver(KORVizViewer* viewer) : _viewer(KORPtr<KORVizViewer>::Share(viewer)) {}

KORVizDriver::~KORVizDriver() = default;

// The 3D root wins when the viewer has both viewpoints; null when it has neither, and the Add
// methods then return null.
KORRep* KORVizDriver::DefaultParent() const {
  if (KOR3DViewpoint* main3D = _viewer->GetMain3DViewpoint()) return main3D->GetRootRep();
  if (KOR2DViewpoint* main2D = _viewer->GetMain2DViewpoint()) return main2D->GetRootRep();
  return nullptr;
}

KORRep* KORVizDriver::AddRep(KORBaseUnknown* model, KORRep* parent) {
  if (parent == nullptr) parent = DefaultParent();
  if (parent == nullptr) return nullptr;
  // The viewer's kind decides between a 3D and a 2D representation, whatever parent was passed.
  if (_viewer->IsAKindOf(KORViz3DViewer::ClassName())) return Attach(new KOR3DRep(), model, parent);
  return Attach(new KOR2DRep(), model, parent);
}

KOR3DBagRep* KORVizDriver::AddBag(KORBaseUnknown* model, const KOR4x4Matrix* matrix, KORRep* parent) {
  if (parent == nullptr) parent = DefaultParent();
  if (parent == nullptr) return nullptr;
  auto* bag = new KOR3DBagRep();
  if (matrix) bag->SetMatrix(*matrix);
  return Attach(bag, model, parent);
}

KORSurfacicRep* KORVizDriver::AddSurfacicRep(KORBaseUnknown* model, int faceCount, int edgeCount, KORRep* parent) {
  if (parent == nullptr) parent = DefaultParent();
  if (parent == nullptr) return nullptr;
  auto* rep = new KORSurfacicRep();
  // Each primitive's creation reference ends with its loop turn, leaving the representation as
  // holder. A count of zero or less adds nothing.
  for (int i = 0; i < faceCount; ++i) {
    KORPtr<KORGraphicPrimitive> face = KORPtr<KORGraphicPrimitive>::Adopt(new KORGraphicPrimitive());
    rep->AddFace(face.Get());
  }
  for (int i = 0; i < edgeCount; ++i) {
    KORPtr<KORGraphicPrimitive> edge = KORPtr<KORGraphicPrimitive>::Adopt(new KORGraphicPrimitive());
    rep->AddEdge(edge.Get());
  }
  return Attach(rep, model, parent);
}

// The caller owns the returned path and has to adopt or release it. The 3D viewpoint is searched
// before the 2D one. Null comes back for a null leaf and for one under neither root, which
// includes a root itself.
KORPickPath* KORVizDriver::MakePickPath(KORRep* leaf, int subElement) {
  if (leaf == nullptr) return nullptr;
  KORViewpoint* viewpoints[] = {_viewer->GetMain3DViewpoint(), _viewer->GetMain2DViewpoint()};
  for (KORViewpoint* viewpoint : viewpoints) {
    std::vector<KORRep*> chain;
    if (viewpoint == nullptr || !FindChain(viewpoint->GetRootRep(), leaf, chain)) continue;
    auto* path = new KORPickPath();
    KOR4x4Matrix matrix;
    // Multiplies the bag matrices from the leaf up to the root; the order matters, since matrix
    // products do not commute. Nodes that are not bags, or have no matrix, contribute nothing.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      auto* bag = dynamic_cast<KOR3DBagRep*>(*it);
      if (bag && bag->GetMatrix()) matrix = matrix.multiply(*bag->GetMatrix());
    }
    for (KORRep* rep : chain) path->AddRep(rep);
    path->SetViewpoint(viewpoint);
    path->SetCurrentSubElement(subElement);
    path->SetMatrix(matrix);
    return path;
  }
  return nullptr;
}

// A null leaf clears the current path and succeeds; a leaf outside the scene fails and leaves the
// current path as it was.
HRESULT KORVizDriver::SetCurrentPath(KORRep* leaf, int subElement) {
  if (leaf == nullptr) {
    _viewer->GetCurrentPath().Empty();
    return S_OK;
  }
  KORPtr<KORPickPath> path = KORPtr<KORPickPath>::Adopt(MakePickPath(leaf, subElement));
  if (!path) return E_FAIL;
  _viewer->SetCurrentPath(*path);
  return S_OK;
}

// Walks the path from its leaf end towards the root and stops at the first representation with
// manipulators, taking the last in its list. The result is borrowed, so callers that send to it
// hold it first.
KORManipulator* KORVizDriver::FindManipulator(KORRep* leaf) {
  KORPtr<KORPickPath> path = KORPtr<KORPickPath>::Adopt(MakePickPath(leaf));
  if (!path) return nullptr;
  path->InitToLeafRep();
  while (KORRep* rep = path->NextFatherRep())
    if (!rep->GetManipulators().empty()) return rep->GetManipulators().back();
  return nullptr;
}

void KORVizDriver::Send(KORManipulator* target, const char* kind, int modifier) {
  if (target == nullptr) return;
  const KORDeviceEvent device(modifier);
  // A copy, so the event keeps this path even if a receiver changes the viewer's current one.
  KORPtr<KORPickPath> pick = KORPtr<KORPickPath>::Adopt(new KORPickPath(_viewer->GetCurrentPath()));
  KORPtr<KORViewerEvent> event = KORPtr<KORViewerEvent>::Adopt(new KORViewerEvent(&device, pick.Get()));
  KORPtr<KORVueNotification> notification =
      KORPtr<KORVueNotification>::Adopt(new KORVueNotification(kind, event.Get()));
  target->SendNotification(notification.Get());
}

HRESULT KORVizDriver::ClickIndicator(int modifier) {
  // Held: a receiver may install another indicator meanwhile.
  KORPtr<KORIndicator> indicator = KORPtr<KORIndicator>::Share(_viewer->GetIndicator());
  if (!indicator) return E_FAIL;
  Send(indicator.Get(), KORManipulator::GetKORBeginManipulate(), modifier);
  Send(indicator.Get(), KORManipulator::GetKOREndManipulate(), modifier);
  return S_OK;
}

// Both failure checks come before SetCurrentPath, so a refused click changes nothing. The target
// is held across the two notifications because the first may make the scene drop it.
HRESULT KORVizDriver::Click(KORRep* leaf, int modifier, int subElement) {
  KORPtr<KORPickPath> path = KORPtr<KORPickPath>::Adopt(MakePickPath(leaf, subElement));
  if (!path) return E_FAIL;
  KORPtr<KORManipulator> target = KORPtr<KORManipulator>::Share(FindManipulator(leaf));
  if (!target && _viewer->GetIndicator() == nullptr) return E_FAIL;
  _viewer->SetCurrentPath(*path);
  if (!target) return ClickIndicator(modifier);
  Send(target.Get(), KORManipulator::GetKORActivate(), modifier);
  Send(target.Get(), KORManipulator::GetKOREndActivate(), modifier);
  return S_OK;
}

// Tests for an indicator before emptying the path, so a failed call leaves the current path alone.
HRESULT KORVizDriver::ClickBackground(int modifier) {
  if (_viewer->GetIndicator() == nullptr) return E_FAIL;
  _viewer->GetCurrentPath().Empty();
  return ClickIndicator(modifier);
}

// Sets the path first, so both notifications carry the new position. Going from a leaf of
// manipulator A to one of B sends A the end of preactivation, then B a move; staying within A
// sends just another move.
HRESULT KORVizDriver::MoveOver(KORRep* leaf, int subElement) {
  if (leaf == nullptr) return Leave();
  if (FAILED(SetCurrentPath(leaf, subElement))) return E_FAIL;
  KORPtr<KORManipulator> target = KORPtr<KORManipulator>::Share(FindManipulator(leaf));
  if (_hovered && _hovered.Get() != target.Get()) {
    KORPtr<KORManipulator> left = _hovered;
    // Cleared before sending, so a receiver that calls back into the driver does not end the same
    // hover twice.
    _hovered = nullptr;
    Send(left.Get(), KORManipulator::GetKOREndPreactivate());
  }
  _hovered = target;
  if (target) Send(target.Get(), KORManipulator::GetKORMove());
  return S_OK;
}

// The path is emptied first, so the end of preactivation reaches the old manipulator with an empty
// path.
HRESULT KORVizDriver::Leave() {
  _viewer->GetCurrentPath().Empty();
  if (!_hovered) return S_OK;
  KORPtr<KORManipulator> left = _hovered;
  _hovered = nullptr;
  Send(left.Get(), KORManipulator::GetKOREndPreactivate());
  return S_OK;
}

// This and the next two methods send to the given manipulator with the current path as it stands;
// they neither search the scene nor check the order of the three calls.
HRESULT KORVizDriver::BeginManipulate(KORManipulator* manipulator, int modifier) {
  if (manipulator == nullptr) return E_FAIL;
  Send(manipulator, KORManipulator::GetKORBeginManipulate(), modifier);
  return S_OK;
}

HRESULT KORVizDriver::Manipulate(KORManipulator* manipulator, int modifier) {
  if (manipulator == nullptr) return E_FAIL;
  Send(manipulator, KORManipulator::GetKORManipulate(), modifier);
  return S_OK;
}

HRESULT KORVizDriver::EndManipulate(KORManipulator* manipulator, int modifier) {
  if (manipulator == nullptr) return E_FAIL;
  Send(manipulator, KORManipulator::GetKOREndManipulate(), modifier);
  return S_OK;
}

// Rectangles accumulate: a second one for the same leaf is added, not swapped in. Requiring a
// positive width also keeps the division in ScreenRepAt valid.
HRESULT KORVizDriver::SetScreenRect(KORRep* leaf, int x, int y, int width, int height, int subElementCount) {
  if (width <= 0 || height <= 0) return E_FAIL;
  KORPtr<KORPickPath> path = KORPtr<KORPickPath>::Adopt(MakePickPath(leaf));
  if (!path) return E_FAIL;
  _screen.push_back(
      ScreenRect{KORPtr<KORRep>::Share(leaf), x, y, width, height, subElementCount > 0 ? subElementCount : 0});
  return S_OK;
}

// The picker, when set, has the first say; the rectangles answer only if it finds nothing. Path
// positions count from 1, so the one at Size() is the leaf.
KORRep* KORVizDriver::RepAt(int x, int y, int* subElement) const {
  if (subElement) *subElement = -1;
  if (_picker) {
    KORPtr<KORPickPath> picked = KORPtr<KORPickPath>::Adopt(_picker(x, y));
    if (picked && picked->Size() > 0) {
      if (subElement) *subElement = picked->GetCurrentSubElement();
      return picked->GetRep(picked->Size());  // the scene holds it
    }
  }
  return ScreenRepAt(x, y, subElement);
}

KORRep* KORVizDriver::ScreenRepAt(int x, int y, int* subElement) const {
  if (subElement) *subElement = -1;
  // Searched newest first, so where rectangles overlap the one added last wins.
  for (auto it = _screen.rbegin(); it != _screen.rend(); ++it) {
    // Differences in 64 bits: coordinates come from the command line.
    const long long dx = static_cast<long long>(x) - it->x;
    const long long dy = static_cast<long long>(y) - it->y;
    if (dx < 0 || dy < 0 || dx >= it->width || dy >= it->height) continue;
    // Splits the width into equal columns: with width 100 and 4 sub-elements, dx 30 gives 1 and dx
    // 99 gives 3. As dx is below the width, the index stays below the count.
    if (subElement && it->subElementCount > 0) *subElement = static_cast<int>(dx * it->subElementCount / it->width);
    return it->rep.Get();
  }
  return nullptr;
}

// The path rebuilt from the leaf only proves that the leaf is in the scene; the caller's own path
// becomes the current one, with whatever else it carries.
HRESULT KORVizDriver::ClickPath(const KORPickPath& path, int modifier) {
  KORRep* leaf = path.Size() > 0 ? path.GetRep(path.Size()) : nullptr;
  KORPtr<KORPickPath> inScene = KORPtr<KORPickPath>::Adopt(MakePickPath(leaf));
  if (!inScene) return E_FAIL;
  KORPtr<KORManipulator> target = KORPtr<KORManipulator>::Share(FindManipulator(leaf));
  if (!target && _viewer->GetIndicator() == nullptr) return E_FAIL;
  _viewer->SetCurrentPath(path);
  if (!target) return ClickIndicator(modifier);
  Send(target.Get(), KORManipulator::GetKORActivate(), modifier);
  Send(target.Get(), KORManipulator::GetKOREndActivate(), modifier);
  return S_OK;
}

HRESULT KORVizDriver::ClickAt(int x, int y, int modifier) {
  if (_picker) {
    KORPtr<KORPickPath> picked = KORPtr<KORPickPath>::Adopt(_picker(x, y));
    if (picked && picked->Size() > 0) return ClickPath(*picked, modifier);
  }
  int subElement = -1;
  // No picker hit: the rectangles decide, and a point outside them all counts as a click on the
  // background.
  KORRep* rep = ScreenRepAt(x, y, &subElement);
  if (rep == nullptr) return ClickBackground(modifier);
  return Click(rep, modifier, subElement);
}
