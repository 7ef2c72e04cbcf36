// KORFactoryPELMWebScriptableViewer: makes script targets on request, so that
// KORInstantiateComponent("PELMWebScriptableViewer", ...) gives one.
#pragma once

#include "KORExtension.h"
#include "KORICreateInstance.h"
#include "KORTypes.h"

class PELMWEB_EXPORT KORFactoryPELMWebScriptableViewer : public KORExtension {
  KOR_DECLARE_CLASS(KORFactoryPELMWebScriptableViewer)
 public:
  KORFactoryPELMWebScriptableViewer() = default;

  // A new PELMWebScriptableViewer (as a KORBaseUnknown*) with one reference
  // for the caller. Always S_OK.
  HRESULT CreateInstance(void** out);

 protected:
  ~KORFactoryPELMWebScriptableViewer() override = default;
};

KOR_DECLARE_TIE_ENTRY(KORICreateInstance, KORFactoryPELMWebScriptableViewer)
