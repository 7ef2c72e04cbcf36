// PELMWebScriptableViewer: the script target of the viewer. RunScript walks
// the children of a script element in document order and runs one command
// per child: "Load", "Rendering", "PredefinedViews", "StartCommand" (exact
// names) and "VIEWPOINT" (matched with the framework's comparison, so any
// letter case); other children are skipped. A failing command never stops
// the script. The viewer is redrawn once after the last child.
//
// No state: instances are interchangeable. Runs on the caller's thread.
#pragma once

#include <functional>

#include "KORBaseUnknown.h"
#include "KORIWebScript.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"

class KORLightXmlElementItf;
class KORVizViewer;

class PELMWEB_EXPORT PELMWebScriptableViewer : public virtual KORBaseUnknown {
  KOR_DECLARE_CLASS(PELMWebScriptableViewer)
 public:
  PELMWebScriptableViewer() = default;

  // E_FAIL for a null viewer (nothing runs, nothing is redrawn); else S_OK.
  HRESULT RunScript(KORVizViewer* viewer, const KORLightXmlElementItf& script);

  // The two keys of the Base64 model authentication. Each is a setting: the
  // environment variable PELMWEB_BUFFER_SALT (17 characters by default) and
  // PELMWEB_STREAM_SALT (24), falling back to the library's defaults.
  static KORUnicodeString BufferSalt();
  static KORUnicodeString StreamSalt();

  // Told after each child that runs a command, with the viewer, the child
  // and the command's result, before the next child runs: a host follows
  // the steps of a script (its pictures of each step). One observer for the
  // process, set by the host before it runs scripts; returns the previous.
  using StepObserver = std::function<void(KORVizViewer*, const KORLightXmlElementItf&, HRESULT)>;
  static StepObserver SetStepObserver(StepObserver observer);

 protected:
  ~PELMWebScriptableViewer() override = default;

 private:
  HRESULT Load(KORVizViewer* viewer, const KORLightXmlElementItf& command);
  HRESULT Viewpoint(KORVizViewer* viewer, const KORLightXmlElementItf& command);
  HRESULT StartCommand(KORVizViewer* viewer, const KORLightXmlElementItf& command);
  HRESULT Rendering(KORVizViewer* viewer, const KORLightXmlElementItf& command);
  HRESULT PredefinedViews(KORVizViewer* viewer, const KORLightXmlElementItf& command);
  // Starts the view command with `word` + the element's text, then selects
  // the text in the icon box `word` of the view toolbar.
  HRESULT StartViewCommand(KORVizViewer* viewer, const KORLightXmlElementItf& command, const char* word);
};

KOR_DECLARE_TIE_ENTRY(KORIWebScript, PELMWebScriptableViewer)
