// KORDlgNotification: a notification sent by a dialog widget. Its class, as
// IsA and IsAKindOf see it, is its kind (a class derived from
// KORDlgNotification, "KORDlgComboSelectNotification" for instance), so that a
// command subscribes to one kind with AddAnalyseNotificationCB. The widgets
// hand out one process-wide notification per kind through their static
// getters (GetComboSelectNotification and the like); those live as long as the
// process and are borrowed. Reference counted; not thread-safe.
#pragma once

#include "KORNotification.h"

class KOR_EXPORT KORDlgNotification : public KORNotification {
 public:
  static const char* ClassName();
  static const KORIID& ClassId();
  static KORMetaClass* MetaObject();
  // The meta class of the notification's kind.
  KORMetaClass* GetMetaObject() const override;

  // A notification of kind `kind` (null: a plain KORDlgNotification).
  explicit KORDlgNotification(const char* kind);

  // The process-wide notification of kind `kind`, made on first use and never
  // freed; borrowed. REQUIRES: `kind` is not null.
  static KORNotification* Shared(const char* kind);

 protected:
  ~KORDlgNotification() override = default;

 private:
  KORMetaClass* _kind;
};
