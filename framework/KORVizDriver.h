// KORVizDriver: plays, for one viewer, the parts that the platform and the
// user play in a real session: it builds the scene, says what lies under the
// mouse, and performs the user's gestures, sending each manipulator the
// notifications the viewer would send. For tests and for the host; the
// library never calls it.
//
// Every gesture notification is a KORVueNotification of the gesture's kind
// carrying a KORViewerEvent with a device event (the modifier given, 0 for a
// plain gesture) and a copy of the viewer's current pick path:
//   Click           the covering manipulator: KORActivate, KOREndActivate;
//                   over nothing covered, the indicator: KORBeginManipulate,
//                   KOREndManipulate
//   ClickBackground the indicator: KORBeginManipulate, KOREndManipulate
//   MoveOver        KOREndPreactivate to the manipulator left, if another;
//                   KORMove to the covering manipulator
//   Leave           KOREndPreactivate to the manipulator left
//   Begin/Manipulate/EndManipulate: the kind named, to the manipulator given
// The covering manipulator of a representation is the one that began last to
// cover the nearest representation of its pick path, from the leaf upwards.
//
// The driver holds a reference on the viewer and on the manipulator the
// mouse is over. Not thread-safe.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "KOR3DBagRep.h"
#include "KORManipulator.h"
#include "KORPickPath.h"
#include "KORPtr.h"
#include "KORSurfacicRep.h"
#include "KORVizViewer.h"

class KOR_EXPORT KORVizDriver {
 public:
  // REQUIRES: `viewer` is not null.
  explicit KORVizDriver(KORVizViewer* viewer);
  KORVizDriver(const KORVizDriver&) = delete;
  KORVizDriver& operator=(const KORVizDriver&) = delete;
  ~KORVizDriver();

  KORVizViewer* GetViewer() const { return _viewer.Get(); }

  // Scene. Each call makes a representation, puts it under `parent` (null:
  // the root of the main viewpoint, the 3D one when there is one) and gives
  // it a model identificator naming `model` when `model` is not null. The
  // result is borrowed (the parent holds it); null without a viewpoint.
  // AddRep makes a KOR3DRep in a 3D viewer and a KOR2DRep in a 2D one.
  KORRep* AddRep(KORBaseUnknown* model, KORRep* parent = nullptr);
  // A bag, placed by `matrix` when it is not null.
  KOR3DBagRep* AddBag(KORBaseUnknown* model, const KOR4x4Matrix* matrix = nullptr, KORRep* parent = nullptr);
  // A surfacic representation with `faceCount` faces then `edgeCount` edges,
  // each a new graphic primitive.
  KORSurfacicRep* AddSurfacicRep(KORBaseUnknown* model, int faceCount, int edgeCount, KORRep* parent = nullptr);

  // A new pick path (one reference for the caller) from the top-level
  // representation down to `leaf`, in the viewpoint that shows it, with
  // `subElement` picked (-1 for none) and the product of the bag matrices on
  // the way, from the leaf upwards; null when `leaf` is not in the scene.
  KORPickPath* MakePickPath(KORRep* leaf, int subElement = -1);
  // Puts the mouse over `leaf` (null: over nothing, an empty path) without
  // sending anything; E_FAIL when `leaf` is not in the scene.
  HRESULT SetCurrentPath(KORRep* leaf, int subElement = -1);
  // The manipulator that catches gestures over `leaf`, borrowed; null when
  // none covers it.
  KORManipulator* FindManipulator(KORRep* leaf);

  // Gestures (see the header comment). Each fails with E_FAIL, sending
  // nothing, when `leaf` is not in the scene or nobody would receive it.
  HRESULT Click(KORRep* leaf, int modifier = 0, int subElement = -1);
  HRESULT ClickBackground(int modifier = 0);
  HRESULT MoveOver(KORRep* leaf, int subElement = -1);
  // Always S_OK; the current path becomes empty.
  HRESULT Leave();
  HRESULT BeginManipulate(KORManipulator* manipulator, int modifier = 0);
  HRESULT Manipulate(KORManipulator* manipulator, int modifier = 0);
  HRESULT EndManipulate(KORManipulator* manipulator, int modifier = 0);

  // Sends `target` one notification of `kind`, as a gesture does.
  void Send(KORManipulator* target, const char* kind, int modifier = 0);

  // Screen. The driver lays the scene out on a flat screen of its own, in
  // pixels: `leaf` shows in the rectangle of `width` by `height` pixels whose
  // top left corner is column `x`, row `y` (a later rectangle lies over an
  // earlier one). With `subElementCount` above 0 the rectangle is cut into
  // that many columns of equal width, sub-elements 0, 1, ... from the left.
  // Takes a reference on `leaf`. E_FAIL when `leaf` is not in the scene or a
  // size is not positive.
  HRESULT SetScreenRect(KORRep* leaf, int x, int y, int width, int height, int subElementCount = 0);
  // The representation shown at pixel (`x`, `y`), borrowed, with the
  // sub-element there in `subElement` (-1 for none) when it is not null;
  // null over the background.
  KORRep* RepAt(int x, int y, int* subElement = nullptr) const;
  // A click at pixel (`x`, `y`): Click on what is shown there (with its
  // sub-element), else ClickBackground.
  HRESULT ClickAt(int x, int y, int modifier = 0);

  // Picture. A picker gives the pick path at a pixel of a drawn picture of
  // the viewer (one reference for the caller, null over the background), as
  // KORVizRenderer::Pick does. Once one is set, what the picture shows at a
  // pixel lies over the flat screen: RepAt and ClickAt ask the picker first,
  // and ClickAt clicks with the path it gives. An empty function: none.
  using Picker = std::function<KORPickPath*(int x, int y)>;
  void SetPicker(Picker picker) { _picker = std::move(picker); }
  // A click with `path` as the viewer's current pick path (copied): to the
  // manipulator covering its leaf, else to the indicator. E_FAIL, sending
  // nothing, when the path is empty, its leaf is not in the scene or nobody
  // would receive it.
  HRESULT ClickPath(const KORPickPath& path, int modifier = 0);

 private:
  struct ScreenRect {
    KORPtr<KORRep> rep;
    int x, y, width, height, subElementCount;
  };

  KORRep* DefaultParent() const;
  KORRep* ScreenRepAt(int x, int y, int* subElement) const;
  HRESULT ClickIndicator(int modifier);

  KORPtr<KORVizViewer> _viewer;
  KORPtr<KORManipulator> _hovered;
  std::vector<ScreenRect> _screen;
  Picker _picker;
};
