// PELMWebViewerLetter: the host's side of KORIWebLetter, a data extension of
// every viewer (KORVizViewer), one per viewer and living as long as it. The
// host sets, per viewer, the root object of the model, the command manager
// and the loader that LoadDocument hands the model to; every LoadDocument
// call is recorded with its three arguments. Presented as KORIWebLetter
// through a linked adapter. Not thread-safe.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "KORExtension.h"
#include "KORInterface.h"
#include "KORPtr.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"

class KORIWebLetter;
class KORVizViewer;
class PELMWebCmdManager;

class KOR_EXPORT PELMWebViewerLetter : public KORExtension {
  KOR_DECLARE_CLASS(PELMWebViewerLetter)
 public:
  // What the viewer is asked to load. A stream address
  // ("stream://SIZE|ADDRESS|MODEL") names bytes that are valid only during
  // the call: a loader that needs them copies them before it returns.
  using Loader = std::function<HRESULT(KORVizViewer* viewer, const KORUnicodeString& address,
                                       const KORUnicodeString& placement, const KORUnicodeString& key)>;

  // One LoadDocument call. `streamBytes` holds a copy of the bytes of a
  // stream address when capturing is on and the address is well formed.
  struct LoadCall {
    KORUnicodeString address;
    KORUnicodeString placement;
    KORUnicodeString key;
    bool hasStream = false;
    std::string streamBytes;
  };

  PELMWebViewerLetter() = default;

  // The letter of `viewer`, made and attached on first use; borrowed (it
  // lives as long as the viewer). Null for a null viewer.
  static PELMWebViewerLetter* Of(KORVizViewer* viewer);

  // The parts of a stream address "stream://SIZE|ADDRESS|MODEL": SIZE in
  // decimal, ADDRESS in hexadecimal (with or without "0x"), naming a buffer
  // of the memory buffer registry (PELMWebMemoryBufferRegistry.h) of at
  // least SIZE bytes. False, with the outputs unchanged, for any other text.
  static bool ParseStreamAddress(const KORUnicodeString& address, long long& size, const void*& bytes,
                                 KORUnicodeString& model);

  // --- KORIWebLetter ------------------------------------------------------
  // The root set by SetRootObject, with one reference for the caller; E_FAIL
  // and null when none is set.
  HRESULT GetRootObject(KORBaseUnknown*& root);
  // The manager set by SetCmdManager (borrowed); E_FAIL and null when none.
  HRESULT GetCmdManager(PELMWebCmdManager*& manager);
  // Records the call, then gives the loader's result; E_FAIL without loader.
  HRESULT LoadDocument(const KORUnicodeString& address, const KORUnicodeString& placement, KORUnicodeString key);

  // --- For the host -------------------------------------------------------
  // The viewer this letter extends (borrowed).
  KORVizViewer* GetViewer() const;
  // Takes a reference on `root` (null: none), releasing the one set before.
  void SetRootObject(KORBaseUnknown* root) { _root = KORPtr<KORBaseUnknown>::Share(root); }
  // Not owned: the host keeps the manager alive while it is set.
  void SetCmdManager(PELMWebCmdManager* manager) { _manager = manager; }
  void SetLoader(Loader loader) { _loader = std::move(loader); }
  // Copies the bytes behind stream addresses into the records (off at first).
  // Only registered buffers are read.
  void SetCaptureStreamBytes(bool capture) { _captureStreamBytes = capture; }
  const std::vector<LoadCall>& GetLoadCalls() const { return _calls; }
  void ClearLoadCalls() { _calls.clear(); }

 protected:
  ~PELMWebViewerLetter() override = default;

 private:
  KORPtr<KORBaseUnknown> _root;
  PELMWebCmdManager* _manager = nullptr;
  Loader _loader;
  bool _captureStreamBytes = false;
  std::vector<LoadCall> _calls;
};

KOR_DECLARE_TIE_ENTRY(KORIWebLetter, PELMWebViewerLetter)
