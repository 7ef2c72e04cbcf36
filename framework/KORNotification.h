// KORNotification: reference-counted base of the objects that travel with an
// event or a command notification.
#pragma once

#include "KORBaseUnknown.h"

class KOR_EXPORT KORNotification : public virtual KORBaseUnknown {
  KOR_DECLARE_CLASS(KORNotification)
 public:
  KORNotification() = default;

 protected:
  ~KORNotification() override = default;
};
