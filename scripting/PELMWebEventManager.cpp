#include "PELMWebEventManager.h"

#include <algorithm>
#include <vector>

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
  // Each step calls the first listener of the list as it now stands that has
  // not been called yet: a listener that removes itself or another one
  // makes nobody miss the event, and one appended meanwhile is called in
  // this dispatch too. The listeners called are held until the end, so that
  // none of their addresses can come back as a new listener's.
  std::vector<KORPtr<KORBaseUnknown>> called;
  for (;;) {
    KORBaseUnknown* next = nullptr;
    for (int i = 1; i <= _listeners.Size() && next == nullptr; ++i) {
      auto* listener = static_cast<KORBaseUnknown*>(_listeners[i]);
      if (listener == nullptr) continue;
      const bool done = std::any_of(called.begin(), called.end(),
                                    [listener](const KORPtr<KORBaseUnknown>& p) { return p.Get() == listener; });
      if (!done) next = listener;
    }
    if (next == nullptr) break;
    // Held while it runs: it may remove itself.
    called.push_back(KORPtr<KORBaseUnknown>::Share(next));
    if (KORPtr<KORIWebEventListener> itf = KORQuery<KORIWebEventListener>(next)) itf->OnEvent(a, b, c, d);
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
