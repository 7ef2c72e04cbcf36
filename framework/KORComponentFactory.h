// The factory of a component class, and the load-time registration of a
// library's components, for libraries that define components of their own
// (plug-ins above all):
//
//   class PELMWebXDocType final : public KORBaseUnknown { ... };   // KOR_DECLARE_CLASS inside
//   KOR_DECLARE_TIE_ENTRY(KORIWebDocType, PELMWebXDocType)
//   KOR_IMPLEMENT_CLASS(PELMWebXDocType, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
//   KOR_DEFINE_TIE_ENTRY(KORIWebDocType, PELMWebXDocType, KORTiePlain)
//   KOR_DEFINE_FACTORY(PELMWebXDocType)
//   KOR_REGISTER_AT_LOAD(PELMWebXDocType, KORIWebDocType)
//   KOR_REGISTER_AT_LOAD(KORFactoryPELMWebXDocType, KORICreateInstance)
//
// after which KORInstantiateComponent("PELMWebXDocType", ...) makes one. Use
// each once per class, at namespace scope of one source file.
#pragma once

#include "KORExtension.h"
#include "KORICreateInstance.h"
#include "KORInterface.h"
#include "KORMetaClass.h"

// The factory KORFactory<Cls>, a code extension of Cls whose CreateInstance
// gives a new Cls (as a KORBaseUnknown*) with one reference for the caller,
// with its adapter creation entry for KORICreateInstance. REQUIRES: Cls has
// a public default constructor.
#define KOR_DEFINE_FACTORY(Cls)                                                           \
  class KORFactory##Cls final : public KORExtension {                                     \
    KOR_DECLARE_CLASS(KORFactory##Cls)                                                    \
   public:                                                                                \
    HRESULT CreateInstance(void** out) {                                                  \
      if (out == nullptr) return E_INVALIDARG;                                            \
      *out = static_cast<KORBaseUnknown*>(new Cls());                                     \
      return S_OK;                                                                        \
    }                                                                                     \
                                                                                          \
   private:                                                                               \
    ~KORFactory##Cls() override = default;                                                \
  };                                                                                      \
  KOR_DECLARE_TIE_ENTRY(KORICreateInstance, KORFactory##Cls)                              \
  KOR_IMPLEMENT_CLASS(KORFactory##Cls, KORTypeOfClassCodeExtension, KORBaseUnknown, #Cls) \
  KOR_DEFINE_TIE_ENTRY(KORICreateInstance, KORFactory##Cls, KORTiePlain)

// Records, when the library is loaded, that Cls answers Itf through its
// adapter creation entry CreateTIE<Itf><Cls>.
#define KOR_REGISTER_AT_LOAD(Cls, Itf)                                                                      \
  namespace {                                                                                               \
  [[maybe_unused]] const bool kRegistered##Itf##Cls =                                                       \
      SUCCEEDED(KORFillDictionary(Cls::MetaObject(), Itf::MetaObject(), &CreateTIE##Itf##Cls, nullptr, 1)); \
  }
