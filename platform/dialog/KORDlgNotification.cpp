/*
 * Supplies the notifications that the dialog classes send, one shared object for each kind name. A
 * kind differs by its meta object, not by a C++ class of its own, so Shared is the way to get the
 * same pointer for the same name.
 */
#include "KORDlgNotification.h"

#include <map>
#include <string>

const char* KORDlgNotification::ClassName() { return "KORDlgNotification"; }

KORMetaClass* KORDlgNotification::MetaObject() {
  static KORMetaClass* const meta = KORMetaClass::fct_RetrieveMetaObject(
      "KORDlgNotification", KORTypeOfClassImplementation, KORNotification::MetaObject(), "KORNull", "PELMWebViewer",
      sizeof(KORDlgNotification));
  return meta;
}

const KORIID& KORDlgNotification::ClassId() { return MetaObject()->GetClassId(); }

KORMetaClass* KORDlgNotification::GetMetaObject() const { return _kind; }

// A named kind gets a meta object derived from this class's own; a null name falls back to the
// class's.
KORDlgNotification::KORDlgNotification(const char* kind)
    : _kind(kind ? KORMetaClass::fct_RetrieveMetaObject(kind, KORTypeOfClassImplementation, MetaObject(), "KORNull",
                                                        "PELMWebViewer", sizeof(KORDlgNotification))
                 : MetaObject()) {}

KORNotification* KORDlgNotification::Shared(const char* kind) {
  // Never freed: subscribers may name a kind by its notification at any time.
  static auto* const shared = new std::map<std::string, KORNotification*>();
  // A new key starts with a null pointer, and the reference lets the next line fill that slot in
  // place. The kind must not be null, since it becomes a std::string key.
  KORNotification*& notification = (*shared)[kind];
  if (notification == nullptr) notification = new KORDlgNotification(kind);
  return notification;
}
