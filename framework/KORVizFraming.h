// KORVizFraming: cameras fitted to a scene's box for pictures, apart from any
// viewpoint: the seven standard views ("Front", "Back", "Left", "Right",
// "Top", "Bottom", "Iso", looking as the viewer's predefined views look),
// placed so that the whole box shows within the frame with a margin, for a
// perspective or an orthographic picture; and the turns of a turntable.
// Everything is computed in double precision: a box near the float range's
// ends (±3e38) still gives a finite camera, and a box that is not finite
// gives none. Static functions; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "KORMathBox3f.h"
#include "KORTypes.h"
#include "KORVizCamera.h"

class KORViewpoint;
class KORVizViewer;

class KOR_EXPORT KORVizFraming {
 public:
  // The names of the standard views, in the order above.
  static const std::vector<std::string>& ViewNames();
  static bool IsView(const std::string& name);

  // The camera of the standard view `view` fitted to `box` in a frame of
  // `width` by `height` pixels (angle 30 degrees, zoom 1). False when `view`
  // is no standard view, `box` is empty or a corner of it is not finite.
  static bool Fit(const std::string& view, const KORMathBox3f& box, KORVizCamera::Projection projection, int width,
                  int height, KORVizCamera::View3D& camera);

  // The box of the placed geometry `viewpoint` of `viewer` shows, as the
  // renderer draws it; empty without geometry.
  static KORMathBox3f SceneBox(KORVizViewer* viewer, KORViewpoint* viewpoint);

  // The box that holds `box` turned any amount about the vertical (z) line
  // through its centre: a turntable fitted to it keeps its distance.
  static KORMathBox3f TurntableBox(const KORMathBox3f& box);

  // A 2D camera showing the x, y extent of `box` in the frame with a margin;
  // false as Fit.
  static bool Fit2D(const KORMathBox3f& box, int width, int height, KORVizCamera::View2D& camera);

  // `camera` turned by `degrees` about the line through the centre of `box`
  // along `axis` (right-handed); the camera unchanged when the axis has no
  // length or `box` is empty.
  static KORVizCamera::View3D Turn(const KORVizCamera::View3D& camera, const KORMathBox3f& box,
                                   const KORVizCamera::Vector& axis, double degrees);

  // Why `camera` (a viewpoint's, as the script left it) cannot show
  // anything: a zero or non-finite sight, an up along the sight, a focus of
  // 0, an angle of 0 or 180 (or outside), a zoom of 0 or below; empty when
  // it can.
  static std::string Degenerate(const KORVizCamera::View3D& camera, double focus);
};
