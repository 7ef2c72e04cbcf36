/*
 * Destroying the application only counts and records the call.
 */
#include "KORInteractiveApplication.h"

#include "KORDlgCallLog.h"

void KORInteractiveApplication::Destroy() {
  ++_destroyCount;
  KORDlgCallLog::Record("KORInteractiveApplication::Destroy");
}
