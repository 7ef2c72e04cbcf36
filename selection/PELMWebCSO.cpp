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
  _index.clear();
  for (KORPathElement* path : left)
    if (path) path->Release();
}

bool PELMWebCSO::KeyEqual::operator()(const Key& a, const Key& b) const {
  return a.path == b.path || (a.hash == b.hash && *a.path == *b.path);
}

std::size_t PELMWebCSO::HashOf(const KORPathElement* path) {
  std::size_t h = static_cast<std::size_t>(path->GetSize());
  for (int i = 1; i <= path->GetSize(); ++i) {
    const auto p = reinterpret_cast<std::uintptr_t>(path->GetElement(i)->GetImpl());
    h ^= std::hash<std::uintptr_t>{}(p) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  }
  return h;
}

long PELMWebCSO::Find(KORPathElement* path, std::size_t hash) const {
  auto it = _index.find(Key{path, hash});
  return it == _index.end() ? -1 : static_cast<long>(it->second);
}

bool PELMWebCSO::Insert(KORPathElement* path) {
  if (path == nullptr) return false;
  // emplace finds an equal path already there (this also drops the second
  // of two equal paths of the same list).
  auto [it, inserted] = _index.emplace(Key{path, HashOf(path)}, _selectedElements.size());
  if (!inserted) return false;
  path->AddRef();
  _selectedElements.push_back(path);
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
    auto it = _index.find(Key{path, HashOf(path)});
    if (it == _index.end()) continue;
    const std::size_t slot = it->second;
    _index.erase(it);
    takenOut.push_back(KORPtr<KORPathElement>::Adopt(std::exchange(_selectedElements[slot], nullptr)));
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
  _index.clear();
  _liveCount = 0;
  // A listener that empties the set again while hearing the removal gets a
  // list of its own.
  KORListPtrKORPathElement local;
  const bool outer = !_emptying;
  KORListPtrKORPathElement& removed = outer ? _removedScratch : local;
  _emptying = true;
  struct Done {
    bool outer;
    bool& emptying;
    KORListPtrKORPathElement& removed;
    ~Done() {
      removed.RemoveAll();
      if (outer) emptying = false;
    }
  } done{outer, _emptying, removed};
  removed.RemoveAll();
  removed.Reserve(taken.size());
  for (KORPathElement* path : taken)
    if (path) removed.Append(path);
  Dispatch(REMOVE_ELEMENT(), nullptr, &removed);
  for (KORPathElement* path : taken)
    if (path) path->Release();
  taken.clear();
  if (taken.capacity() > _spareElements.capacity()) _spareElements.swap(taken);
  return S_OK;
}

KORListPtrKORPathElement* PELMWebCSO::GetCurrentSelection() const {
  auto* list = new KORListPtrKORPathElement();
  for (KORPathElement* path : _selectedElements)
    if (path) list->Append(path);
  return list;
}

int PELMWebCSO::IsInSelection(KORPathElement* path) const {
  if (path == nullptr) return 0;
  return Find(path, HashOf(path)) >= 0 ? 1 : 0;
}

void PELMWebCSO::Compact() {
  const std::size_t empty = _selectedElements.size() - static_cast<std::size_t>(_liveCount);
  if (empty == 0 || empty < static_cast<std::size_t>(_liveCount)) return;
  // Slots move down; the index keeps its keys and learns the new slots.
  std::vector<std::size_t> newSlot(_selectedElements.size(), 0);
  std::size_t to = 0;
  for (std::size_t from = 0; from < _selectedElements.size(); ++from) {
    if (_selectedElements[from] == nullptr) continue;
    newSlot[from] = to;
    _selectedElements[to++] = _selectedElements[from];
  }
  _selectedElements.resize(to);
  for (auto& entry : _index) entry.second = newSlot[entry.second];
}

void PELMWebCSO::Dispatch(const char* event, const KORListPtrKORPathElement* added,
                          const KORListPtrKORPathElement* removed) {
  // Nobody to tell: no notification to make.
  if (CountCallbacks(event) == 0) return;
  KORPtr<PELMWebCSONotification> notification =
      KORPtr<PELMWebCSONotification>::Adopt(new PELMWebCSONotification(added, removed));
  DispatchCallbacks(event, notification.Get(), this);
}
