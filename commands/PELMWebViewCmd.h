// PELMWebViewCmd: the viewer's view command, started by the script elements
// "Rendering" and "PredefinedViews" with the argument "Rendering" + a style
// or "PredefinedViews" + a view, as the view toolbar names them:
//   styles  "Shading", "ShadingWithEdges", "Wireframe", "HiddenLines";
//   views   "Front", "Back", "Left", "Right", "Top", "Bottom", "Iso".
// Names are matched without regard to letter case. A style becomes the
// viewer's render style (and the viewer's "rendering change" event fires);
// a view places the 3D camera so that it looks at the scene's bounding box
// along that direction (z up; front looks along +y), the whole box in its
// field. A shared, one-shot command: it ends as soon as it has started.
//
// Start gives E_FAIL for an unknown argument, and for a view on a viewer
// without a 3D viewpoint. Reference counted; user-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "KORBaseUnknown.h"
#include "KORIWebCommand.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"

class KORVizViewer;
class PELMWebCmdManager;

class PELMWEB_EXPORT PELMWebViewCmd : public virtual KORBaseUnknown {
  KOR_DECLARE_CLASS(PELMWebViewCmd)
 public:
  PELMWebViewCmd() = default;

  HRESULT Start(KORVizViewer* viewer, const KORUnicodeString& arguments);
  HRESULT Suspend() { return S_OK; }
  HRESULT Resume() { return S_OK; }
  // Advises the manager of the end.
  HRESULT Stop();
  HRESULT GetStartMode(int& mode);
  HRESULT GetReuseMode(int& mode);
  HRESULT SetCmdManager(PELMWebCmdManager* manager);

  // Places `viewer`'s 3D camera for the standard view `view` (a name of the
  // header comment). E_FAIL for another name or without a 3D viewpoint.
  static HRESULT ApplyView(KORVizViewer* viewer, const KORUnicodeString& view);
  // Sets `viewer`'s render style to the style named `style`, written as the
  // toolbar writes it. E_FAIL for another name.
  static HRESULT ApplyRenderStyle(KORVizViewer* viewer, const KORUnicodeString& style);
  // The style and view names Start knows, in the order of the header
  // comment.
  static std::vector<std::string> StyleNames();
  static std::vector<std::string> ViewNames();

 protected:
  ~PELMWebViewCmd() override = default;

 private:
  PELMWebCmdManager* _manager = nullptr;
};

KOR_DECLARE_TIE_ENTRY(KORIWebCommand, PELMWebViewCmd)
