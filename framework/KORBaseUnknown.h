// KORBaseUnknown: root of every framework component and interface.
//
// An object is reference counted: it is made with one reference, for its
// maker; AddRef adds one and Release takes one away, destroying the object at
// zero. The destructor is not public: `delete` on a component does not
// compile. Interfaces derive virtually from this class, so that one object may
// answer several interfaces directly and still have one reference count.
//
// QueryInterface first answers KORBaseUnknown itself, then looks in the
// registry (KORFillDictionary) for the interface among the classes this object
// is a kind of and among the extensions of those classes. The interface comes
// back with one reference, for the caller.
//
// Reference counts are atomic; everything else an object holds is not made
// thread-safe here.
#pragma once

#include <atomic>
#include <memory>

#include "KORIID.h"
#include "KORMetaClass.h"
#include "KORTypes.h"

// Declares the class-wide plumbing of a framework class: ClassName, ClassId,
// MetaObject and the GetMetaObject override. Pair with KOR_IMPLEMENT_CLASS in
// the source file.
#define KOR_DECLARE_CLASS(Cls)                  \
 public:                                        \
  static const char* ClassName();               \
  static const KORIID& ClassId();               \
  static KORMetaClass* MetaObject();            \
  KORMetaClass* GetMetaObject() const override; \
                                                \
 private:

// Defines what KOR_DECLARE_CLASS declares. `Kind` is an ENUMTypeOfClass,
// `Base` the C++ base class whose meta class is the base (KORBaseUnknown at
// the root), `Extended` the name of the extended class ("KORNull" for a class
// of its own).
#define KOR_IMPLEMENT_CLASS(Cls, Kind, Base, Extended)                                                                \
  const char* Cls::ClassName() { return #Cls; }                                                                       \
  KORMetaClass* Cls::MetaObject() {                                                                                   \
    static KORMetaClass* const meta =                                                                                 \
        KORMetaClass::fct_RetrieveMetaObject(#Cls, Kind, Base::MetaObject(), Extended, "PELMWebViewer", sizeof(Cls)); \
    return meta;                                                                                                      \
  }                                                                                                                   \
  const KORIID& Cls::ClassId() { return MetaObject()->GetClassId(); }                                                 \
  KORMetaClass* Cls::GetMetaObject() const { return MetaObject(); }

struct KORBaseUnknownSideTable;

class KOR_EXPORT KORBaseUnknown {
 public:
  KORBaseUnknown();
  KORBaseUnknown(const KORBaseUnknown&) = delete;
  KORBaseUnknown& operator=(const KORBaseUnknown&) = delete;

  // Gives the interface `iid` through `out` with one reference: a result of 0
  // or more with a non-null pointer. Otherwise E_NOINTERFACE and null. What
  // `out` receives is a pointer to the interface's own type (an `Itf*`
  // stored as void*), so cast it back to exactly that type.
  virtual HRESULT QueryInterface(const KORIID& iid, void** out);
  virtual ULONG AddRef();
  virtual ULONG Release();

  // Automation dispatch: not supported on this platform (E_NOTIMPL).
  virtual HRESULT GetTypeInfoCount(unsigned int* count);
  virtual HRESULT GetTypeInfo(unsigned int index, unsigned long locale, void** info);
  virtual HRESULT GetIDsOfNames(const KORIID& riid, char16_t** names, unsigned int count, unsigned long locale,
                                long* ids);
  virtual HRESULT Invoke(long id, const KORIID& riid, unsigned long locale, unsigned short flags, void* params,
                         void* result, void* excepInfo, unsigned int* argErr);

  // QueryInterface by interface name.
  virtual HRESULT QueryInterface(const char* interfaceName, void** out);

 protected:
  virtual ~KORBaseUnknown();

 public:
  virtual KORMetaClass* GetMetaObject() const;
  // The class name of the implementation object.
  virtual const char* IsA() const;
  // Non-zero when the implementation object is of that class or derives from it.
  virtual int IsAKindOf(const char* className) const;
  virtual int IsAKindOf(const KORMetaClass* meta) const;
  // The implementation object behind this pointer: the object itself for a
  // plain object, the presented object for an adapter, the extended object
  // for an extension. Not reference counted.
  virtual KORBaseUnknown* GetImpl(int reserved = 0) const;
  virtual void SetImpl(KORBaseUnknown* impl);
  virtual int IsNull() const;
  virtual int IsEqual(const KORBaseUnknown* other) const;
  virtual HRESULT ChangeComponentState(int from, int to, int flag);

  static const char* ClassName();
  static const KORIID& ClassId();
  static KORMetaClass* MetaObject();

  // --- Platform plumbing used by adapters and extensions ------------------

  // The extension object of class `meta` attached to this object, or null.
  KORBaseUnknown* FindExtension(const KORMetaClass* meta) const;
  // Attaches `extension` (which this object then owns and destroys with
  // itself). REQUIRES: no extension of that class is attached yet.
  void AttachExtension(const KORMetaClass* meta, KORBaseUnknown* extension);
  // The linked adapter for `itfMeta` presenting this object (as a pointer to
  // the interface type), or null. The object does not hold a reference on it.
  void* FindLinkedAdapter(const KORMetaClass* itfMeta) const;
  void SetLinkedAdapter(const KORMetaClass* itfMeta, void* adapter);
  void ClearLinkedAdapter(const KORMetaClass* itfMeta, const void* adapter);

  // The current reference count (for tests and diagnostics).
  ULONG RefCount() const { return _refCount.load(std::memory_order_relaxed); }

 protected:
  // Looks the interface up in the registry for this object's class chain;
  // what the default QueryInterface does after answering KORBaseUnknown.
  HRESULT QueryRegisteredInterface(const KORIID& iid, void** out);

 private:
  std::atomic<ULONG> _refCount{1};
  std::unique_ptr<KORBaseUnknownSideTable> _side;  // extensions and linked adapters, made on demand
};

// One step of KORQueryDirect: gives `self` as an `Itf*` with one reference
// when `iid` is Itf's identifier.
template <class Itf, class Self>
bool KORQueryDirectOne(Self* self, const KORIID& iid, void** out) {
  if (iid != Itf::ClassId()) return false;
  Itf* itf = self;
  itf->AddRef();
  *out = itf;
  return true;
}

// Answers the interfaces that `Self` derives from directly, then falls back to
// the registry. For use in a QueryInterface override (the using-declaration
// keeps the query by name visible on the class):
//   using KORBaseUnknown::QueryInterface;
//   HRESULT QueryInterface(const KORIID& iid, void** out) override {
//     return KORQueryDirect<KORIWebName, KORIWebPSNode>(this, iid, out);
//   }
template <class... Itfs, class Self>
HRESULT KORQueryDirect(Self* self, const KORIID& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  if ((KORQueryDirectOne<Itfs>(self, iid, out) || ...)) return S_OK;
  return self->KORBaseUnknown::QueryInterface(iid, out);
}
