// KORInteractiveApplication: an application with a user interface, which can
// be ended from inside. Headless, ending it is only recorded: the object and
// the process go on, and the host decides what follows. Not thread-safe.
#pragma once

#include "KORApplication.h"

class KOR_EXPORT KORInteractiveApplication : public KORApplication {
 public:
  KORInteractiveApplication() = default;

  // Ends the application: records "KORInteractiveApplication::Destroy" in
  // KORDlgCallLog and counts the call. The object is not freed.
  void Destroy();
  int GetDestroyCount() const { return _destroyCount; }

 private:
  int _destroyCount = 0;
};
