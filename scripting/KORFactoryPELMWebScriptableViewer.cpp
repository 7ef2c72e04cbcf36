/*
 * Answers each KORICreateInstance request with a new PELMWebScriptableViewer, handed out as a
 * KORBaseUnknown pointer, and refuses a null `out` with E_INVALIDARG.
 */
#include "KORFactoryPELMWebScriptableViewer.h"

#include "PELMWebScriptableViewer.h"

KOR_IMPLEMENT_CLASS(KORFactoryPELMWebScriptableViewer, KORTypeOfClassCodeExtension, KORBaseUnknown,
                    "PELMWebScriptableViewer")
KOR_DEFINE_TIE_ENTRY(KORICreateInstance, KORFactoryPELMWebScriptableViewer, KORTiePlain)

HRESULT KORFactoryPELMWebScriptableViewer::CreateInstance(void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = static_cast<KORBaseUnknown*>(new PELMWebScriptableViewer());
  return S_OK;
}
