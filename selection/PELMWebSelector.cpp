/*
 * Turns mouse notifications from one viewer into changes of a selection set. The constructor
 * subscribes to a manipulator and an indicator; a click then reaches ActivateCB, which has
 * BuildPathElement reduce the pick to a model path under the current filter and puts that path
 * into the set. The click code highlights nothing itself: the set's add and remove events come
 * back through two callbacks that hand them to the feedback object, so changes made to the set by
 * other code take the same route. Until SetCSO has supplied a set, clicks select nothing.
 */
#include "PELMWebSelector.h"

#include <utility>

#include "KOR2DIndicator.h"
#include "KOR3DIndicator.h"
#include "KORIWebGeoVisu.h"
#include "KORIWebSelectable.h"
#include "KORModelForSubElement.h"
#include "KORPathElement.h"
#include "KORPickPath.h"
#include "KORRepPath.h"
#include "KORSurfacicRep.h"
#include "KORSystem.h"
#include "KORViewerEvent.h"
#include "KORViz3DViewer.h"
#include "KORVueNotification.h"
#include "PELM2DWebManipulator.h"
#include "PELM3DWebManipulator.h"
#include "PELMWebCSO.h"
#include "PELMWebModelForRep.h"
#include "PELMWebSelectionFeedback.h"

