// KORVueNotification: a notification sent by a manipulator. Its class, as
// IsA and IsAKindOf see it, is its kind: one of the KORManipulator
// notification names ("KORActivate", ...), a class derived from
// KORVueNotification. It carries a data notification, usually a
// KORViewerEvent (one reference held). Reference counted; not thread-safe.
#pragma once

#include "KORNotification.h"

class KOR_EXPORT KORVueNotification : public KORNotification {
 public:
  static const char* ClassName();
  static const KORIID& ClassId();
  static KORMetaClass* MetaObject();
  // The meta class of the notification's kind.
  KORMetaClass* GetMetaObject() const override;

  // A notification of kind `kind` (null: a plain KORVueNotification)
  // carrying `data` (may be null).
  KORVueNotification(const char* kind, KORNotification* data);

  // The data notification, borrowed; may be null.
  KORNotification* GetDataNotification() const { return _data; }

 protected:
  ~KORVueNotification() override;

 private:
  KORMetaClass* _kind;
  KORNotification* _data;
};
