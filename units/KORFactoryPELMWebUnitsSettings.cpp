/*
 * Makes a bare units settings page object for each request and hands it out through the creation
 * interface, keeping no record of it.
 */
#include "KORFactoryPELMWebUnitsSettings.h"

#include "PELMWebUnitsSettings.h"

KOR_IMPLEMENT_CLASS(KORFactoryPELMWebUnitsSettings, KORTypeOfClassCodeExtension, KORBaseUnknown, "PELMWebUnitsSettings")
KOR_DEFINE_TIE_ENTRY(KORICreateInstance, KORFactoryPELMWebUnitsSettings, KORTiePlain)

HRESULT KORFactoryPELMWebUnitsSettings::CreateInstance(void** out) {
  if (out == nullptr) return E_FAIL;
  *out = static_cast<KORBaseUnknown*>(new PELMWebUnitsSettings());
  return S_OK;
}
