// Defines a document type component of a mesh format and registers it when
// its library is loaded:
//   PELMWEB_DEFINE_MESH_DOCTYPE(PELMWebSTLDocType, "stl")
// makes the class PELMWebSTLDocType (reading type "stl"), which answers
// KORIWebDocType and KORIWebLastError, and its factory
// KORFactoryPELMWebSTLDocType, so that
// KORInstantiateComponent("PELMWebSTLDocType", KORIWebDocType::ClassId(), ...)
// makes one. For use once per class, at namespace scope of a plug-in source.
#pragma once

#include "KORExtension.h"
#include "KORICreateInstance.h"
#include "KORIWebDocType.h"
#include "KORIWebLastError.h"
#include "KORInterface.h"
#include "KORMetaClass.h"
#include "PELMWebMeshDocType.h"

#define PELMWEB_DEFINE_MESH_DOCTYPE(Cls, type)                                                                       \
  class Cls final : public PELMWebMeshDocType {                                                                      \
    KOR_DECLARE_CLASS(Cls)                                                                                           \
   public:                                                                                                           \
    Cls() : PELMWebMeshDocType(type) {}                                                                              \
                                                                                                                     \
   private:                                                                                                          \
    ~Cls() override = default;                                                                                       \
  };                                                                                                                 \
                                                                                                                     \
  class KORFactory##Cls final : public KORExtension {                                                                \
    KOR_DECLARE_CLASS(KORFactory##Cls)                                                                               \
   public:                                                                                                           \
    /* A new component (as a KORBaseUnknown*) with one reference for the caller. */                                  \
    HRESULT CreateInstance(void** out) {                                                                             \
      if (out == nullptr) return E_INVALIDARG;                                                                       \
      *out = static_cast<KORBaseUnknown*>(new Cls());                                                                \
      return S_OK;                                                                                                   \
    }                                                                                                                \
                                                                                                                     \
   private:                                                                                                          \
    ~KORFactory##Cls() override = default;                                                                           \
  };                                                                                                                 \
                                                                                                                     \
  KOR_DECLARE_TIE_ENTRY(KORIWebDocType, Cls)                                                                         \
  KOR_DECLARE_TIE_ENTRY(KORIWebLastError, Cls)                                                                       \
  KOR_DECLARE_TIE_ENTRY(KORICreateInstance, KORFactory##Cls)                                                         \
  KOR_IMPLEMENT_CLASS(Cls, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")                                  \
  KOR_IMPLEMENT_CLASS(KORFactory##Cls, KORTypeOfClassCodeExtension, KORBaseUnknown, #Cls)                            \
  KOR_DEFINE_TIE_ENTRY(KORIWebDocType, Cls, KORTiePlain)                                                             \
  KOR_DEFINE_TIE_ENTRY(KORIWebLastError, Cls, KORTiePlain)                                                           \
  KOR_DEFINE_TIE_ENTRY(KORICreateInstance, KORFactory##Cls, KORTiePlain)                                             \
                                                                                                                     \
  namespace {                                                                                                        \
  struct Cls##Registrar {                                                                                            \
    Cls##Registrar() {                                                                                               \
      KORFillDictionary(Cls::MetaObject(), KORIWebDocType::MetaObject(), &CreateTIEKORIWebDocType##Cls, nullptr, 1); \
      KORFillDictionary(Cls::MetaObject(), KORIWebLastError::MetaObject(), &CreateTIEKORIWebLastError##Cls, nullptr, \
                        1);                                                                                          \
      KORFillDictionary(KORFactory##Cls::MetaObject(), KORICreateInstance::MetaObject(),                             \
                        &CreateTIEKORICreateInstanceKORFactory##Cls, nullptr, 1);                                    \
    }                                                                                                                \
  };                                                                                                                 \
  const Cls##Registrar registrar##Cls;                                                                               \
  }
