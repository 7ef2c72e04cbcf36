/*
 * Registers the factory and its KORICreateInstance tie; CreateInstance passes the new command out
 * as a KORBaseUnknown address, the type to cast the void pointer back to.
 */
#include "KORFactoryPELMWebViewCmd.h"

#include "PELMWebViewCmd.h"

KOR_IMPLEMENT_CLASS(KORFactoryPELMWebViewCmd, KORTypeOfClassCodeExtension, KORBaseUnknown, "PELMWebViewCmd")
KOR_DEFINE_TIE_ENTRY(KORICreateInstance, KORFactoryPELMWebViewCmd, KORTiePlain)

HRESULT KORFactoryPELMWebViewCmd::CreateInstance(void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = static_cast<KORBaseUnknown*>(new PELMWebViewCmd());
  return S_OK;
}
