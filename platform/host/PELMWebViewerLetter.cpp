/*
 * Attaches to a viewer an object that holds its root object, command manager and loader, and
 * records each document load. Of finds the letter or creates it, and LoadDocument notes the call
 * before passing it to the loader.
 */
#include "PELMWebViewerLetter.h"

#include <string>

#include "KORIWebLetter.h"
#include "KORVizViewer.h"
#include "PELMWebMemoryBufferRegistry.h"

KOR_IMPLEMENT_CLASS(PELMWebViewerLetter, KORTypeOfClassDataExtension, KORBaseUnknown, "KORVizViewer")
KOR_DEFINE_TIE_ENTRY(KORIWebLetter, PELMWebViewerLetter, KORTieLinked)

PELMWebViewerLetter* PELMWebViewerLetter::Of(KORVizViewer* viewer) {
  if (viewer == nullptr) return nullptr;
  // One letter serves a viewer for good: later calls find the one attached below.
  if (KORBaseUnknown* found = viewer->FindExtension(MetaObject())) return dynamic_cast<PELMWebViewerLetter*>(found);
  auto* letter = new PELMWebViewerLetter();
  letter->SetExtended(viewer);
  viewer->AttachExtension(MetaObject(), letter);
  return letter;
}

bool PELMWebViewerLetter::ParseStreamAddress(const KORUnicodeString& address, long long& size, const void*& bytes,
                                             KORUnicodeString& model) {
  // The bytes are reached only through the registry of the buffers handed
  // over to the viewer: an address written by hand names nothing.
  const unsigned char* found = nullptr;
  int count = 0;
  KORUnicodeString modelAddress;
  if (FAILED(PELMWebMemoryBufferRegistry::ReadStreamAddress(address, found, count, modelAddress))) return false;
  // The outputs are set only after success, so a failed parse leaves the caller's values alone.
  size = count;
  bytes = found;
  model = modelAddress;
  return true;
}

KORVizViewer* PELMWebViewerLetter::GetViewer() const { return dynamic_cast<KORVizViewer*>(GetExtended()); }

HRESULT PELMWebViewerLetter::GetRootObject(KORBaseUnknown*& root) {
  root = nullptr;
  if (!_root) return E_FAIL;
  KORPtr<KORBaseUnknown>(_root).Detach(&root);
  return S_OK;
}

HRESULT PELMWebViewerLetter::GetCmdManager(PELMWebCmdManager*& manager) {
  // The manager is handed out without an added reference.
  manager = _manager;
  return manager ? S_OK : E_FAIL;
}

HRESULT PELMWebViewerLetter::LoadDocument(const KORUnicodeString& address, const KORUnicodeString& placement,
                                          KORUnicodeString key) {
  LoadCall call{address, placement, key, false, std::string()};
  long long size = 0;
  const void* bytes = nullptr;
  KORUnicodeString model;
  if (_captureStreamBytes && ParseStreamAddress(address, size, bytes, model) && bytes != nullptr) {
    call.hasStream = true;
    // The bytes are copied, since the sender may release the buffer after the call. An empty
    // stream still sets hasStream.
    if (size > 0) call.streamBytes.assign(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
  }
  // Recorded before the loader is checked, so calls that fail are listed too.
  _calls.push_back(std::move(call));
  if (!_loader) return E_FAIL;
  // A copy: the loader may replace itself while it runs.
  Loader loader = _loader;
  return loader(GetViewer(), address, placement, key);
}
