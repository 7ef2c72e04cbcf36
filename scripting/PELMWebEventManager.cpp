#include "PELMWebEventManager.h"

#include "KORIWebEventListener.h"
#include "KORPtr.h"

KOR_IMPLEMENT_CLASS(PELMWebEventManager, KORTypeOfClassDataExtension, KORBaseUnknown, "KORDlgDocument")
KOR_DEFINE_TIE_ENTRY(KORIWebEventManager, PELMWebEventManager, KORTieLinked)

PELMWebEventManager::~PELMWebEventManager() {
  for (int i = 1; i <= _listeners.Size(); ++i) static_cast<KORBaseUnknown*>(_listeners[i])->Release();
  _listeners.RemoveAll();
}

HRESULT PELMWebEventManager::HasListeners() { return _listeners.Size() >= 1 ? S_OK : E_FAIL; }

HRESULT PELMWebEventManager::DispatchEvent(std::intptr_t a, std::intptr_t b, std::intptr_t c, std::intptr_t d) {
  // The length is read afresh at each step: a listener appended by OnEvent is
  // called in this dispatch too.
  for (int i = 1; i <= _listeners.Size(); ++i) {
    auto* listener = static_cast<KORBaseUnknown*>(_listeners[i]);
    if (listener == nullptr) continue;
    // Hold the listener while it runs: it may remove itself.
    KORPtr<KORBaseUnknown> hold = KORPtr<KORBaseUnknown>::Share(listener);
    if (KORPtr<KORIWebEventListener> itf = KORQuery<KORIWebEventListener>(listener)) itf->OnEvent(a, b, c, d);
  }
  return S_OK;
}

HRESULT PELMWebEventManager::AddListener(KORBaseUnknown* listener) {
  if (listener == nullptr) return E_FAIL;
  KORBaseUnknown* impl = listener->GetImpl(0);
  if (impl == nullptr || _listeners.Locate(impl) > 0) return E_FAIL;
  impl->AddRef();
  _listeners.Append(impl);
  return S_OK;
}

HRESULT PELMWebEventManager::RemoveListener(KORBaseUnknown* listener) {
  if (listener == nullptr) return E_FAIL;
  KORBaseUnknown* impl = listener->GetImpl(0);
  if (impl == nullptr || _listeners.RemoveValue(impl) == 0) return E_FAIL;
  impl->Release();
  return S_OK;
}
