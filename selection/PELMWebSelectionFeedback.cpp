/*
 * Keeps the viewer's picture and status bar in step with the selection set. Notified paths are
 * first filtered against the set and against _shown, the record of what is on screen; those that
 * remain are highlighted or unhighlighted, the viewer is redrawn, and their leaf objects are told
 * last. _shown, _highlights and _selected remember what was done on addition, so that a removal
 * undoes that same thing even if the path has grown since. Hovering and dragging use furtive
 * drawings instead, which are erased with the path they were drawn with, so that path is kept
 * until then.
 */
#include "PELMWebSelectionFeedback.h"

#include <algorithm>
#include <utility>

#include "KOR3DCustomRep.h"
#include "KOR3DViewpoint.h"
#include "KORGraphicAttributeSet.h"
#include "KORIWebName.h"
#include "KORIWebPSNode.h"
#include "KORIWebSelected.h"
#include "KORPathElement.h"
#include "KORPickPath.h"
#include "KORRawCollPV.h"
#include "KORSurfacicRep.h"
#include "KORViewerEvent.h"
#include "KORViz3DViewer.h"
#include "KORVizViewer.h"
#include "KORVueNotification.h"
#include "PELMWebCSO.h"
#include "PELMWebCSONotification.h"
#include "PELMWebSelector.h"
#include "PELMWebViewerDataMember.h"

namespace {

// View and highlight modes of a selected representation, and the attributes
// of a sub-element highlight.
constexpr int kViewModeKind = 3;
constexpr unsigned int kHighlightAttributeFirstFlag = 2;
constexpr int kHighlightAttributeType = 1;
constexpr unsigned int kHighlightAttributeSecondFlag = 1;

// Gives a borrowed pointer, null when the representation is null, has no identificator or names
// nothing.
KORBaseUnknown* ModelOf(const KORRep* rep) {
  const KORModelIdentificator* id = rep ? rep->GetIdentificator() : nullptr;
  return id ? id->GetId() : nullptr;
}

// Moves the path's own traversal cursor to the leaf and one step past it, so a caller that walks
// the path afterwards must start it again. Null for an empty path.
KORRep* LeafOf(KORRepPath& path) {
  path.InitToLeafRep();
  return path.NextFatherRep();
}

void SetViewMode(KORRep* rep, int a, int b, int c) {
  if (auto* rep3D = dynamic_cast<KOR3DRep*>(rep)) rep3D->SetViewMode(a, b, c);
}

// The first name of a status text: the display name of the reference object
// of `leaf` when it is a product-structure node.
void AppendReferenceName(KORBaseUnknown* leaf, KORUnicodeString& text) {
  // Any failure on the way leaves the text as it was, so the names that follow simply start the
  // text.
  KORPtr<KORIWebPSNode> node = KORQuery<KORIWebPSNode>(leaf);
  if (!node) return;
  KORBaseUnknown* reference = nullptr;
  if (FAILED(node->GetReference(reference)) || reference == nullptr) return;
  // The reference object comes with one reference for this function; adopting it releases it on
  // return.
  KORPtr<KORBaseUnknown> held = KORPtr<KORBaseUnknown>::Adopt(reference);
  KORPtr<KORIWebName> name = KORQuery<KORIWebName>(held.Get());
  KORUnicodeString display;
  if (name && SUCCEEDED(name->GetDisplayName(display))) text = display;
}

// Puts "/" only between names: an object without a display name adds neither a name nor a stray
// separator.
void AppendDisplayName(KORBaseUnknown* object, KORUnicodeString& text) {
  KORPtr<KORIWebName> name = KORQuery<KORIWebName>(object);
  KORUnicodeString display;
  if (!name || FAILED(name->GetDisplayName(display))) return;
  if (!text.IsEmpty()) text += "/";
  text += display;
}

}  // namespace

// _preHighlightPath exists from here to the end and is emptied rather than reset, because MoveOver
// and EndPreactivate use it without a null test.
PELMWebSelectionFeedback::PELMWebSelectionFeedback(PELMWebSelector& selector)
    : _selector(selector), _preHighlightPath(KORPtr<KORRepPath>::Adopt(new KORRepPath())) {}

