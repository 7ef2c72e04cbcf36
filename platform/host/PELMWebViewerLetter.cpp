#include "PELMWebViewerLetter.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KORIWebLetter.h"
#include "KORVizViewer.h"

KOR_IMPLEMENT_CLASS(PELMWebViewerLetter, KORTypeOfClassDataExtension, KORBaseUnknown, "KORVizViewer")
KOR_DEFINE_TIE_ENTRY(KORIWebLetter, PELMWebViewerLetter, KORTieLinked)

namespace {

// The whole of `text` as a number in `base`; false when anything is left.
template <class T>
bool ReadNumber(const std::string& text, int base, T& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long read = std::strtoull(text.c_str(), &end, base);
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  value = static_cast<T>(read);
  return true;
}

}  // namespace

PELMWebViewerLetter* PELMWebViewerLetter::Of(KORVizViewer* viewer) {
  if (viewer == nullptr) return nullptr;
  if (KORBaseUnknown* found = viewer->FindExtension(MetaObject())) return dynamic_cast<PELMWebViewerLetter*>(found);
  auto* letter = new PELMWebViewerLetter();
  letter->SetExtended(viewer);
  viewer->AttachExtension(MetaObject(), letter);
  return letter;
}

bool PELMWebViewerLetter::ParseStreamAddress(const KORUnicodeString& address, long long& size, const void*& bytes,
                                             KORUnicodeString& model) {
  const std::string text = address.ToUTF8();
  static const std::string kScheme = "stream://";
  if (text.compare(0, kScheme.size(), kScheme) != 0) return false;
  const std::size_t bar1 = text.find('|', kScheme.size());
  if (bar1 == std::string::npos) return false;
  const std::size_t bar2 = text.find('|', bar1 + 1);
  if (bar2 == std::string::npos) return false;
  unsigned long long readSize = 0;
  std::uintptr_t readAddress = 0;
  if (!ReadNumber(text.substr(kScheme.size(), bar1 - kScheme.size()), 10, readSize)) return false;
  if (readSize > static_cast<unsigned long long>(INT32_MAX)) return false;
  if (!ReadNumber(text.substr(bar1 + 1, bar2 - bar1 - 1), 16, readAddress)) return false;
  size = static_cast<long long>(readSize);
  bytes = reinterpret_cast<const void*>(readAddress);
  model = KORUnicodeString(text.c_str() + bar2 + 1, static_cast<int>(text.size() - bar2 - 1));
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
  manager = _manager;
  return manager ? S_OK : E_FAIL;
}

HRESULT PELMWebViewerLetter::LoadDocument(const KORUnicodeString& address, const KORUnicodeString& placement,
                                          KORUnicodeString key) {
  LoadCall call{address, placement, key, false, std::string()};
  long long size = 0;
  const void* bytes = nullptr;
  KORUnicodeString model;
  if (_captureStreamBytes && ParseStreamAddress(address, size, bytes, model) && (bytes != nullptr || size == 0)) {
    call.hasStream = true;
    if (size > 0) call.streamBytes.assign(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
  }
  _calls.push_back(std::move(call));
  if (!_loader) return E_FAIL;
  // A copy: the loader may replace itself while it runs.
  Loader loader = _loader;
  return loader(GetViewer(), address, placement, key);
}
