/*
 * Keeps an ordered list of objects, each with a reference held, and a cursor that walks it both
 * ways. A search by type or interface name cuts the list after the last object that answers.
 * Elements added while a path is held also raise one counter shared by all paths.
 */
#include "KORPathElement.h"

#include <atomic>

#include "KORComponentRegistry.h"

KOR_IMPLEMENT_CLASS(KORPathElement, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")

namespace {

std::atomic<std::uint64_t> heldPathChanges{0};

bool AnswersName(KORBaseUnknown* object, const char* name) {
  if (object->IsAKindOf(name)) return true;
  KORMetaClass* itfMeta = KORMetaClass::FindMetaObject(name);
  if (itfMeta == nullptr) return false;
  // An interface made by a registered adapter answers without asking: the
  // adapter would come back as a pointer of a type unknown here, which could
  // not be released.
  if (!KORComponentRegistry::Instance().CreatorsFor(object->GetMetaObject(), itfMeta->GetClassId()).empty())
    return true;
  // Otherwise only the object itself can answer, and the interface shares its
  // reference count.
  void* itf = nullptr;
  if (FAILED(object->QueryInterface(itfMeta->GetClassId(), &itf)) || itf == nullptr) return false;
  object->Release();
  return true;
}

}  // namespace

KORPathElement::~KORPathElement() {
  std::vector<KORBaseUnknown*> objects;
  // Emptied before the releases, so that code run by a Release finds no pointer here to an object
  // already let go.
  objects.swap(_objects);
  for (KORBaseUnknown* object : objects) object->Release();
}

void KORPathElement::AddChildElement(KORBaseUnknown* object) {
  if (object == nullptr) return;
  object->AddRef();
  _objects.push_back(object);
  ++_changes;
  if (_holds > 0) heldPathChanges.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t KORPathElement::HeldPathChanges() { return heldPathChanges.load(std::memory_order_relaxed); }

KORBaseUnknown* KORPathElement::GetElement(int position) const {
  return (position >= 1 && position <= GetSize()) ? _objects[static_cast<std::size_t>(position - 1)] : nullptr;
}

KORBaseUnknown* KORPathElement::NextChildElement() {
  if (_cursor < 0) _cursor = 0;
  return _cursor < GetSize() ? _objects[static_cast<std::size_t>(_cursor++)] : nullptr;
}

// The cursor stands between elements: going down returns and then steps, going up steps and then
// returns. After three calls down a path of three it is 3, and the first call up gives the third
// element again.
KORBaseUnknown* KORPathElement::NextFatherElement() {
  if (_cursor > GetSize()) _cursor = GetSize();
  return _cursor > 0 ? _objects[static_cast<std::size_t>(--_cursor)] : nullptr;
}

KORPathElement* KORPathElement::GetSubPath(const char* name) const {
  if (name == nullptr) return nullptr;
  // Searched from the end, so the longest prefix wins: in A, B, C where only A and B answer, the
  // result is A, B.
  for (int end = GetSize(); end >= 1; --end) {
    if (!AnswersName(_objects[static_cast<std::size_t>(end - 1)], name)) continue;
    auto* sub = new KORPathElement();
    for (int i = 0; i < end; ++i) sub->AddChildElement(_objects[static_cast<std::size_t>(i)]);
    return sub;
  }
  return nullptr;
}

bool KORPathElement::operator==(const KORPathElement& other) const {
  if (GetSize() != other.GetSize()) return false;
  // Order counts, and objects are matched by what GetImpl gives, not by the stored pointers.
  for (std::size_t i = 0; i < _objects.size(); ++i)
    if (_objects[i]->GetImpl() != other._objects[i]->GetImpl()) return false;
  return true;
}
