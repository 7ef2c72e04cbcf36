/*
 * Sets up a complete viewer environment in its constructor and takes it down in its destructor. It
 * fills a customisation object with properties, builds a document whose toolbars come from one of
 * them, optionally creates a 2D or 3D viewer with its letter, and finally installs the
 * customisation object as the shared static instance. The remaining methods pass loaders, command
 * managers and load calls to and from the letter.
 */
#include "PELMWebHeadlessHost.h"

#include <string>

#include "KORDialog.h"
#include "KORLightXmlElement.h"
#include "KORViz2DViewer.h"
#include "KORViz3DViewer.h"
#include "PELMWebCustomBase.h"
#include "PELMWebDlgDocument.h"

namespace {

const char kToolbarsProperty[] = "PELMARWebViewerToolbars";

// Lets GetLoadCalls return a reference even when there is no viewer.
const std::vector<PELMWebViewerLetter::LoadCall> kNoCalls;

}  // namespace

const char* PELMWebHeadlessHost::DefaultToolbarDescription() {
  return "<Toolbars>"
         "<Toolbar name=\"PELMARWebView\">"
         "<Item name=\"Rendering\">"
         "<Icon name=\"Shading\"/><Icon name=\"ShadingWithEdges\"/><Icon name=\"Wireframe\"/>"
         "<Icon name=\"HiddenLines\"/>"
         "</Item>"
         "<Item name=\"PredefinedViews\">"
         "<Icon name=\"Front\"/><Icon name=\"Back\"/><Icon name=\"Left\"/><Icon name=\"Right\"/>"
         "<Icon name=\"Top\"/><Icon name=\"Bottom\"/><Icon name=\"Iso\"/>"
         "</Item>"
         "</Toolbar>"
         "</Toolbars>";
}

PELMWebHeadlessHost::PELMWebHeadlessHost(PELMWebViewerType viewerType)
    : PELMWebHeadlessHost(Options{viewerType, {}, KORUnicodeString(), KORUnicodeString(), true}) {}

// A failure does not stop construction: it is noted in _status and _error, and the document is
// still built. An error from the properties file replaces one from the option list, while a
// toolbar error is noted only if nothing failed before.
PELMWebHeadlessHost::PELMWebHeadlessHost(const Options& options)
    : _custom(KORPtr<PELMWebCustomBase>::Adopt(new PELMWebCustomBase())) {
  PELMWebCustomBase* custom = _custom.Get();
  custom->_containerUrl = options.containerUrl;
  if (!options.properties.empty() && FAILED(custom->SetProperties(options.properties))) {
    _status = E_FAIL;
    _error = "a property is not NAME=VALUE";
  }
  if (!options.propertiesFile.IsEmpty()) {
    KORUnicodeString error;
    if (FAILED(custom->LoadPropertiesFile(options.propertiesFile, &error))) {
      _status = E_FAIL;
      _error = error;
    }
  }
  // Comes after both property sources, so the built-in toolbars serve only when neither has set
  // any.
  if (!custom->HasProperty(kToolbarsProperty)) custom->SetProperty(kToolbarsProperty, DefaultToolbarDescription());

  _document = new PELMWebDlgDocument();
  custom->_mainDocument = _document;
  KORLightXmlElement toolbars;
  if (SUCCEEDED(custom->GetPELMARWebProperty(kToolbarsProperty, toolbars))) {
    _document->SetToolbarDescription(toolbars);
  } else if (SUCCEEDED(_status)) {
    _status = E_FAIL;
    _error = "the toolbar description is not XML";
  }

  if (options.viewerType == PELMWebViewer3D)
    _viewer = KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer());
  else if (options.viewerType == PELMWebViewer2D)
    _viewer = KORPtr<KORVizViewer>::Adopt(new KORViz2DViewer());
  if (_viewer) {
    // This also enters the viewer in the document's table, as it is not there yet.
    _document->SetCurrentViewer(_viewer.Get(), options.viewerType);
    PELMWebViewerLetter* letter = PELMWebViewerLetter::Of(_viewer.Get());
    letter->SetCaptureStreamBytes(options.captureStreamBytes);
    // The default loader accepts every document and does nothing. With no loader at all,
    // LoadDocument would return E_FAIL.
    letter->SetLoader(
        [](KORVizViewer*, const KORUnicodeString&, const KORUnicodeString&, const KORUnicodeString&) { return S_OK; });
  }

  // The earlier instance is remembered so that hosts can be nested, the inner one giving way to
  // the outer.
  _previous = PELMWebCustomBase::staticInstance;
  PELMWebCustomBase::staticInstance = custom;
}

PELMWebHeadlessHost::~PELMWebHeadlessHost() {
  // Restores only if this host's object is still the installed one; an instance set later by
  // someone else is left alone.
  if (PELMWebCustomBase::staticInstance == _custom.Get()) PELMWebCustomBase::staticInstance = _previous;
  if (PELMWebViewerLetter* letter = GetLetter()) {
    // The letter belongs to the viewer, which others may keep alive beyond this host, so what it
    // was given is taken back.
    letter->SetLoader(nullptr);
    letter->SetCmdManager(nullptr);
    letter->SetRootObject(nullptr);
  }
  // The pointer is cleared before the document is asked to go, so the customisation object does
  // not keep a stale one.
  _custom->_mainDocument = nullptr;
  _document->RequestDelayedDestruction();
  _document = nullptr;
  _viewer.Reset();
  _custom.Reset();
}

PELMWebViewerLetter* PELMWebHeadlessHost::GetLetter() const { return PELMWebViewerLetter::Of(_viewer.Get()); }

void PELMWebHeadlessHost::SetLoader(PELMWebViewerLetter::Loader loader) {
  if (PELMWebViewerLetter* letter = GetLetter()) letter->SetLoader(std::move(loader));
}

void PELMWebHeadlessHost::SetCmdManager(PELMWebCmdManager* manager) {
  // Letter and document are given the same manager; without a viewer only the document gets it.
  if (PELMWebViewerLetter* letter = GetLetter()) letter->SetCmdManager(manager);
  _document->SetMainCmdManager(manager);
}

const std::vector<PELMWebViewerLetter::LoadCall>& PELMWebHeadlessHost::GetLoadCalls() const {
  PELMWebViewerLetter* letter = GetLetter();
  return letter ? letter->GetLoadCalls() : kNoCalls;
}
