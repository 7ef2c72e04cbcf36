// KORFactoryPELMWebUnitsSettings: makes units settings pages on request, so
// that KORInstantiateComponent("PELMWebUnitsSettings", ...) gives one.
// Stateless; thread-safe.
#pragma once

#include "KORExtension.h"
#include "KORICreateInstance.h"
#include "KORTypes.h"

class PELMWEB_EXPORT KORFactoryPELMWebUnitsSettings : public KORExtension {
  KOR_DECLARE_CLASS(KORFactoryPELMWebUnitsSettings)
 public:
  KORFactoryPELMWebUnitsSettings() = default;

  // A new PELMWebUnitsSettings, without page or owner (as a
  // KORBaseUnknown*), with one reference for the caller. E_FAIL for a null
  // `out`; else S_OK.
  HRESULT CreateInstance(void** out);

 protected:
  ~KORFactoryPELMWebUnitsSettings() override = default;
};

KOR_DECLARE_TIE_ENTRY(KORICreateInstance, KORFactoryPELMWebUnitsSettings)
