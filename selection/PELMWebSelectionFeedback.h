// PELMWebSelectionFeedback: how a selector shows its selection. Paths added
// to the selection set are highlighted (a whole representation, or only the
// picked sub-elements of a surfacic representation through a highlight bag
// added to the main 3D viewpoint), the status bar names what was selected
// ("Multi selection" for several paths at once, the empty text after a
// removal), and selected model objects that answer KORIWebSelected hand out
// manipulators whose drags are forwarded to them. Under the mouse, what a
// click would select is pre-highlighted by furtive drawing.
//
// The feedback follows the selection set, not the order of its events: a
// path is shown once it is in the set and taken away once it has left it,
// whatever the set's other listeners do inside their callbacks (one that
// removes a path it was just told was added, or adds back one it was told
// was removed, leaves the feedback in agreement with the set). Furtive
// drawings it made (pre-highlight, manipulation path) are erased when they
// end and when the selector goes.
//
// Owned by its selector and working for it. It holds one reference on each
// highlight path and bag, on each selected object and its manipulators, on
// the pre-highlighted representation and on the manipulation path; looking
// a removed path up is a hash lookup. Not thread-safe: the viewer's
// user-interface thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <unordered_map>
#include <vector>

#include "KOR3DBagRep.h"
#include "KORBaseUnknown.h"
#include "KORCallbackManager.h"
#include "KORManipulator.h"
#include "KORPathElement.h"
#include "KORPtr.h"
#include "KORRepPath.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"

class KORNotification;
class KORPathElement;
class KORPickPath;
class KORVizViewer;
class PELMWebSelector;

class PELMWEB_EXPORT PELMWebSelectionFeedback {
 public:
  static constexpr const char* kMultiSelectionText = "Multi selection";

  explicit PELMWebSelectionFeedback(PELMWebSelector& selector);
  PELMWebSelectionFeedback(const PELMWebSelectionFeedback&) = delete;
  PELMWebSelectionFeedback& operator=(const PELMWebSelectionFeedback&) = delete;
  ~PELMWebSelectionFeedback();

  // The selection set's events (a PELMWebCSONotification; anything else
  // does nothing).
  void AddElements(KORNotification* notification);
  void RemoveElements(KORNotification* notification);
  // The mouse moves over the covered representations, or leaves them.
  void MoveOver();
  void EndPreactivate();
  // A drag notification of a selected object's manipulator `manipulator`.
  void Manipulate(KORCommand* manipulator, KORNotification* notification);
  // Takes every highlight bag out of the viewpoint, ends the subscriptions
  // to the selected objects' manipulators and releases every reference.
  // Called by the selector before it goes; harmless twice.
  void TearDown();

  // The status text of a selection path: the display name of the leaf's
  // reference object, then those of the objects above it that have one,
  // joined by "/" (leaf first). Empty for a null path.
  static void GetStatusMessage(KORPathElement* path, KORUnicodeString& text);
  // The same over the representations of a pick path and their model objects.
  static void GetStatusMessageForPreHighlight(KORPickPath& pick, KORUnicodeString& text);
  // Rep path comparison: same representations in order, and the same
  // sub-element indices; false when either is null.
  static bool AreRepPathsEqual(const KORRepPath* a, const KORRepPath* b);

  // --- State, for tests and tools -----------------------------------------
  const KORUnicodeString& GetStatusText() const { return _statusText; }
  // The sub-element highlights in force, oldest first.
  int GetHighlightCount() const { return static_cast<int>(_highlights.size()); }
  std::vector<KOR3DBagRep*> GetHighlightBags() const;
  // The selected objects that handed out manipulators, and those manipulators.
  int GetSelectedObjectCount() const { return static_cast<int>(_selected.size()); }
  KORRep* GetPreHighlightedRep() const { return _preHighlightedRep.Get(); }
  const KORRepPath& GetPreHighlightPath() const { return *_preHighlightPath; }
  const KORRepPath* GetManipulationPath() const { return _manipulationPath.Get(); }

 private:
  using Key = std::vector<std::uintptr_t>;
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  struct HighlightEntry {
    Key key;
    KORPtr<KORRepPath> path;
    KORPtr<KOR3DBagRep> bag;
  };
  struct Selected {
    KORBaseUnknown* impl;
    KORPtr<KORBaseUnknown> object;
    std::vector<KORPtr<KORManipulator>> manipulators;
    std::vector<KORCallback> callbacks;
  };

  static Key KeyOf(const KORRepPath& path);
  static Key KeyOf(const KORPathElement& path);
  // True when `path` is in the selector's set (or the selector has none).
  bool InSet(KORPathElement* path) const;
  void ErasePreHighlight(KORVizViewer& viewer);
  void HighlightPath(KORRepPath& path);
  void UnhighlightPath(KORRepPath& path);
  void SelectObject(KORPathElement* path);
  void UnselectObject(KORPathElement* path);
  void EndSubscriptions(Selected& selected);
  void RemoveBag(KOR3DBagRep* bag);
  void ShowStatus(const KORUnicodeString& text);

  PELMWebSelector& _selector;
  // The selection paths shown now, by their objects when they were shown:
  // the path notified (held) and its size then.
  struct Shown {
    KORPtr<KORPathElement> notified;
    int size;
  };
  std::unordered_map<Key, Shown, KeyHash> _shown;
  std::unordered_map<const KORPathElement*, const Key*> _shownPaths;  // by the path notified
  std::list<HighlightEntry> _highlights;
  std::unordered_map<Key, std::deque<std::list<HighlightEntry>::iterator>, KeyHash> _highlightIndex;
  std::list<Selected> _selected;
  std::unordered_map<KORBaseUnknown*, std::deque<std::list<Selected>::iterator>> _selectedIndex;
  KORPtr<KORRep> _preHighlightedRep;
  KORPtr<KORRepPath> _preHighlightPath;
  bool _savedHighlight = false;
  KORPtr<KORRepPath> _manipulationPath;
  KORUnicodeString _statusText;
};
