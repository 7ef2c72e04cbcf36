// PELMWebCSO: the current set of selected objects of a viewer, an ordered
// collection of selection paths (root to selected object) without two equal
// paths (equal: the same implementation objects in the same order). It is
// its own callback manager: every change that really alters the set is
// announced once, after the change, through ADD_ELEMENT or REMOVE_ELEMENT
// with a PELMWebCSONotification listing the paths concerned, the set as the
// publisher. Listeners run inside the call that changed the set and may
// change it again.
//
// Looking a path up costs one hash of its objects (then a full comparison),
// so adding, finding and removing are constant time per path, and emptying
// is linear. The set holds one reference per selected path.
//
// A selected path may still grow (KORPathElement::AddChildElement): the set
// then finds it by what it holds now, as itself and as any path equal to it,
// and Remove takes it out. The set looks its paths up again at its next call
// after a path it holds has grown. A path grown into one equal to another
// selected path stays beside it (both are listed) until one is removed;
// Add of a path equal to them adds nothing, Remove of such a path takes out
// the one given when it is selected, else the earlier. Not
// thread-safe: the viewer's user-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KORCallbackManager.h"
#include "KORListPtrKORPathElement.h"
#include "KORTypes.h"
#include "PELMWebCSOIndex.h"

class KORPathElement;

class PELMWEB_EXPORT PELMWebCSO : public KORCallbackManager {
 public:
  // The event names "PELMWebCSOADD_ELEMENTEvt" and
  // "PELMWebCSOREMOVE_ELEMENTEvt", each registered as a notification class
  // on the first call; the same pointer every time.
  static const char* ADD_ELEMENT();
  static const char* REMOVE_ELEMENT();

  PELMWebCSO();
  PELMWebCSO(const PELMWebCSO&) = delete;
  PELMWebCSO& operator=(const PELMWebCSO&) = delete;
  // Empties the set (listeners hear one removal), then goes.
  ~PELMWebCSO();

  // The set's callback manager: the set itself.
  KORCallbackManager* GetCallbackManager() { return this; }

  // Adds the paths of `paths` not yet in the set (null entries, and a path
  // equal to one already there or earlier in the list, are skipped), taking
  // one reference on each; one ADD_ELEMENT event lists them in order when at
  // least one was added. E_FAIL for a null list, else S_OK.
  HRESULT Add(KORListPtrKORPathElement* paths);
  // The same for one path; always S_OK.
  HRESULT Add(KORPathElement* path);
  // Takes out the stored paths equal to those of `paths`; one REMOVE_ELEMENT
  // event lists the given paths when at least one was found. The stored
  // paths are released only after the event. E_FAIL for a null list, else
  // S_OK.
  HRESULT Remove(KORListPtrKORPathElement* paths);
  // The same for one path; always S_OK.
  HRESULT Remove(KORPathElement* path);
  // Removes every path at once: one REMOVE_ELEMENT event lists the stored
  // paths in set order (nothing is sent for an empty set). S_OK.
  HRESULT Empty();

  // A new list (the caller deletes it) of the selected paths in order; the
  // paths are borrowed (no reference for the caller).
  KORListPtrKORPathElement* GetCurrentSelection() const;
  // Non-zero when a path equal to `path` is in the set; 0 for null.
  int IsInSelection(KORPathElement* path) const;
  // The number of selected paths.
  int Size() const { return _liveCount; }

 private:
  static std::size_t HashOf(const KORPathElement* path);
  // Indexes again the paths that grew since they were indexed, when any
  // held path grew since the last look.
  void Reindex() const;
  // The index position of the stored path equal to `path` (whose hash is
  // `hash`; the position of `path` itself when there are several), or
  // PELMWebCSOIndex::npos.
  std::size_t Locate(KORPathElement* path, std::size_t hash) const;
  // Stores `path` unless it is null or an equal one is there; true when
  // stored (with one reference).
  bool Insert(KORPathElement* path);
  // Empty's removal event listing the paths of `taken` (slots the set no
  // longer holds, with its references), then their release.
  void TellRemovalAndRelease(const std::vector<KORPathElement*>& taken);
  void Dispatch(const char* event, const KORListPtrKORPathElement* added, const KORListPtrKORPathElement* removed);
  // Drops the empty slots once they are as many as the live ones, and
  // renumbers the index.
  void Compact();

  // The selected paths in order; a removed path leaves a null slot until the
  // next compaction. One reference per non-null slot.
  std::vector<KORPathElement*> _selectedElements;
  // Per slot: the path's hash and change count when it was indexed.
  struct Stamp {
    std::size_t hash;
    std::uint64_t changes;
  };
  // Path -> slot, with the stamps; they follow the paths that grow, even
  // inside const calls.
  mutable std::vector<Stamp> _stamps;
  mutable PELMWebCSOIndex _index;
  mutable std::uint64_t _seenHeldChanges = 0;
  int _liveCount = 0;
  // Kept by Empty for the next selection, so that emptying a large one
  // frees no large block (and the slots fill again without growing): the
  // slot array emptied last.
  std::vector<KORPathElement*> _spareElements;
};
