#include "PELMWebCSO.h"

#include <functional>
#include <utility>

#include "KORPathElement.h"
#include "KORPtr.h"
#include "PELMWebCSONotification.h"
#include "PELMWebViewerEvents.h"

const char* PELMWebCSO::ADD_ELEMENT() {
  static const char* const name = PELMWebRegisterEventName("PELMWebCSOADD_ELEMENTEvt");
  return name;
}

const char* PELMWebCSO::REMOVE_ELEMENT() {
  static const char* const name = PELMWebRegisterEventName("PELMWebCSOREMOVE_ELEMENTEvt");
  return name;
}

PELMWebCSO::PELMWebCSO() = default;

PELMWebCSO::~PELMWebCSO() {
  Empty();
  // Listeners may have added paths again while hearing the removal.
  std::vector<KORPathElement*> left;
  left.swap(_selectedElements);
  _index.Clear();
  _stamps.clear();
  for (KORPathElement* path : left)
    if (path) {
      path->Unhold();
      path->Release();
    }
}

// Hashes the implementation addresses in order, starting from the length, so equal paths get equal
// hashes. The index stores the hash, so a path must not change while it is selected.
std::size_t PELMWebCSO::HashOf(const KORPathElement* path) {
  std::size_t h = static_cast<std::size_t>(path->GetSize());
  for (int i = 1; i <= path->GetSize(); ++i) {
    const auto p = reinterpret_cast<std::uintptr_t>(path->GetElement(i)->GetImpl());
    h ^= std::hash<std::uintptr_t>{}(p) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  }
  return h;
}

void PELMWebCSO::Reindex() const {
  const std::uint64_t changes = KORPathElement::HeldPathChanges();
  if (changes == _seenHeldChanges) return;
  _seenHeldChanges = changes;
  for (std::size_t slot = 0; slot < _selectedElements.size(); ++slot) {
    KORPathElement* path = _selectedElements[slot];
    if (path == nullptr || path->GetChangeCount() == _stamps[slot].changes) continue;
    // The entry of this very path sits under its old hash.
    const std::size_t at = _index.Find(_stamps[slot].hash, [slot](std::size_t, std::uint32_t s) { return s == slot; });
    if (at != PELMWebCSOIndex::npos) _index.Erase(at);
    _stamps[slot] = Stamp{HashOf(path), path->GetChangeCount()};
    _index.Insert(_stamps[slot].hash, static_cast<std::uint32_t>(slot));
  }
}

std::size_t PELMWebCSO::Locate(KORPathElement* path, std::size_t hash) const {
  if (path == nullptr) return PELMWebCSOIndex::npos;
  Reindex();
  // Several only when a selected path grew into an equal one: the given
  // path itself, else the earlier.
  std::size_t best = PELMWebCSOIndex::npos;
  std::uint32_t bestSlot = 0;
  const std::size_t self = _index.Find(hash, [&](std::size_t at, std::uint32_t slot) {
    KORPathElement* stored = _selectedElements[slot];
    if (stored == path) return true;
    if (*stored == *path && (best == PELMWebCSOIndex::npos || slot < bestSlot)) best = at, bestSlot = slot;
    return false;
  });
  return self != PELMWebCSOIndex::npos ? self : best;
}

bool PELMWebCSO::Insert(KORPathElement* path) {
  // An equal path already there (also the first of two equal paths of the
  // same list) keeps its place.
  if (path == nullptr) return false;
  const Stamp stamp{HashOf(path), path->GetChangeCount()};
  if (Locate(path, stamp.hash) != PELMWebCSOIndex::npos) return false;
  _index.Insert(stamp.hash, static_cast<std::uint32_t>(_selectedElements.size()));
  path->AddRef();
  path->Hold();
  _selectedElements.push_back(path);
  _stamps.push_back(stamp);
  ++_liveCount;
  return true;
}

HRESULT PELMWebCSO::Add(KORListPtrKORPathElement* paths) {
  if (paths == nullptr) return E_FAIL;
  KORListPtrKORPathElement added;
  for (int i = 1; i <= paths->Size(); ++i)
    if (Insert((*paths)[i])) added.Append((*paths)[i]);
  if (added.Size() > 0) Dispatch(ADD_ELEMENT(), &added, nullptr);
  return S_OK;
}

HRESULT PELMWebCSO::Add(KORPathElement* path) {
  if (!Insert(path)) return S_OK;
  if (CountCallbacks(ADD_ELEMENT()) == 0) return S_OK;
  KORListPtrKORPathElement one;
  one.Append(path);
  Dispatch(ADD_ELEMENT(), &one, nullptr);
  return S_OK;
}