KOR_IMPLEMENT_CLASS(PELMWebSelector, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
KOR_DEFINE_TIE_ENTRY(KORIWebSelector, PELMWebSelector, KORTieLinked)

namespace {

// Slots of _manipulatorCallbackIds, whose size of 4 has to grow with this list.
enum ManipulatorCallback { kMove, kEndPreactivate, kActivate, kEndActivate };

// Null covers two cases alike here, a representation without identificator and an identificator
// without object; BuildPathElement tells them apart when it filters by class.
KORBaseUnknown* ModelOf(const KORRep* rep) {
  const KORModelIdentificator* id = rep ? rep->GetIdentificator() : nullptr;
  return id ? id->GetId() : nullptr;
}

// The graphic primitive of sub-element `index` of `rep`, counted through the
// faces, the edges, then the numbered families 0 to 9; null beyond them all.
KORGraphicPrimitive* SubElementPrimitive(const KORSurfacicRep& rep, int index) {
  // With 6 faces and 12 edges, index 20 becomes 14 after the faces and 2 after the edges, so it
  // names element 2 of family 0 if that family has at least 3 elements, and otherwise moves on to
  // family 1. A negative index would pass the first test, so the caller rules it out beforehand.
  if (index < rep.GetFaceCount()) return rep.GetFace(index);
  index -= rep.GetFaceCount();
  if (index < rep.GetEdgeCount()) return rep.GetEdge(index);
  index -= rep.GetEdgeCount();
  for (int family = 0; family < KORSurfacicRep::kNumberedFamilyCount; ++family) {
    if (index < rep.GetFamilyCount(family)) return rep.GetFamilyElement(family, index);
    index -= rep.GetFamilyCount(family);
  }
  return nullptr;
}

// The strings are copied, so the filter does not depend on the caller's list afterwards. The
// collection counts from 1, hence the loop bounds.
void CopyNames(const KORRawCollPV* names, std::vector<std::string>& into) {
  into.clear();
  if (names == nullptr) return;
  for (int i = 1; i <= names->Size(); ++i)
    if (const auto* name = static_cast<const char*>((*names)[i])) into.emplace_back(name);
}

}  // namespace

// The filter is copied from _defaultFilter, which works because that member is declared, and so
// initialised, first. The feedback receives a reference to a selector still under construction:
// members declared after _feedback are not yet initialised, so its constructor must not read them.
PELMWebSelector::PELMWebSelector(KORVizViewer* viewer)
    : KORCommand(nullptr, "PELMWebSelector"),
      _viewer(KORPtr<KORVizViewer>::Share(viewer)),
      _selectionFilter(_defaultFilter),
      _feedback(std::make_unique<PELMWebSelectionFeedback>(*this)),
      _preHighlight(KORGetEnv(kPreHighlightVariable) != nullptr) {
  // Leaving early keeps the manipulator, the indicator and their callback ids null, a state that
  // the other methods and the destructor test for.
  if (!viewer) return;
  if (!viewer->IsAKindOf(KORViz3DViewer::ClassName())) {
    KOR2DViewpoint* viewpoint = viewer->GetMain2DViewpoint();
    if (viewpoint == nullptr) return;
    _indicator = new KOR2DIndicator(this, "2dindicator", viewpoint, 1, 1);
    _manipulator = new PELM2DWebManipulator(this, "2dWebSelector", nullptr);
    for (KORRep* child : viewpoint->GetRootRep()->GetChildren()) {
      if (child == nullptr) continue;
      _manipulator->AddRepToManipulate(child);
      if (Selects(ModelOf(child))) _manipulator->AddRepToManipulate(child);
    }
  } else {
    KOR3DViewpoint* viewpoint = viewer->GetMain3DViewpoint();
    if (viewpoint == nullptr) return;
    _indicator = new KOR3DIndicator(this, "3dindicator", viewpoint);
    const std::vector<KORRep*>& children = viewpoint->GetRootRep()->GetChildren();
    // In an empty 3D scene _manipulator stays null for good, so AddRepToSelector later fails and
    // BuildPathElement gives no path. A scene whose representations are merely not selectable
    // still gets a manipulator, to which representations can be added later.
    if (!children.empty()) {
      _manipulator = new PELM3DWebManipulator(this, "3dWebSelector", nullptr);
      for (KORRep* child : children)
        if (child && Selects(ModelOf(child))) _manipulator->AddRepToManipulate(child);
    }
  }
  if (_manipulator) {
    _manipulatorCallbackIds[kMove] =
        AddAnalyseNotificationCB(_manipulator, KORManipulator::GetKORMove(), &PELMWebSelector::MoveOverCB, nullptr);
    _manipulatorCallbackIds[kEndPreactivate] = AddAnalyseNotificationCB(
        _manipulator, KORManipulator::GetKOREndPreactivate(), &PELMWebSelector::EndPreactivateCB, nullptr);
    _manipulatorCallbackIds[kActivate] =
        AddAnalyseNotificationCB(_manipulator, KORManipulator::GetKORActivate(), &PELMWebSelector::ActivateCB, nullptr);
    _manipulatorCallbackIds[kEndActivate] = AddAnalyseNotificationCB(_manipulator, KORManipulator::GetKOREndActivate(),
                                                                     &PELMWebSelector::EndActivateCB, nullptr);
  }
  if (_indicator) {
    _indicatorCallbackId = AddAnalyseNotificationCB(_indicator, KORManipulator::GetKOREndManipulate(),
                                                    &PELMWebSelector::IndicatorCB, nullptr);
    viewer->SetIndicator(_indicator, 0);
  }
}

PELMWebSelector::~PELMWebSelector() {
  // The feedback is torn down first, while the viewer, the callbacks and the set it works with are
  // still in place.
  _feedback->TearDown();
  ForgetCSO();
  if (_manipulator) {
    // Subscriptions end before the manipulator is destroyed, so that its destruction cannot call
    // back into a selector that is half gone.
    for (KORCallback& id : _manipulatorCallbackIds) RemoveAnalyseNotificationCB(std::exchange(id, 0));
    _manipulator->SetFather(nullptr);
    std::exchange(_manipulator, nullptr)->Destroy();
  }
  if (_indicator) {
    RemoveAnalyseNotificationCB(std::exchange(_indicatorCallbackId, 0));
    // Another indicator may have been installed in the viewer since; that one is left in place.
    if (_viewer && _viewer->GetIndicator() == _indicator) _viewer->SetIndicator(nullptr, 0);
    _indicator->SetFather(nullptr);
    std::exchange(_indicator, nullptr)->Destroy();
  }
  _feedback.reset();
  _viewer.Reset();
}

// Asks only whether the model answers the interface. IsSelectable is called later, for each click,
// in BuildPathElement.
bool PELMWebSelector::Selects(KORBaseUnknown* model) const {
  return static_cast<bool>(KORQuery<KORIWebSelectable>(model));
}

// --- KORIWebSelector --------------------------------------------------------

void PELMWebSelector::SetCSO(PELMWebCSO* cso) {
  // Ending the old subscriptions first also makes it harmless to give the same set again: its
  // events are not delivered twice.
  ForgetCSO();
  _cso = cso;
  if (_cso == nullptr) return;
  _csoAddCallbackId =
      AddCallback(_cso->GetCallbackManager(), PELMWebCSO::ADD_ELEMENT(), &PELMWebSelector::AddElementInCSOCB, nullptr);
  _csoRemoveCallbackId = AddCallback(_cso->GetCallbackManager(), PELMWebCSO::REMOVE_ELEMENT(),
                                     &PELMWebSelector::RemoveElementFromCSOCB, nullptr);
}

// Leaves the pointer and both ids cleared, so a second call does nothing.
void PELMWebSelector::ForgetCSO() {
  if (_cso) {
    if (_csoAddCallbackId) RemoveCallback(_cso->GetCallbackManager(), _csoAddCallbackId);
    if (_csoRemoveCallbackId) RemoveCallback(_cso->GetCallbackManager(), _csoRemoveCallbackId);
  }
  _cso = nullptr;
  _csoAddCallbackId = 0;
  _csoRemoveCallbackId = 0;
}

void PELMWebSelector::OnPublisherGone(KORCallbackManager* manager) {
  // The set is being destroyed: its subscriptions are gone already.
  if (_cso && manager == static_cast<KORCallbackManager*>(_cso)) {
    _cso = nullptr;
    _csoAddCallbackId = 0;
    _csoRemoveCallbackId = 0;
  }
}

HRESULT PELMWebSelector::AddRepToSelector(KORRep* rep) {
  if (_manipulator == nullptr || rep == nullptr) return E_FAIL;
  _manipulator->AddRepToManipulate(rep);
  return S_OK;
}

HRESULT PELMWebSelector::RemoveRepToSelector(KORRep* rep) {
  if (_manipulator == nullptr || rep == nullptr) return E_FAIL;
  _manipulator->RemoveRepToManipulate(rep);
  return S_OK;
}

// The flag must change together with the names, because it decides whether BuildPathElement reads
// them as representation classes or as model interfaces.
HRESULT PELMWebSelector::SetSelectionFilter(KORRawCollPV* classNames) {
  CopyNames(classNames, _selectionFilter);
  _filterByModel = false;
  return S_OK;
}

HRESULT PELMWebSelector::SetSelectionFilterByModel(KORRawCollPV* interfaceNames) {
  CopyNames(interfaceNames, _selectionFilter);
  _filterByModel = true;
  return S_OK;
}

HRESULT PELMWebSelector::ResetSelectionFilter() {
  _selectionFilter = _defaultFilter;
  _filterByModel = true;
  return S_OK;
}

HRESULT PELMWebSelector::Enable() {
  _disabled = false;
  return S_OK;
}

// Only sets a flag that the mouse callbacks test; the subscriptions stay, so Enable takes effect
// at once.
HRESULT PELMWebSelector::Disable() {
  _disabled = true;
  return S_OK;
}

HRESULT PELMWebSelector::SetMultiSelection(int multiSelection) {
  // Only the lowest bit counts: 3 turns multiple selection on, 2 turns it off.
  _multiSelection = (multiSelection & 1) != 0;
  return S_OK;
}

HRESULT PELMWebSelector::SetPreHighlight(int preHighlight) {
  _preHighlight = (preHighlight & 1) != 0;
  return S_OK;
}

// --- Clicks -------------------------------------------------------------------

void PELMWebSelector::ActivateCB(KORCommand*, KORNotification* notification, void*) {
  if (_disabled || notification == nullptr || !notification->IsAKindOf(KORManipulator::GetKORActivate())) return;
  auto* vue = dynamic_cast<KORVueNotification*>(notification);
  KORNotification* data = vue ? vue->GetDataNotification() : nullptr;
  bool replace = false;
  KORPickPath* pick = nullptr;
  if (data && data->IsAKindOf(KORViewerEvent::ClassName())) {
    auto* event = dynamic_cast<KORViewerEvent*>(data);
    const KORDeviceEvent* device = event ? event->GetDeviceEvent() : nullptr;
    // A click without modifier replaces the selection. Any other viewer event, including one
    // without device event, adds to it, and is ignored when multiple selection is off.
    if (device && device->GetModifier() == KORDeviceEvent::kNoModifier)
      replace = true;
    else if (!_multiSelection)
      return;
    pick = event ? event->GetPickPath() : nullptr;
  }
  // Without a viewer event, the pick is what lies under the mouse now.
  if (pick == nullptr && _viewer) pick = &_viewer->GetCurrentPath();
  if (pick == nullptr) return;
  KORPathElement* built = nullptr;
  BuildPathElement(pick, built);
  KORPtr<KORPathElement> path = KORPtr<KORPathElement>::Adopt(built);
  // The path is built and tested before the set is emptied, so a plain click that yields no path
  // leaves the selection as it was.
  if (!path || _cso == nullptr) return;
  if (replace) _cso->Empty();
  // A listener of the removal may have destroyed the set.
  if (_cso) _cso->Add(path.Get());
}

void PELMWebSelector::EndActivateCB(KORCommand*, KORNotification*, void*) {
  if (_disabled || !_viewer || _cso == nullptr) return;
  // An empty current path means that nothing lies under the mouse when the activation ends, which
  // clears the selection.
  if (_viewer->GetCurrentPath().Size() == 0) _cso->Empty();
}

void PELMWebSelector::IndicatorCB(KORCommand*, KORNotification*, void*) {
  if (_disabled || _cso == nullptr) return;
  _cso->Empty();
}

void PELMWebSelector::MoveOverCB(KORCommand*, KORNotification*, void*) {
  if (_disabled || !_preHighlight || !_viewer) return;
  _feedback->MoveOver();
}

void PELMWebSelector::EndPreactivateCB(KORCommand*, KORNotification*, void*) {
  if (_disabled || !_preHighlight) return;
  _feedback->EndPreactivate();
}

// Does not test _disabled: objects that are already selected can still be dragged while clicks are
// ignored.
void PELMWebSelector::ManipulateCB(KORCommand* sender, KORNotification* notification, void*) {
  _feedback->Manipulate(sender, notification);
}

// Also independent of _disabled, since other code may change the set at that time and the display
// has to follow it.
void PELMWebSelector::AddElementInCSOCB(const char*, void*, KORNotification* notification, void*, KORCallback) {
  _feedback->AddElements(notification);
}

void PELMWebSelector::RemoveElementFromCSOCB(const char*, void*, KORNotification* notification, void*, KORCallback) {
  _feedback->RemoveElements(notification);
}

// --- Paths ------------------------------------------------------------------

void PELMWebSelector::BuildPathElement(KORPickPath* pick, KORPathElement*& out) {
  // An empty filter (also the one a null list gives) selects nothing, in
  // either kind of filter.
  if (pick == nullptr || _manipulator == nullptr || !_viewer || _selectionFilter.empty()) return;
  // Moves the pick path's own cursor. The pick may be the viewer's current path, so code that is
  // walking it loses its position.
  pick->InitToTopRep();
  KORPtr<KORPathElement> path = KORPtr<KORPathElement>::Adopt(new KORPathElement());
  if (_filterByModel) {
    GenerateModelPathFromRepPath(*pick, *path);
    bool keepFull = false;
    // Names are tried in order and the first sub-path whose last element accepts selection wins.
    // With names A and B, if A's last element does not answer KORIWebSelectable, the full path is
    // only noted as a fallback; B's sub-path is returned if its element accepts, and the full path
    // if B refuses or has no sub-path. A refusal alone never sets the fallback.
    for (const std::string& name : _selectionFilter) {
      KORPtr<KORPathElement> sub = KORPtr<KORPathElement>::Adopt(path->GetSubPath(name.c_str()));
      if (!sub) continue;
      KORPtr<KORIWebSelectable> selectable = KORQuery<KORIWebSelectable>(sub->GetElement(sub->GetSize()));
      if (!selectable) {
        keepFull = true;
        continue;
      }
      if (SUCCEEDED(selectable->IsSelectable())) {
        sub.Detach(&out);
        return;
      }
    }
    if (keepFull) path.Detach(&out);
    return;
  }

  bool matched = false;
  while (KORRep* rep = pick->NextChildRep()) {
    bool isKind = false;
    for (const std::string& name : _selectionFilter) isKind = isKind || rep->IsAKindOf(name.c_str());
    if (!isKind) {
      if (!matched) pick->InitToLeafRep();
      continue;
    }
    matched = true;
    const KORModelIdentificator* id = rep->GetIdentificator();
    if (id == nullptr) continue;
    if (KORBaseUnknown* model = id->GetId()) {
      path->AddChildElement(model);
    } else {
      KORPtr<PELMWebModelForRep> standIn = KORPtr<PELMWebModelForRep>::Adopt(new PELMWebModelForRep());
      standIn->SetRep(rep);
      path->AddChildElement(standIn.Get());
    }
  }
  // Only an explicit refusal by the last element rejects the path; an element that does not answer
  // the interface is accepted.
  KORPtr<KORIWebSelectable> selectable = KORQuery<KORIWebSelectable>(path->GetElement(path->GetSize()));
  if (selectable && FAILED(selectable->IsSelectable())) return;
  path.Detach(&out);
}

void PELMWebSelector::GenerateModelPathFromRepPath(KORPickPath& pick, KORPathElement& path) {
  KORRep* last = nullptr;
  while (KORRep* rep = pick.NextChildRep()) {
    last = rep;
    KORBaseUnknown* model = ModelOf(rep);
    // The cast makes both sides pointers to the same base class, so a representation that is its
    // own model is recognised.
    if (model == nullptr || model == static_cast<KORBaseUnknown*>(rep)) {
      KORPtr<PELMWebModelForRep> standIn = KORPtr<PELMWebModelForRep>::Adopt(new PELMWebModelForRep());
      standIn->SetRep(rep);
      path.AddChildElement(standIn.Get());
    } else {
      path.AddChildElement(model);
    }
  }
  const int index = pick.GetCurrentSubElement();
  // A negative index means that no sub-element was picked. In this case, as for a leaf that is not
  // surfacic or has no matching primitive, the path simply ends at the last representation's
  // model.
  if (index < 0 || last == nullptr || !last->IsAKindOf(KORSurfacicRep::MetaObject())) return;
  const auto* surfacic = dynamic_cast<const KORSurfacicRep*>(last);
  KORGraphicPrimitive* primitive = surfacic ? SubElementPrimitive(*surfacic, index) : nullptr;
  if (primitive == nullptr) return;
  KORPtr<KORModelForSubElement> sub = KORPtr<KORModelForSubElement>::Adopt(new KORModelForSubElement());
  // Stores the index over the whole representation, not the one within a family, because
  // BuildRepPath later copies it unchanged into the sub-element list.
  sub->SetIndex(index);
  sub->SetGraphicalObject(primitive);
  sub->SetMatrix(pick.GetMatrix());
  sub->SetPoint(pick.GetGlobalIntersection());
  sub->SetNormal(pick.GetGlobalNormal());
  path.AddChildElement(sub.Get());
}

void PELMWebSelector::BuildRepPath(KORPathElement* path, KORRepPath& repPath) {
  // Emptied before the null test, so a null path leaves no representations from an earlier use.
  // The walk below moves the cursor of `path`, so a caller must not be iterating over it at the
  // same time.
  repPath.Empty();
  if (path == nullptr) return;
  path->InitToTopElement();
  while (KORBaseUnknown* object = path->NextChildElement()) {
    // An object that answers KORIWebGeoVisu is never examined as a sub-element, even when it gives
    // no representation; objects that are neither are left out.
    if (KORPtr<KORIWebGeoVisu> visu = KORQuery<KORIWebGeoVisu>(object)) {
      KORRep* rep = nullptr;
      visu->GetRep(rep);
      if (rep) repPath.AddRep(rep, 0);
    } else if (object->IsAKindOf(KORModelForSubElement::ClassName())) {
      const auto* sub = dynamic_cast<const KORModelForSubElement*>(object->GetImpl());
      if (sub && sub->GetIndex() >= 0) repPath.GetSubElementList().push_back(sub->GetIndex());
    }
  }
}
