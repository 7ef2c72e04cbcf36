// PELMWebHeadlessHost: a whole viewer host without windows, for tests and
// tools. Construction makes the customisation object (with the properties
// given), the main document with one viewer (3D or 2D) as its current viewer
// and the toolbars of the "PELMARWebViewerToolbars" property (a built-in
// view toolbar when the property is not given), installs a loader on the
// viewer's letter and publishes the customisation object in
// PELMWebCustomBase::staticInstance. Destruction takes everything down in
// the reverse order and puts back whatever staticInstance named before.
//
// Hosts nest (the innermost is the published one) but must be destroyed in
// the reverse order of their construction. Not thread-safe.
#pragma once

#include <vector>

#include "KORPtr.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"
#include "PELMWebViewerLetter.h"
#include "PELMWebViewerType.h"

class KORVizViewer;
class PELMWebCmdManager;
class PELMWebCustomBase;
class PELMWebDlgDocument;

class KOR_EXPORT PELMWebHeadlessHost {
 public:
  // The built-in toolbar description: the toolbar "PELMARWebView" with the
  // icon boxes "Rendering" and "PredefinedViews" and their icons.
  static const char* DefaultToolbarDescription();

  struct Options {
    PELMWebViewerType viewerType = PELMWebViewer3D;  // PELMWebViewerNone: no viewer
    // "NAME=VALUE" pairs, then a properties file (PELMWebCustomBase.h), both
    // optional; the file's values win.
    std::vector<KORUnicodeString> properties;
    KORUnicodeString propertiesFile;
    KORUnicodeString containerUrl;
    // Copies the bytes of stream addresses into the letter's records.
    bool captureStreamBytes = true;
  };

  explicit PELMWebHeadlessHost(PELMWebViewerType viewerType = PELMWebViewer3D);
  explicit PELMWebHeadlessHost(const Options& options);
  PELMWebHeadlessHost(const PELMWebHeadlessHost&) = delete;
  PELMWebHeadlessHost& operator=(const PELMWebHeadlessHost&) = delete;
  ~PELMWebHeadlessHost();

  // S_OK when every property was taken; E_FAIL otherwise (GetError says
  // why). The host is complete in both cases.
  HRESULT GetStatus() const { return _status; }
  const KORUnicodeString& GetError() const { return _error; }

  // Borrowed; they live as long as the host.
  PELMWebCustomBase* GetCustom() const { return _custom.Get(); }
  PELMWebDlgDocument* GetDocument() const { return _document; }
  // The viewer, null with PELMWebViewerNone.
  KORVizViewer* GetViewer() const { return _viewer.Get(); }
  PELMWebViewerLetter* GetLetter() const;

  // Replaces the viewer's loader; the installed one accepts every load (S_OK).
  void SetLoader(PELMWebViewerLetter::Loader loader);
  // The command manager of the viewer and of the document (not owned; null
  // for none). The caller keeps it alive while it is set, or clears it.
  void SetCmdManager(PELMWebCmdManager* manager);
  // The LoadDocument calls of the viewer so far.
  const std::vector<PELMWebViewerLetter::LoadCall>& GetLoadCalls() const;

 private:
  KORPtr<PELMWebCustomBase> _custom;
  PELMWebDlgDocument* _document = nullptr;  // the toolkit's reference, given back at the end
  KORPtr<KORVizViewer> _viewer;
  PELMWebCustomBase* _previous = nullptr;
  HRESULT _status = S_OK;
  KORUnicodeString _error;
};