PELMWebSelectionFeedback::~PELMWebSelectionFeedback() { TearDown(); }

// Starts from the length and mixes in one value at a time, each step depending on the hash so far,
// so that the same values in another order generally hash differently.
std::size_t PELMWebSelectionFeedback::KeyHash::operator()(const Key& key) const {
  std::size_t h = key.size();
  for (std::uintptr_t v : key) h ^= std::hash<std::uintptr_t>{}(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

// Representations A and B with sub-elements 4 and 7 give the key A, B, 0, 4, 7; without
// sub-elements it is A, B, 0. The pointers are compared as addresses and never followed.
PELMWebSelectionFeedback::Key PELMWebSelectionFeedback::KeyOf(const KORRepPath& path) {
  // The representations, then a separator that no pointer equals, then the
  // sub-element indices: equal keys are equal rep paths.
  Key key;
  key.reserve(static_cast<std::size_t>(path.Size()) + path.GetSubElementList().size() + 1);
  for (int position = 1; position <= path.Size(); ++position)
    key.push_back(reinterpret_cast<std::uintptr_t>(path.GetRep(position)));
  key.push_back(0);
  for (int index : path.GetSubElementList()) key.push_back(static_cast<std::uintptr_t>(static_cast<unsigned>(index)));
  return key;
}

// Uses GetImpl of each element, so that two paths reaching the same objects through different
// interface pointers get the same key. The key describes the path at its present size: once the
// path grows, this gives another key than the one it was shown under.
PELMWebSelectionFeedback::Key PELMWebSelectionFeedback::KeyOf(const KORPathElement& path) {
  Key key;
  key.reserve(static_cast<std::size_t>(path.GetSize()));
  for (int position = 1; position <= path.GetSize(); ++position)
    key.push_back(reinterpret_cast<std::uintptr_t>(path.GetElement(position)->GetImpl()));
  return key;
}

// Without a selection set every path counts as being in it. That suits additions; RemoveElements
// therefore tests for the set itself before it asks.
bool PELMWebSelectionFeedback::InSet(KORPathElement* path) const {
  const PELMWebCSO* cso = _selector.GetCSO();
  return cso == nullptr || cso->IsInSelection(path) != 0;
}

// Equal means the same representation objects in the same order and the same sub-element list. A
// null path equals nothing, not even another null.
bool PELMWebSelectionFeedback::AreRepPathsEqual(const KORRepPath* a, const KORRepPath* b) {
  if (a == nullptr || b == nullptr || a->Size() != b->Size()) return false;
  for (int position = 1; position <= a->Size(); ++position)
    if (a->GetRep(position) != b->GetRep(position)) return false;
  return a->GetSubElementList() == b->GetSubElementList();
}

void PELMWebSelectionFeedback::ShowStatus(const KORUnicodeString& text) {
  PELMWebViewerDataMember::SetStatusBarText(text, _selector.GetViewer());
}

// --- Additions ------------------------------------------------------------

void PELMWebSelectionFeedback::AddElements(KORNotification* notification) {
  auto* cso = dynamic_cast<PELMWebCSONotification*>(notification);
  if (cso == nullptr) return;
  // The notification holds its paths for as long as this runs. A listener
  // heard before this one may have taken a path out again, or this one may
  // have heard of it already (from inside that listener's own change): only
  // the paths in the set that are not shown yet are shown.
  const KORListPtrKORPathElement& notified = cso->GetAddedElements();
  // This list holds no references: its paths stay alive through the notification and through the
  // shares kept in _shown.
  KORListPtrKORPathElement added;
  for (int i = 1; i <= notified.Size(); ++i) {
    KORPathElement* path = notified[i];
    if (path == nullptr || _shownPaths.count(path) != 0 || !InSet(path)) continue;
    // Its size is kept, so that it is taken away as it was shown even if it
    // grows meanwhile (a path only grows at its end).
    auto [entry, inserted] = _shown.try_emplace(KeyOf(*path), Shown{KORPtr<KORPathElement>::Share(path), path->GetSize()});
    // An equal path, perhaps another object, is shown already. Highlighting it twice would leave
    // one highlight behind, since a single removal takes away a single entry.
    if (!inserted) continue;
    // Keeps the address of the key inside _shown, not a copy. The address stays good until that
    // entry is erased, so the two maps have to lose their entries together.
    _shownPaths.emplace(path, &entry->first);
    added.Append(path);
  }
  // Nothing new to show: the status text of the earlier selection stays, and the viewer is not
  // redrawn.
  if (added.Size() == 0) return;
  if (KORVizViewer* viewer = _selector.GetViewer()) {
    // One scratch path for all; a highlight that keeps its path keeps a copy.
    KORPtr<KORRepPath> path = KORPtr<KORRepPath>::Adopt(new KORRepPath());
    for (int i = 1; i <= added.Size(); ++i) {
      PELMWebSelector::BuildRepPath(added[i], *path);
      HighlightPath(*path);
    }
    viewer->Redraw();
  }
  if (added.Size() == 1)
    GetStatusMessage(added[1], _statusText);
  else
    _statusText = kMultiSelectionText;
  ShowStatus(_statusText);
  // Runs last, as Select calls into the objects, which may change the selection again; by now
  // _shown and the highlights are already complete for this notification.
  for (int i = 1; i <= added.Size(); ++i) SelectObject(added[i]);
}

// Two ways to highlight. A whole representation has its own modes switched. Sub-elements cannot be
// lit that way, so their geometry is put into a separate representation that is added to the
// viewpoint and recorded for UnhighlightPath.
void PELMWebSelectionFeedback::HighlightPath(KORRepPath& path) {
  KORRep* leaf = LeafOf(path);
  if (leaf == nullptr) return;
  if (path.HasSubElement() <= 0) {
    SetViewMode(leaf, kViewModeKind, 1, 0);
    leaf->SetHighlightMode(1, 0);
    return;
  }
  auto* surfacic = dynamic_cast<KORSurfacicRep*>(leaf);
  if (surfacic == nullptr || !leaf->IsAKindOf(KORSurfacicRep::ClassName())) return;

  KORGraphicAttributeSet attributes;
  attributes.SetFlag(kHighlightAttributeFirstFlag);
  attributes.SetType(kHighlightAttributeType);
  attributes.SetFlag(kHighlightAttributeSecondFlag);

  // The bag sits where the leaf does: the product of the bag matrices on the
  // way up from the leaf.
  KOR4x4Matrix matrix;
  // LeafOf has used up the cursor, so the walk starts again at the leaf. With an inner bag B
  // inside an outer bag A, the matrix is multiplied by B first and then by A; bags without a
  // matrix are passed over.
  path.InitToLeafRep();
  while (KORRep* rep = path.NextFatherRep()) {
    const auto* bag = dynamic_cast<const KOR3DBagRep*>(rep);
    if (bag && rep->IsAKindOf(KOR3DBagRep::ClassName()) && bag->GetMatrix())
      matrix = matrix.multiply(*bag->GetMatrix());
  }
  KORPtr<KOR3DBagRep> bag = KORPtr<KOR3DBagRep>::Adopt(new KOR3DBagRep());
  bag->SetMatrix(matrix);
  KORPtr<KOR3DCustomRep> custom = KORPtr<KOR3DCustomRep>::Adopt(new KOR3DCustomRep());
  bag->AddChild(custom.Get());
  for (int index : path.GetSubElementList()) custom->AddGP(surfacic->GetGeomElement(index), attributes);

  KORVizViewer* viewer = _selector.GetViewer();
  if (viewer && viewer->IsAKindOf(KORViz3DViewer::ClassName()))
    if (KOR3DViewpoint* viewpoint = viewer->GetMain3DViewpoint()) viewpoint->AddRep(bag.Get());

  // The key goes into the entry as a copy and is moved into the index only afterwards. The index
  // stores an iterator to the entry, so equal paths highlighted twice queue up under one key,
  // oldest first.
  Key key = KeyOf(path);
  _highlights.push_back(HighlightEntry{key, KORPtr<KORRepPath>::Adopt(new KORRepPath(path)), bag});
  _highlightIndex[std::move(key)].push_back(std::prev(_highlights.end()));
}

// Tells the leaf object that it is selected and subscribes the selector to the manipulators it
// offers. An object that does not answer KORIWebSelected, or refuses, gets no entry in _selected.
void PELMWebSelectionFeedback::SelectObject(KORPathElement* path) {
  if (path == nullptr) return;
  path->InitToLeafElement();
  KORBaseUnknown* leaf = path->NextFatherElement();
  KORPtr<KORIWebSelected> selected = KORQuery<KORIWebSelected>(leaf);
  if (!selected) return;
  // The list lives here: a refusal leaves nothing behind.
  KORRawCollPV manipulators;
  void* reserved = nullptr;
  if (FAILED(selected->Select(&_selector, &manipulators, reserved))) return;
  // The entry shares the object as well as using its address as the index key: while it is held,
  // no other object can take that address and be mistaken for it.
  Selected entry{leaf->GetImpl(), KORPtr<KORBaseUnknown>::Share(leaf->GetImpl()), {}, {}};
  for (int i = 1; i <= manipulators.Size(); ++i) {
    auto* manipulator = static_cast<KORManipulator*>(manipulators[i]);
    if (manipulator == nullptr) continue;
    entry.manipulators.push_back(KORPtr<KORManipulator>::Share(manipulator));
    // Three subscriptions for each manipulator, so two manipulators give six callbacks to end.
    // Holding the manipulators keeps them alive as long as the entry.
    for (const char* kind : {KORManipulator::GetKORBeginManipulate(), KORManipulator::GetKORManipulate(),
                             KORManipulator::GetKOREndManipulate()})
      entry.callbacks.push_back(
          _selector.AddAnalyseNotificationCB(manipulator, kind, &PELMWebSelector::ManipulateCB, nullptr));
  }
  _selected.push_back(std::move(entry));
  // The key is read from the stored entry because the local one has been moved from. Two paths
  // ending at the same object give two iterators under one key.
  _selectedIndex[_selected.back().impl].push_back(std::prev(_selected.end()));
}

// --- Removals -------------------------------------------------------------

void PELMWebSelectionFeedback::RemoveElements(KORNotification* notification) {
  auto* cso = dynamic_cast<PELMWebCSONotification*>(notification);
  if (cso == nullptr) return;
  // Only the shown paths that are still out of the set are taken away: a
  // listener heard before this one may have added one back.
  const KORListPtrKORPathElement& notified = cso->GetRemovedElements();
  KORListPtrKORPathElement removed;
  std::vector<KORPtr<KORPathElement>> asShown;  // alive until they are taken away
  for (int i = 1; i <= notified.Size(); ++i) {
    KORPathElement* path = notified[i];
    // Without a selection set there is nothing to compare with, so the notification is taken at
    // its word and the path goes.
    if (path == nullptr || (_selector.GetCSO() && InSet(path))) continue;
    // The path shown by this very object, else one equal to it as shown.
    auto byPath = _shownPaths.find(path);
    // For a path object shown here, the key stored at that time is used: if the path has grown,
    // its present key would find nothing. KeyOf serves for an equal path held in another object.
    auto shown = byPath != _shownPaths.end() ? _shown.find(*byPath->second) : _shown.find(KeyOf(*path));
    if (shown == _shown.end()) continue;
    KORPtr<KORPathElement> was = shown->second.notified;
    if (was->GetSize() != shown->second.size) {
      // It grew: what was shown is its beginning.
      KORPtr<KORPathElement> beginning = KORPtr<KORPathElement>::Adopt(new KORPathElement());
      // A path shown with 3 elements that now has 5 is rebuilt from positions 1 to 3, so that the
      // highlight and the leaf object looked up below are those of the addition.
      for (int position = 1; position <= shown->second.size; ++position)
        beginning->AddChildElement(was->GetElement(position));
      was = beginning;
    }
    // Erased by the path object that was recorded, which may differ from the notified one, and
    // before the entry that holds it goes.
    _shownPaths.erase(shown->second.notified.Get());
    _shown.erase(shown);
    // Takes over from the share just dropped with _shown; the list beside it counts no references,
    // and a rebuilt beginning has no other owner.
    asShown.push_back(was);
    removed.Append(was.Get());
  }
  if (removed.Size() == 0) return;
  if (KORVizViewer* viewer = _selector.GetViewer()) {
    KORPtr<KORRepPath> path = KORPtr<KORRepPath>::Adopt(new KORRepPath());
    for (int i = 1; i <= removed.Size(); ++i) {
      PELMWebSelector::BuildRepPath(removed[i], *path);
      UnhighlightPath(*path);
    }
    viewer->Redraw();
  }
  _statusText = KORUnicodeString();
  ShowStatus(_statusText);
  // Comes after the bookkeeping and the redraw for the same reason as on addition: Unselect runs
  // the objects' own code.
  for (int i = 1; i <= removed.Size(); ++i) UnselectObject(removed[i]);
}

// Undoes HighlightPath by the same test for sub-elements: modes are switched back on the leaf
// itself, or the recorded bag is taken out of the viewpoint.
void PELMWebSelectionFeedback::UnhighlightPath(KORRepPath& path) {
  if (path.HasSubElement() <= 0) {
    KORRep* leaf = LeafOf(path);
    if (leaf == nullptr) return;
    // The highlight comes off whether or not the selector covers anything.
    SetViewMode(leaf, kViewModeKind, 0, 0);
    leaf->SetHighlightMode(0, 0);
    // Covered again, unless it is covered already.
    KORManipulator* manipulator = _selector.GetManipulator();
    if (manipulator) {
      const std::vector<KORManipulator*>& covering = leaf->GetManipulators();
      // The search keeps the representation from being added to the same manipulator twice.
      if (std::find(covering.begin(), covering.end(), manipulator) == covering.end())
        manipulator->AddRepToManipulate(leaf);
    }
    return;
  }
  // Found only if the path gives the same representations and sub-elements as when it was
  // highlighted. A path that HighlightPath could not light has no entry, and nothing is done.
  auto found = _highlightIndex.find(KeyOf(path));
  if (found == _highlightIndex.end()) return;
  // The iterator is copied out before it is popped, as popping destroys the stored one. The oldest
  // of several equal highlights goes first.
  auto entry = found->second.front();
  found->second.pop_front();
  if (found->second.empty()) _highlightIndex.erase(found);
  RemoveBag(entry->bag.Get());
  _highlights.erase(entry);
}

// Mirrors the conditions under which HighlightPath adds a bag: a 3D viewer with a main viewpoint.
void PELMWebSelectionFeedback::RemoveBag(KOR3DBagRep* bag) {
  KORVizViewer* viewer = _selector.GetViewer();
  if (bag == nullptr || viewer == nullptr || !viewer->IsAKindOf(KORViz3DViewer::ClassName())) return;
  if (KOR3DViewpoint* viewpoint = viewer->GetMain3DViewpoint()) viewpoint->RemoveRep(bag);
}

void PELMWebSelectionFeedback::UnselectObject(KORPathElement* path) {
  if (path == nullptr) return;
  path->InitToLeafElement();
  KORBaseUnknown* leaf = path->NextFatherElement();
  KORPtr<KORIWebSelected> selected = KORQuery<KORIWebSelected>(leaf);
  if (!selected) return;
  // Called even if Select refused earlier and left no entry; the entry looked up next matters only
  // for the subscriptions.
  selected->Unselect();
  auto found = _selectedIndex.find(leaf->GetImpl());
  if (found == _selectedIndex.end()) return;
  // When several selected paths end at this object, each removal ends the subscriptions of one
  // entry, the oldest, and leaves the others working.
  auto entry = found->second.front();
  found->second.pop_front();
  if (found->second.empty()) _selectedIndex.erase(found);
  EndSubscriptions(*entry);
  _selected.erase(entry);
}

void PELMWebSelectionFeedback::EndSubscriptions(Selected& selected) {
  // Each id is set to 0 as it is handed over, so a second pass over the same entry removes nothing
  // twice.
  for (KORCallback& id : selected.callbacks)
    if (id) _selector.RemoveAnalyseNotificationCB(std::exchange(id, 0));
}

// --- Pre-highlight --------------------------------------------------------

void PELMWebSelectionFeedback::MoveOver() {
  KORVizViewer* viewer = _selector.GetViewer();
  if (viewer == nullptr) return;
  KORPickPath& pick = viewer->GetCurrentPath();
  KORPathElement* built = nullptr;
  _selector.BuildPathElement(&pick, built);
  KORPtr<KORPathElement> selection = KORPtr<KORPathElement>::Adopt(built);
  KORPtr<KORRepPath> path = KORPtr<KORRepPath>::Adopt(new KORRepPath());
  PELMWebSelector::BuildRepPath(selection.Get(), *path);
  selection.Reset();

  // The pointer is still over the same thing, or over nothing that can be selected: nothing is
  // drawn, and the pre-highlight already there stays.
  KORRep* leaf = AreRepPathsEqual(path.Get(), _preHighlightPath.Get()) ? nullptr : LeafOf(*path);
  if (leaf != nullptr) {
    // The highlight mode is on just for the furtive drawing and then put back, so that a later
    // redraw does not show the leaf as selected.
    const int remembered = leaf->IsHighlighted();
    leaf->SetHighlightMode(1, 0);
    path->SetFurtive(1);
    viewer->DrawFurtive(*path);
    leaf->SetHighlightMode(remembered, 0);
    // The previous pre-highlight is erased while _preHighlightPath still describes it; the new
    // path is copied over it only afterwards.
    if (_preHighlightedRep) {
      _preHighlightedRep->SetHighlightMode(_savedHighlight ? 0 : 1, 0);
      _preHighlightPath->SetFurtive(1);
      viewer->EraseFurtive(*_preHighlightPath);
      _preHighlightedRep->SetHighlightMode(_savedHighlight ? 1 : 0, 0);
    }
    _savedHighlight = remembered != 0;
    _preHighlightedRep = KORPtr<KORRep>::Share(leaf);
    *_preHighlightPath = *path;
  }
  // Shown without touching _statusText, which keeps the selection's text for EndPreactivate to
  // bring back.
  KORUnicodeString text;
  GetStatusMessageForPreHighlight(pick, text);
  ShowStatus(text);
}

void PELMWebSelectionFeedback::EndPreactivate() {
  ShowStatus(_statusText);
  if (KORVizViewer* viewer = _selector.GetViewer()) ErasePreHighlight(*viewer);
  _preHighlightedRep.Reset();
  // Emptied so that the next MoveOver over the same representation differs from it and draws
  // again.
  _preHighlightPath->Empty();
}

// Leaves the remembered representation and path in place: the callers drop them afterwards.
void PELMWebSelectionFeedback::ErasePreHighlight(KORVizViewer& viewer) {
  if (!_preHighlightedRep) return;
  const int remembered = _preHighlightedRep->IsHighlighted();
  _preHighlightedRep->SetHighlightMode(1, 0);
  _preHighlightPath->SetFurtive(1);
  viewer.EraseFurtive(*_preHighlightPath);
  _preHighlightedRep->SetHighlightMode(remembered, 0);
}

// --- Manipulation ---------------------------------------------------------

void PELMWebSelectionFeedback::Manipulate(KORCommand* manipulator, KORNotification* notification) {
  if (notification == nullptr) return;
  KORVizViewer* viewer = _selector.GetViewer();
  if (notification->IsAKindOf(KORManipulator::GetKORManipulate())) {
    if (!_manipulationPath) return;
    // Held: the object may end the manipulation meanwhile.
    KORPtr<KORRepPath> path = _manipulationPath;
    KORPtr<KORIWebSelected> selected = KORQuery<KORIWebSelected>(ModelOf(LeafOf(*path)));
    if (!selected || viewer == nullptr) return;
    // Erased before the object changes and drawn again after, so that the erasure meets what was
    // last drawn.
    viewer->EraseFurtive(*path);
    selected->Manipulate(manipulator, notification, viewer);
    viewer->DrawFurtive(*path);
  } else if (notification->IsAKindOf(KORManipulator::GetKORBeginManipulate())) {
    auto* vue = dynamic_cast<KORVueNotification*>(notification);
    auto* event = vue ? dynamic_cast<KORViewerEvent*>(vue->GetDataNotification()) : nullptr;
    if (event == nullptr || event->GetPickPath() == nullptr) return;
    if (_selector.GetManipulator() == nullptr || viewer == nullptr) return;
    // A second begin replaces (and releases) the path of the first.
    KORPtr<KORRepPath> path = KORPtr<KORRepPath>::Adopt(new KORRepPath());
    path->SetViewpoint(event->GetPickPath()->GetViewpoint());
    KORPickPath& current = viewer->GetCurrentPath();
    current.InitToTopRep();
    bool met = false;
    // Takes everything from the top down to the first representation whose model answers
    // KORIWebSelected, then only those that answer. With R1 to R4, where R2 and R4 answer, the
    // path is R1, R2, R4. If one answers at all, the path's leaf does too, and that leaf is the
    // object the drag steps manipulate.
    while (KORRep* rep = current.NextChildRep()) {
      const bool answers = static_cast<bool>(KORQuery<KORIWebSelected>(ModelOf(rep)));
      if (!met || answers) path->AddRep(rep);
      met = met || answers;
    }
    path->SetFurtive(1);
    // The drawing of a first begin goes with its path.
    if (_manipulationPath) viewer->EraseFurtive(*_manipulationPath);
    _manipulationPath = path;
    viewer->DrawFurtive(*path);
  } else if (notification->IsAKindOf(KORManipulator::GetKOREndManipulate())) {
    if (_manipulationPath) {
      // The viewer keeps furtive drawings over its redraws: the drag's goes.
      if (viewer) viewer->EraseFurtive(*_manipulationPath);
      // The path is dropped even when there is no viewer, so that a late step of this drag finds
      // none.
      _manipulationPath->SetFurtive(0);
      _manipulationPath.Reset();
    }
    if (viewer) viewer->Redraw();
  }
}

// --- Status texts ---------------------------------------------------------

void PELMWebSelectionFeedback::GetStatusMessage(KORPathElement* path, KORUnicodeString& text) {
  if (path == nullptr) return;
  text = KORUnicodeString();
  path->InitToLeafElement();
  if (KORBaseUnknown* leaf = path->NextFatherElement()) AppendReferenceName(leaf, text);
  while (KORBaseUnknown* object = path->NextFatherElement()) AppendDisplayName(object, text);
}

// Builds the same form of text from the models of the picked representations. Representations
// without a named model are skipped.
void PELMWebSelectionFeedback::GetStatusMessageForPreHighlight(KORPickPath& pick, KORUnicodeString& text) {
  text = KORUnicodeString();
  pick.InitToLeafRep();
  if (KORRep* leaf = pick.NextFatherRep()) AppendReferenceName(ModelOf(leaf), text);
  while (KORRep* rep = pick.NextFatherRep()) AppendDisplayName(ModelOf(rep), text);
}

// --- Lifetime -------------------------------------------------------------

std::vector<KOR3DBagRep*> PELMWebSelectionFeedback::GetHighlightBags() const {
  // The bags are borrowed, in the order they were highlighted; each is kept alive here by its
  // entry until that highlight is removed.
  std::vector<KOR3DBagRep*> bags;
  for (const HighlightEntry& h : _highlights) bags.push_back(h.bag.Get());
  return bags;
}

// Erases and unsubscribes while the paths, bags and manipulators are still held, and empties the
// records afterwards. A second call finds them empty and does nothing more, so it may run before
// the destructor calls it again.
void PELMWebSelectionFeedback::TearDown() {
  // Furtive drawings stay in the viewer until erased.
  if (KORVizViewer* viewer = _selector.GetViewer()) {
    ErasePreHighlight(*viewer);
    if (_manipulationPath) viewer->EraseFurtive(*_manipulationPath);
  }
  _shown.clear();
  _shownPaths.clear();
  for (HighlightEntry& h : _highlights) RemoveBag(h.bag.Get());
  _highlights.clear();
  _highlightIndex.clear();
  for (Selected& s : _selected) EndSubscriptions(s);
  _selected.clear();
  _selectedIndex.clear();
  _preHighlightedRep.Reset();
  _preHighlightPath->Empty();
  _manipulationPath.Reset();
}
