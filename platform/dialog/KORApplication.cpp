/*
 * Holds one process-wide pointer to the main application without taking a reference. Setting it
 * hands back the previous one, and a dying application clears it only if it is still the current
 * one.
 */
#include "KORApplication.h"

#include <utility>

namespace {
KORApplication* mainApplication = nullptr;
}  // namespace

KORApplication::~KORApplication() {
  if (mainApplication == this) mainApplication = nullptr;
}

KORApplication* KORApplication::MainApplication() { return mainApplication; }

KORApplication* KORApplication::SetMainApplication(KORApplication* application) {
  return std::exchange(mainApplication, application);
}
