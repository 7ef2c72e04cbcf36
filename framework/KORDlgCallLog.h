// KORDlgCallLog: the process-wide record of the calls made on the dialog
// toolkit and the application object that do nothing visible headless
// (icon list reload, detaching from the external window, destroying the
// application), in call order, for tests and diagnostics. Not thread-safe:
// the user-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "KORTypes.h"

class KOR_EXPORT KORDlgCallLog {
 public:
  // The call names, in order: "KORDlgInitIconList",
  // "DetachFromExternalWindow", "KORInteractiveApplication::Destroy".
  static const std::vector<std::string>& Calls();
  // How many calls of that name were recorded.
  static int Count(const char* call);
  static void Clear();

  // Toolkit side: records one call.
  static void Record(const char* call);
};
