/*
 * Implements the reference-counted root object: interface queries, run-time type questions and a
 * side table for what is attached to it. A query for the root's own id is answered here; other ids
 * go to the registry, whose creation entries are tried in turn until one gives a pointer. The side
 * table is made on the first attachment, so an object with nothing attached has none. It owns its
 * extensions and deletes them with the object, while linked adapters are only remembered and must
 * be cleared by whoever set them.
 */
#include "KORBaseUnknown.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "KORComponentRegistry.h"

// Both lists are searched from the front and accept duplicates: a second entry for the same meta
// class is kept but not found while the first is there.
struct KORBaseUnknownSideTable {
  std::vector<std::pair<const KORMetaClass*, KORBaseUnknown*>> extensions;  // owned
  std::vector<std::pair<const KORMetaClass*, void*>> linked;                // not owned
};

KORBaseUnknown::KORBaseUnknown() = default;

KORBaseUnknown::~KORBaseUnknown() {
  if (!_side) return;
  // Extensions go in the reverse order of their attachment.
  auto extensions = std::move(_side->extensions);
  // The list was moved out first, so an extension's destructor that calls FindExtension on this
  // object finds nothing rather than a half-deleted neighbour.
  for (auto it = extensions.rbegin(); it != extensions.rend(); ++it) delete it->second;
}

HRESULT KORBaseUnknown::QueryInterface(const KORIID& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  // Only this branch takes a reference itself. A pointer from a creation entry is passed on as the
  // creator returned it, with no AddRef added here.
  if (iid == KORBaseUnknown::ClassId()) {
    AddRef();
    *out = this;
    return S_OK;
  }
  return QueryRegisteredInterface(iid, out);
}

HRESULT KORBaseUnknown::QueryRegisteredInterface(const KORIID& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  // The list is a copy made under the registry's lock, which is free again by now, so a creator
  // may itself query interfaces. A null from one creator is not an error; the next is tried.
  for (KORTieCreator creator : KORComponentRegistry::Instance().CreatorsFor(GetMetaObject(), iid)) {
    if (void* itf = creator(this)) {
      *out = itf;
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

ULONG KORBaseUnknown::AddRef() { return _refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

// The release half of the ordering publishes this thread's writes, and the acquire half lets the
// thread that reaches zero see them before it deletes. The result comes from a local, since the
// object may be gone by then.
ULONG KORBaseUnknown::Release() {
  const ULONG left = _refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT KORBaseUnknown::GetTypeInfoCount(unsigned int* count) {
  if (count) *count = 0;
  return E_NOTIMPL;
}
HRESULT KORBaseUnknown::GetTypeInfo(unsigned int, unsigned long, void** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}
HRESULT KORBaseUnknown::GetIDsOfNames(const KORIID&, char16_t**, unsigned int, unsigned long, long*) {
  return E_NOTIMPL;
}
HRESULT KORBaseUnknown::Invoke(long, const KORIID&, unsigned long, unsigned short, void*, void*, void*, unsigned int*) {
  return E_NOTIMPL;
}

HRESULT KORBaseUnknown::QueryInterface(const char* interfaceName, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  KORMetaClass* meta = KORMetaClass::FindMetaObject(interfaceName);
  if (meta == nullptr) return E_NOINTERFACE;
  return QueryInterface(meta->GetClassId(), out);
}

KORMetaClass* KORBaseUnknown::GetMetaObject() const { return MetaObject(); }
const char* KORBaseUnknown::IsA() const { return GetMetaObject()->GetClassName(); }
int KORBaseUnknown::IsAKindOf(const char* className) const { return GetMetaObject()->IsAKindOf(className); }
int KORBaseUnknown::IsAKindOf(const KORMetaClass* meta) const { return GetMetaObject()->IsAKindOf(meta); }
KORBaseUnknown* KORBaseUnknown::GetImpl(int) const { return const_cast<KORBaseUnknown*>(this); }
void KORBaseUnknown::SetImpl(KORBaseUnknown*) {}
int KORBaseUnknown::IsNull() const { return 0; }
// Compares what GetImpl gives on both sides. With the version above that is the object itself, so
// equality means identity.
int KORBaseUnknown::IsEqual(const KORBaseUnknown* other) const {
  return other != nullptr && other->GetImpl() == GetImpl();
}
HRESULT KORBaseUnknown::ChangeComponentState(int, int, int) { return S_OK; }

const char* KORBaseUnknown::ClassName() { return "KORBaseUnknown"; }
KORMetaClass* KORBaseUnknown::MetaObject() {
  static KORMetaClass* const meta = KORMetaClass::fct_RetrieveMetaObject(
      "KORBaseUnknown", KORTypeOfClassImplementation, nullptr, "KORNull", "KORSystem", sizeof(KORBaseUnknown));
  return meta;
}
const KORIID& KORBaseUnknown::ClassId() { return MetaObject()->GetClassId(); }

KORBaseUnknown* KORBaseUnknown::FindExtension(const KORMetaClass* meta) const {
  if (!_side) return nullptr;
  for (const auto& [m, ext] : _side->extensions)
    if (m == meta) return ext;
  return nullptr;
}

// Takes ownership: the destructor deletes the extension, so the caller must not.
void KORBaseUnknown::AttachExtension(const KORMetaClass* meta, KORBaseUnknown* extension) {
  if (!_side) _side = std::make_unique<KORBaseUnknownSideTable>();
  _side->extensions.emplace_back(meta, extension);
}

void* KORBaseUnknown::FindLinkedAdapter(const KORMetaClass* itfMeta) const {
  if (!_side) return nullptr;
  for (const auto& [m, adapter] : _side->linked)
    if (m == itfMeta) return adapter;
  return nullptr;
}

void KORBaseUnknown::SetLinkedAdapter(const KORMetaClass* itfMeta, void* adapter) {
  if (!_side) _side = std::make_unique<KORBaseUnknownSideTable>();
  _side->linked.emplace_back(itfMeta, adapter);
}

// Both the interface and the adapter must match. If adapter A was set and then B for the same
// interface, clearing A leaves B in place.
void KORBaseUnknown::ClearLinkedAdapter(const KORMetaClass* itfMeta, const void* adapter) {
  if (!_side) return;
  auto& l = _side->linked;
  l.erase(std::remove_if(l.begin(), l.end(), [&](const auto& e) { return e.first == itfMeta && e.second == adapter; }),
          l.end());
}
