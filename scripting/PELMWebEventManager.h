// PELMWebEventManager: the event manager of a document (an extension of the
// document objects, one per document, living as long as the document): a
// list of listener components and the dispatch of an event to each of them.
// Presented as KORIWebEventManager through a linked adapter, so that every
// query on one document reaches the same list. Not thread-safe.
#pragma once

#include <cstdint>

#include "KORExtension.h"
#include "KORIWebEventManager.h"
#include "KORRawCollPV.h"
#include "KORTypes.h"

class PELMWEB_EXPORT PELMWebEventManager : public KORExtension {
  KOR_DECLARE_CLASS(PELMWebEventManager)
 public:
  PELMWebEventManager() = default;

  // S_OK when one listener at least is registered, else E_FAIL.
  HRESULT HasListeners();
  // Calls OnEvent(a, b, c, d) of each listener that answers
  // KORIWebEventListener, in registration order; listeners added meanwhile
  // are called too, and a listener removed (by itself or by another) during
  // the dispatch makes no other miss the event: each listener still
  // registered when its turn comes is called once. Always S_OK.
  HRESULT DispatchEvent(std::intptr_t a, std::intptr_t b, std::intptr_t c, std::intptr_t d);
  // Registers the component behind `listener` (its GetImpl) once, holding one
  // reference on it. E_FAIL for null, no implementation, or already there.
  HRESULT AddListener(KORBaseUnknown* listener);
  // Removes it and releases the list's reference; E_FAIL when not there.
  HRESULT RemoveListener(KORBaseUnknown* listener);

 protected:
  // Releases every listener still registered, in list order.
  ~PELMWebEventManager() override;

 private:
  KORRawCollPV _listeners;  // implementation objects, one reference each
};

KOR_DECLARE_TIE_ENTRY(KORIWebEventManager, PELMWebEventManager)
