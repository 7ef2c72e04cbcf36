// KORApplication: the application object of the process. The host makes it
// and installs it as the main application; it stays the host's. Not
// thread-safe: the user-interface thread only.
#pragma once

#include "KORTypes.h"

class KOR_EXPORT KORApplication {
 public:
  KORApplication() = default;
  KORApplication(const KORApplication&) = delete;
  KORApplication& operator=(const KORApplication&) = delete;
  virtual ~KORApplication();

  // The main application; null until the host installs one.
  static KORApplication* MainApplication();
  // Host side: installs `application` (not owned; null: none) and gives the
  // one it replaces.
  static KORApplication* SetMainApplication(KORApplication* application);
};