HRESULT PELMWebCSO::Remove(KORListPtrKORPathElement* paths) {
  if (paths == nullptr) return E_FAIL;
  KORListPtrKORPathElement removed;
  // The stored paths taken out, released after the event.
  std::vector<KORPtr<KORPathElement>> takenOut;
  for (int i = 1; i <= paths->Size(); ++i) {
    KORPathElement* path = (*paths)[i];
    if (path == nullptr) continue;
    const std::size_t at = Locate(path, HashOf(path));
    if (at == PELMWebCSOIndex::npos) continue;
    const std::size_t slot = _index.SlotAt(at);
    _index.Erase(at);
    KORPathElement* stored = std::exchange(_selectedElements[slot], nullptr);
    stored->Unhold();
    takenOut.push_back(KORPtr<KORPathElement>::Adopt(stored));
    --_liveCount;
    removed.Append(path);
  }
  if (removed.Size() == 0) return S_OK;
  Compact();
  Dispatch(REMOVE_ELEMENT(), nullptr, &removed);
  return S_OK;
}

HRESULT PELMWebCSO::Remove(KORPathElement* path) {
  KORListPtrKORPathElement one;
  one.Append(path);
  Remove(&one);
  return S_OK;
}

HRESULT PELMWebCSO::Empty() {
  if (_liveCount == 0) return S_OK;
  // Everything goes: no look-up is needed. The stored paths are taken out
  // with the set's references, which are given back after the event.
  std::vector<KORPathElement*> taken;
  taken.swap(_selectedElements);
  _selectedElements.swap(_spareElements);
  _index.Clear();
  _stamps.clear();
  _liveCount = 0;
  if (CountCallbacks(REMOVE_ELEMENT()) == 0) {
    // Nobody to tell: the references go back at once, in one pass.
    for (KORPathElement* path : taken)
      if (path) {
        path->Unhold();
        path->Release();
      }
  } else {
    TellRemovalAndRelease(taken);
  }
  taken.clear();
  if (taken.capacity() > _spareElements.capacity()) _spareElements.swap(taken);
  return S_OK;
}

void PELMWebCSO::TellRemovalAndRelease(const std::vector<KORPathElement*>& taken) {
  // The list moves into the notification, with a reference on each path
  // taken for it in the same pass; a listener that empties the set again
  // while hearing it makes another.
  KORListPtrKORPathElement removed;
  removed.Reserve(taken.size());
  for (KORPathElement* path : taken)
    if (path) {
      path->Unhold();
      path->AddRef();
      removed.Append(path);
    }
  {
    KORPtr<PELMWebCSONotification> notification =
        KORPtr<PELMWebCSONotification>::Adopt(PELMWebCSONotification::AdoptingRemoval(std::move(removed)));
    DispatchCallbacks(REMOVE_ELEMENT(), notification.Get(), this);
  }
  for (KORPathElement* path : taken)
    if (path) path->Release();
}

KORListPtrKORPathElement* PELMWebCSO::GetCurrentSelection() const {
  auto* list = new KORListPtrKORPathElement();
  for (KORPathElement* path : _selectedElements)
    if (path) list->Append(path);
  return list;
}

int PELMWebCSO::IsInSelection(KORPathElement* path) const {
  return path != nullptr && Locate(path, HashOf(path)) != PELMWebCSOIndex::npos ? 1 : 0;
}

void PELMWebCSO::Compact() {
  const std::size_t empty = _selectedElements.size() - static_cast<std::size_t>(_liveCount);
  if (empty == 0 || empty < static_cast<std::size_t>(_liveCount)) return;
  // Slots move down; the index keeps its keys and learns the new slots.
  std::vector<std::uint32_t> newSlot(_selectedElements.size(), 0);
  std::uint32_t to = 0;
  for (std::size_t from = 0; from < _selectedElements.size(); ++from) {
    if (_selectedElements[from] == nullptr) continue;
    newSlot[from] = to;
    _stamps[to] = _stamps[from];
    _selectedElements[to++] = _selectedElements[from];
  }
  _selectedElements.resize(to);
  _stamps.resize(to);
  _index.Renumber(newSlot);
}

void PELMWebCSO::Dispatch(const char* event, const KORListPtrKORPathElement* added,
                          const KORListPtrKORPathElement* removed) {
  // Nobody to tell: no notification to make.
  if (CountCallbacks(event) == 0) return;
  KORPtr<PELMWebCSONotification> notification =
      KORPtr<PELMWebCSONotification>::Adopt(new PELMWebCSONotification(added, removed));
  DispatchCallbacks(event, notification.Get(), this);
}
