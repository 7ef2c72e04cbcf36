/*
 * Passes class registration, lookup and dictionary filling to the one KORComponentRegistry
 * instance, and answers inheritance questions by following the _base links between meta objects.
 */
#include "KORMetaClass.h"

#include <cstring>

#include "KORComponentRegistry.h"

KORMetaClass* KORMetaClass::fct_RetrieveMetaObject(const char* className, ENUMTypeOfClass kind, KORMetaClass* base,
                                                   const char* extendedClass, const char* framework,
                                                   std::size_t objectSize, const KORIID& id) {
  return KORComponentRegistry::Instance().Retrieve(className, kind, base, extendedClass, framework, objectSize, id);
}

KORMetaClass* KORMetaClass::FindMetaObject(const char* className) {
  return KORComponentRegistry::Instance().Find(className);
}

const KORSupportedClass* KORMetaClass::ListOfSupportedClass(const char* interfaceName) {
  return KORComponentRegistry::Instance().Supported(interfaceName);
}

int KORMetaClass::IsAKindOf(const char* className) const {
  if (className == nullptr) return 0;
  // The walk starts at this object, so a class is a kind of itself. If C derives from B and B from
  // A, asking C about "A" matches on the third step.
  for (const KORMetaClass* c = this; c != nullptr; c = c->_base)
    if (std::strcmp(c->_name, className) == 0) return 1;
  return 0;
}

int KORMetaClass::IsAKindOf(const KORMetaClass* other) const {
  if (other == nullptr) return 0;
  // Compares addresses, not names: another meta object with the same name does not match.
  for (const KORMetaClass* c = this; c != nullptr; c = c->_base)
    if (c == other) return 1;
  return 0;
}

HRESULT KORFillDictionary(KORMetaClass* classMeta, KORMetaClass* itfMeta, KORTieCreator creator, void*, int) {
  return KORComponentRegistry::Instance().Fill(classMeta, itfMeta, creator);
}
