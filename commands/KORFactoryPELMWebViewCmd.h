// KORFactoryPELMWebViewCmd: makes view commands on request, so that
// KORInstantiateComponent("PELMWebViewCmd", ...) gives one.
#pragma once

#include "KORExtension.h"
#include "KORICreateInstance.h"
#include "KORTypes.h"

class PELMWEB_EXPORT KORFactoryPELMWebViewCmd : public KORExtension {
  KOR_DECLARE_CLASS(KORFactoryPELMWebViewCmd)
 public:
  KORFactoryPELMWebViewCmd() = default;

  // A new PELMWebViewCmd (as a KORBaseUnknown*) with one reference for the
  // caller. E_INVALIDARG for a null `out`.
  HRESULT CreateInstance(void** out);

 protected:
  ~KORFactoryPELMWebViewCmd() override = default;
};

KOR_DECLARE_TIE_ENTRY(KORICreateInstance, KORFactoryPELMWebViewCmd)
