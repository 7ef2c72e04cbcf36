// KORMetaClass: the run-time description of a framework class, and the
// process-wide registry of classes and of which class implements which
// interface.
//
// Meta classes are made once per process (on first use) and never freed. The
// registry is safe to use from several threads (libraries may be loaded from
// any thread); the objects it describes are not made thread-safe by it.
#pragma once

#include <atomic>
#include <cstddef>

#include "KORIID.h"
#include "KORTypes.h"

class KORBaseUnknown;

// Kinds of class.
enum ENUMTypeOfClass : int {
  KORTypeOfClassImplementation = 1,  // a class of its own
  KORTypeOfClassDataExtension = 2,   // an extension of another class's objects, with data of its own
  KORTypeOfClassCodeExtension = 3,   // an extension without data (factories, code extensions)
};

// An adapter creation entry: gives an interface pointer (the interface's own
// type, as void*) with one reference, presenting `object` (for an extension:
// the extended object, or null for an extension of a class rather than of an
// object, as factories are); null when it cannot.
using KORTieCreator = void* (*)(KORBaseUnknown* object);

// One entry of the chain that ListOfSupportedClass gives. A chain may be
// walked while another thread registers a class at its end.
class KOR_EXPORT KORSupportedClass {
 public:
  const char* GetClassName() const { return _className; }
  const KORSupportedClass* GetNext() const { return _next.load(std::memory_order_acquire); }

 private:
  friend class KORMetaClass;
  friend class KORComponentRegistry;
  const char* _className = nullptr;
  std::atomic<const KORSupportedClass*> _next{nullptr};
};

class KOR_EXPORT KORMetaClass {
 public:
  KORMetaClass(const KORMetaClass&) = delete;
  KORMetaClass& operator=(const KORMetaClass&) = delete;

  // The meta class of `className`, made on the first call and the same object
  // afterwards (later calls do not change it). `extendedClass` is "KORNull"
  // for a class of its own. `id` is the interface identifier for interfaces;
  // left zero, one is derived from the name.
  static KORMetaClass* fct_RetrieveMetaObject(const char* className, ENUMTypeOfClass kind, KORMetaClass* base,
                                              const char* extendedClass, const char* framework, std::size_t objectSize,
                                              const KORIID& id = KORIID{});
  // The meta class of that name when one was made; null otherwise.
  static KORMetaClass* FindMetaObject(const char* className);

  // The chain of registered classes that implement the interface of that name
  // (in registration order), or null. The chain lives as long as the process.
  static const KORSupportedClass* ListOfSupportedClass(const char* interfaceName);

  const char* GetClassName() const { return _name; }
  const KORIID& GetClassId() const { return _id; }
  ENUMTypeOfClass GetTypeOfClass() const { return _kind; }
  KORMetaClass* GetBaseMetaClass() const { return _base; }
  const char* GetExtendedClassName() const { return _extended; }
  const char* GetFrameworkName() const { return _framework; }
  std::size_t GetObjectSize() const { return _size; }
  bool IsExtension() const { return _kind != KORTypeOfClassImplementation; }

  // Non-zero when this class is `className` or derives from it.
  int IsAKindOf(const char* className) const;
  int IsAKindOf(const KORMetaClass* other) const;

 private:
  friend class KORComponentRegistry;
  KORMetaClass() = default;

  const char* _name = nullptr;
  const char* _extended = nullptr;
  const char* _framework = nullptr;
  KORMetaClass* _base = nullptr;
  ENUMTypeOfClass _kind = KORTypeOfClassImplementation;
  std::size_t _size = 0;
  KORIID _id;
};

// Records that the class of `classMeta` implements the interface of `itfMeta`
// through `creator`. The last two arguments are kept for the platform's
// signature (null, 1). Gives S_OK, or E_FAIL for null arguments. Registering
// the same pair again replaces nothing and gives S_FALSE.
KOR_EXPORT HRESULT KORFillDictionary(KORMetaClass* classMeta, KORMetaClass* itfMeta, KORTieCreator creator,
                                     void* reserved = nullptr, int mode = 1);
