/*
 * Implements a notification whose metaclass is chosen per object: the kind name given to the
 * constructor yields a metaclass derived from this class's own, and GetMetaObject returns it. A
 * null kind falls back to the class's metaclass.
 */
#include "KORVueNotification.h"

const char* KORVueNotification::ClassName() { return "KORVueNotification"; }

KORMetaClass* KORVueNotification::MetaObject() {
  static KORMetaClass* const meta = KORMetaClass::fct_RetrieveMetaObject(
      "KORVueNotification", KORTypeOfClassImplementation, KORNotification::MetaObject(), "KORNull", "PELMWebViewer",
      sizeof(KORVueNotification));
  return meta;
}

const KORIID& KORVueNotification::ClassId() { return MetaObject()->GetClassId(); }

KORMetaClass* KORVueNotification::GetMetaObject() const { return _kind; }

KORVueNotification::KORVueNotification(const char* kind, KORNotification* data)
    : _kind(kind ? KORMetaClass::fct_RetrieveMetaObject(kind, KORTypeOfClassImplementation, MetaObject(), "KORNull",
                                                        "PELMWebViewer", sizeof(KORVueNotification))
                 : MetaObject()),
      _data(data) {
  // This reference is held until the destructor releases it; without data both steps are skipped.
  if (_data) _data->AddRef();
}

KORVueNotification::~KORVueNotification() {
  if (_data) _data->Release();
}
