// PELMWebSelector: the selection agent of one viewer. It puts a manipulator
// over the viewer's top-level representations and an indicator over the
// empty background, turns the clicks they report into selection paths (from
// the model root to the picked object, cut by the selection filter) and puts
// those paths into the current selection set. What the selection looks like
// (highlights, status bar, manipulators of the selected objects,
// pre-highlight under the mouse) is its PELMWebSelectionFeedback.
//
// The selector holds one reference on its viewer and owns its manipulator,
// indicator, filters and feedback; the selection set is not owned, and the
// selector forgets it when the set goes away. Registered as the
// implementation of KORIWebSelector (linked adapter). Reference counted;
// not thread-safe: the viewer's user-interface thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KORCommand.h"
#include "KORIWebSelector.h"
#include "KORIndicator.h"
#include "KORInterface.h"
#include "KORManipulator.h"
#include "KORPtr.h"
#include "KORRawCollPV.h"
#include "KORTypes.h"
#include "KORVizViewer.h"

class KORPathElement;
class KORPickPath;
class KORRep;
class KORRepPath;
class PELMWebCSO;
class PELMWebSelectionFeedback;

class PELMWEB_EXPORT PELMWebSelector : public KORCommand {
  KOR_DECLARE_CLASS(PELMWebSelector)
 public:
  // The default filter's one name.
  static constexpr const char* kDefaultFilterName = "KORIWebSelectable";
  // The environment variable that turns pre-highlighting on (any value).
  static constexpr const char* kPreHighlightVariable = "ZELPAEnableHighlight";

  // A selector for `viewer` (held; may be null, which gives a selector that
  // never selects), with one reference for the caller. In 2D it covers every
  // top-level representation of the main 2D viewpoint (the selectable ones
  // twice); in 3D it covers the selectable top-level representations, and
  // gets no manipulator at all when the scene is empty.
  explicit PELMWebSelector(KORVizViewer* viewer);

  // --- KORIWebSelector ----------------------------------------------------
  // The selection set that clicks fill (not owned; null: none). The selector
  // subscribes to its two events and ends the subscriptions to a set given
  // before.
  void SetCSO(PELMWebCSO* cso);
  // Start or stop covering `rep`; E_FAIL without a manipulator or for null.
  HRESULT AddRepToSelector(KORRep* rep);
  HRESULT RemoveRepToSelector(KORRep* rep);
  // The filter becomes a copy of the zero-terminated names of `classNames`
  // (representation class names) or of `interfaceNames` (interface names the
  // picked model objects must answer); null entries are skipped and a null
  // list gives an empty filter, which selects nothing. S_OK.
  HRESULT SetSelectionFilter(KORRawCollPV* classNames);
  HRESULT SetSelectionFilterByModel(KORRawCollPV* interfaceNames);
  // Back to the default filter (by model, "KORIWebSelectable"). S_OK.
  HRESULT ResetSelectionFilter();
  // Clicks, moves and background clicks are handled, or ignored. S_OK.
  HRESULT Enable();
  HRESULT Disable();
  // On or off by the lowest bit. S_OK.
  HRESULT SetMultiSelection(int multiSelection);
  HRESULT SetPreHighlight(int preHighlight);

  // --- Paths --------------------------------------------------------------
  // The selection path of the pick path `pick` under the filter in force: a
  // new path with one reference for the caller, or null (`path` is left as
  // the caller set it) when nothing may be selected there.
  void BuildPathElement(KORPickPath* pick, KORPathElement*& path);
  // Appends to `path` the model objects of the representations of `pick`
  // from its current position down, then the picked sub-element of a
  // surfacic leaf. A representation without model object (or that is its own)
  // is named by a new PELMWebModelForRep.
  static void GenerateModelPathFromRepPath(KORPickPath& pick, KORPathElement& path);
  // Fills `repPath` (emptied first) with the representations of the objects
  // of `path` that answer KORIWebGeoVisu and the indices of its
  // sub-element objects. Does nothing for a null path.
  static void BuildRepPath(KORPathElement* path, KORRepPath& repPath);

  // --- State, for the viewer's owner and tests ----------------------------
  KORVizViewer* GetViewer() const { return _viewer.Get(); }
  PELMWebCSO* GetCSO() const { return _cso; }
  // Borrowed; null when the selector has none.
  KORManipulator* GetManipulator() const { return _manipulator; }
  KORIndicator* GetIndicator() const { return _indicator; }
  const std::vector<std::string>& GetSelectionFilter() const { return _selectionFilter; }
  bool IsFilterByModel() const { return _filterByModel; }
  bool IsDisabled() const { return _disabled; }
  bool IsMultiSelection() const { return _multiSelection; }
  bool IsPreHighlight() const { return _preHighlight; }
  PELMWebSelectionFeedback& GetFeedback() const { return *_feedback; }

 protected:
  // Ends its subscriptions, takes its indicator out of the viewer when it is
  // still the viewer's, destroys the manipulator and the indicator, and
  // takes every highlight it made away.
  ~PELMWebSelector() override;
  // The selection set went away: forget it.
  void OnPublisherGone(KORCallbackManager* manager) override;

 private:
  friend class PELMWebSelectionFeedback;

  void ActivateCB(KORCommand* sender, KORNotification* notification, void* data);
  void EndActivateCB(KORCommand* sender, KORNotification* notification, void* data);
  void IndicatorCB(KORCommand* sender, KORNotification* notification, void* data);
  void MoveOverCB(KORCommand* sender, KORNotification* notification, void* data);
  void EndPreactivateCB(KORCommand* sender, KORNotification* notification, void* data);
  void ManipulateCB(KORCommand* sender, KORNotification* notification, void* data);
  void AddElementInCSOCB(const char* event, void* publisher, KORNotification* notification, void* data,
                         KORCallback callback);
  void RemoveElementFromCSOCB(const char* event, void* publisher, KORNotification* notification, void* data,
                              KORCallback callback);
  void ForgetCSO();
  bool Selects(KORBaseUnknown* model) const;

  KORPtr<KORVizViewer> _viewer;
  KORCallback _manipulatorCallbackIds[4] = {0, 0, 0, 0};
  KORCallback _indicatorCallbackId = 0;
  KORCallback _csoAddCallbackId = 0;
  KORCallback _csoRemoveCallbackId = 0;
  PELMWebCSO* _cso = nullptr;
  const std::vector<std::string> _defaultFilter{kDefaultFilterName};
  std::vector<std::string> _selectionFilter;  // a copy of the caller's names
  KORManipulator* _manipulator = nullptr;     // the maker's reference, given back by Destroy
  KORIndicator* _indicator = nullptr;         // the same
  std::unique_ptr<PELMWebSelectionFeedback> _feedback;
  bool _preHighlight = false;
  bool _filterByModel = true;
  bool _disabled = false;
  bool _multiSelection = true;
};

KOR_DECLARE_TIE_ENTRY(KORIWebSelector, PELMWebSelector)
