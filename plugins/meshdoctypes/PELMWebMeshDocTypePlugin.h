// Defines a document type component of a mesh format and registers it when
// its library is loaded:
//   PELMWEB_DEFINE_MESH_DOCTYPE(PELMWebSTLDocType, "stl")
// makes the class PELMWebSTLDocType (reading type "stl"), which answers
// KORIWebDocType, KORIWebLastError and KORIWebWorkProgress, and its factory
// KORFactoryPELMWebSTLDocType, so that
// KORInstantiateComponent("PELMWebSTLDocType", KORIWebDocType::ClassId(), ...)
// makes one. For use once per class, at namespace scope of a plug-in source.
#pragma once

#include "KORComponentFactory.h"
#include "KORIWebDocType.h"
#include "KORIWebLastError.h"
#include "KORIWebWorkProgress.h"
#include "KORInterface.h"
#include "KORMetaClass.h"
#include "PELMWebMeshDocType.h"

#define PELMWEB_DEFINE_MESH_DOCTYPE(Cls, type)                                      \
  class Cls final : public PELMWebMeshDocType {                                     \
    KOR_DECLARE_CLASS(Cls)                                                          \
   public:                                                                          \
    Cls() : PELMWebMeshDocType(type) {}                                             \
                                                                                    \
   private:                                                                         \
    ~Cls() override = default;                                                      \
  };                                                                                \
                                                                                    \
  KOR_DECLARE_TIE_ENTRY(KORIWebDocType, Cls)                                        \
  KOR_DECLARE_TIE_ENTRY(KORIWebLastError, Cls)                                      \
  KOR_DECLARE_TIE_ENTRY(KORIWebWorkProgress, Cls)                                   \
  KOR_IMPLEMENT_CLASS(Cls, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull") \
  KOR_DEFINE_TIE_ENTRY(KORIWebDocType, Cls, KORTiePlain)                            \
  KOR_DEFINE_TIE_ENTRY(KORIWebLastError, Cls, KORTiePlain)                          \
  KOR_DEFINE_TIE_ENTRY(KORIWebWorkProgress, Cls, KORTiePlain)                       \
  KOR_DEFINE_FACTORY(Cls)                                                           \
  KOR_REGISTER_AT_LOAD(Cls, KORIWebDocType)                                         \
  KOR_REGISTER_AT_LOAD(Cls, KORIWebLastError)                                       \
  KOR_REGISTER_AT_LOAD(Cls, KORIWebWorkProgress)                                    \
  KOR_REGISTER_AT_LOAD(KORFactory##Cls, KORICreateInstance)
