/*
 * Computes cameras that frame a box, turn about it or are checked before use. Fit and Fit2D work
 * back from the frame KORVizCamera builds, so their tangents and extents must follow the same
 * conventions as Make3D and Make2D. Most of the work starts from Corners, which refuses empty and
 * non-finite boxes and gives the eight corners and the centre. The functions keep no state between
 * calls apart from the list of view names.
 */
#include "KORVizFraming.h"

#include <algorithm>
#include <cmath>

#include "KORVizScene.h"

namespace {

using Vec = KORVizCamera::Vector;

double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
bool Normalise(Vec& v) {
  const double n = std::sqrt(Dot(v, v));
  if (!(n > 1e-300) || !std::isfinite(n)) return false;
  for (double& c : v) c /= n;
  return true;
}

// A named direction to look in. The vectors need be neither unit nor square to each other, since
// Fit sees to both; "Iso" depends on that.
struct StandardView {
  const char* name;
  Vec sight;
  Vec up;
};

// As the viewer's predefined views look: +z up, the front seen along +y.
constexpr StandardView kViews[] = {
    {"Front", {0, 1, 0}, {0, 0, 1}},  {"Back", {0, -1, 0}, {0, 0, 1}}, {"Left", {1, 0, 0}, {0, 0, 1}},
    {"Right", {-1, 0, 0}, {0, 0, 1}}, {"Top", {0, 0, -1}, {0, 1, 0}},  {"Bottom", {0, 0, 1}, {0, 1, 0}},
    {"Iso", {-1, 1, -1}, {0, 0, 1}},
};

// The share of the frame's half extent the fitted box may take.
constexpr double kFill = 0.9;

// Bits 0, 1 and 2 of the corner number choose the high x, y and z. So corners[0] is the minimum
// and corners[7] the maximum, which Fit2D and TurntableBox rely on.
bool Corners(const KORMathBox3f& box, Vec corners[8], Vec& centre) {
  if (box.IsEmpty()) return false;
  const KORMathPointf& a = box.GetMin();
  const KORMathPointf& b = box.GetMax();
  for (float v : {a.x, a.y, a.z, b.x, b.y, b.z})
    if (!std::isfinite(v)) return false;
  for (int corner = 0; corner < 8; ++corner)
    corners[corner] = {corner & 1 ? double(b.x) : double(a.x), corner & 2 ? double(b.y) : double(a.y),
                       corner & 4 ? double(b.z) : double(a.z)};
  // Halves first: the sum of two coordinates near the float range's end
  // stays within double's anyway, but this keeps the centre exact.
  centre = {a.x / 2.0 + b.x / 2.0, a.y / 2.0 + b.y / 2.0, a.z / 2.0 + b.z / 2.0};
  return true;
}

}  // namespace

const std::vector<std::string>& KORVizFraming::ViewNames() {
  // Filled on the first call, in the order of the table, and kept, so the reference returned stays
  // valid.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const StandardView& v : kViews) list.push_back(v.name);
    return list;
  }();
  return names;
}

// The match is exact: "front" is not a view, "Front" is.
bool KORVizFraming::IsView(const std::string& name) {
  for (const StandardView& v : kViews)
    if (name == v.name) return true;
  return false;
}

// Fails for an unknown view and for a box Corners refuses, leaving `camera` alone. A failure of
// the last checks, on non-finite results, comes after `camera` was overwritten.
bool KORVizFraming::Fit(const std::string& view, const KORMathBox3f& box, KORVizCamera::Projection projection,
                        int width, int height, KORVizCamera::View3D& camera) {
  const StandardView* chosen = nullptr;
  for (const StandardView& v : kViews)
    if (view == v.name) chosen = &v;
  Vec corners[8], centre;
  if (chosen == nullptr || !Corners(box, corners, centre)) return false;
  Vec f = chosen->sight;
  Normalise(f);
  Vec u = chosen->up;
  // For "Iso" `along` is about -0.577, and the up becomes (-0.408, 0.408, 0.816) once made unit.
  const double along = Dot(u, f);
  for (int i = 0; i < 3; ++i) u[i] -= along * f[i];
  Normalise(u);
  const Vec r = Cross(f, u);

  // The corners in the camera's axes, from the box's centre.
  double lateralX = 0, lateralY = 0, behind = 0, size = 0;
  double x[8], y[8], z[8];
  for (int k = 0; k < 8; ++k) {
    const Vec d{corners[k][0] - centre[0], corners[k][1] - centre[1], corners[k][2] - centre[2]};
    x[k] = Dot(d, r);
    y[k] = Dot(d, u);
    z[k] = Dot(d, f);
    lateralX = std::max(lateralX, std::fabs(x[k]));
    lateralY = std::max(lateralY, std::fabs(y[k]));
    // How far the box reaches from its centre towards the eye; z grows away from the eye.
    behind = std::max(behind, -z[k]);
    size = std::max(size, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
  }
  // A box of no extent (one point) is framed as a small one around it.
  if (!(size > 0.0)) {
    const double magnitude = std::max({std::fabs(centre[0]), std::fabs(centre[1]), std::fabs(centre[2])});
    // The size follows the coordinates, so that it does not vanish beside them: a point at 5000
    // gets 0.005, one at the origin 0.001.
    size = std::max(magnitude * 1e-6, 1e-3);
    lateralX = lateralY = behind = size;
    for (int k = 0; k < 8; ++k) {
      x[k] = (k & 1 ? 1 : -1) * size;
      y[k] = (k & 2 ? 1 : -1) * size;
      z[k] = (k & 4 ? 1 : -1) * size;
    }
  }
  camera = KORVizCamera::View3D();
  camera.sight = f;
  camera.up = u;
  camera.angle = 30;
  camera.zoom = 1;
  const double aspect = static_cast<double>(std::max(width, 1)) / std::max(height, 1);
  const double tanHalf = std::tan(camera.angle * M_PI / 360.0);
  // The same rule for the shorter side as in Make3D; if the two differed, the fitted box would not
  // fill the intended share of the frame.
  const double tanY = aspect >= 1.0 ? tanHalf : tanHalf / aspect;
  const double tanX = tanY * aspect;
  double distance = 0;
  double shiftX = 0, shiftY = 0;  // the eye moved across the sight, to centre the silhouette
  if (projection == KORVizCamera::Projection::kPerspective) {
    // The nearest eye on the line through the aim point from which every
    // corner lies within the frame's share; the aim point then moved so
    // that the corners' pictures spread evenly about the middle (a nearer
    // corner looks larger), a few times over.
    for (int round = 0; round < 6; ++round) {
      // A corner is inside the share when |x - shiftX| is at most (distance + z) * tanX * kFill,
      // solved here for the distance. With tanX 0.5, a corner 9 to the side and 3 nearer than the
      // centre needs 9 / 0.45 + 3 = 23.
      distance = 0;
      for (int k = 0; k < 8; ++k)
        distance = std::max({distance, std::fabs(x[k] - shiftX) / (tanX * kFill) - z[k],
                             std::fabs(y[k] - shiftY) / (tanY * kFill) - z[k]});
      // Keeps the eye outside the box, so that the depths divided by below are above 0.
      distance = std::max(distance, behind + size * 0.05);
      double loX = INFINITY, hiX = -INFINITY, loY = INFINITY, hiY = -INFINITY;
      for (int k = 0; k < 8; ++k) {
        const double depth = distance + z[k];
        loX = std::min(loX, (x[k] - shiftX) / depth);
        hiX = std::max(hiX, (x[k] - shiftX) / depth);
        loY = std::min(loY, (y[k] - shiftY) / depth);
        hiY = std::max(hiY, (y[k] - shiftY) / depth);
      }
      // The middle of the picture is a tangent; times the distance it is a length at the aim
      // point. The next round then fits the distance to the new aim.
      shiftX += (loX + hiX) / 2 * distance;
      shiftY += (loY + hiY) / 2 * distance;
    }
  } else {
    // Parallel rays: the eye just outside the box, the extent fitted.
    distance = behind + size * 0.05;
    // With aspect 2, lateralX 90 and lateralY 30 the half height is max(30, 45) / 0.9 = 50 and the
    // half width 100, of which 90 is the wanted share. orthoHalf belongs to the shorter side, as
    // Make3D reads it.
    const double halfY = std::max(lateralY, lateralX / aspect) / kFill;
    camera.orthoHalf = aspect >= 1.0 ? halfY : halfY * aspect;
  }
  for (int i = 0; i < 3; ++i) camera.eye[i] = centre[i] - f[i] * distance + r[i] * shiftX + u[i] * shiftY;
  for (double c : camera.eye)
    if (!std::isfinite(c)) return false;
  return std::isfinite(camera.orthoHalf);
}

bool KORVizFraming::Fit2D(const KORMathBox3f& box, int width, int height, KORVizCamera::View2D& camera) {
  Vec corners[8], centre;
  if (!Corners(box, corners, centre)) return false;
  const double w = corners[7][0] - corners[0][0];
  const double h = corners[7][1] - corners[0][1];
  camera.eye[0] = centre[0];
  camera.eye[1] = centre[1];
  // Stays infinite for a box with neither width nor height, which then gets zoom 1. A box flat in
  // one direction is fitted by the other.
  double zoom = INFINITY;
  // Pixels per unit: a box 200 wide in a picture of 800 gives 800 * 0.9 / 200 = 3.6.
  if (w > 0) zoom = std::min(zoom, std::max(width, 1) * kFill / w);
  if (h > 0) zoom = std::min(zoom, std::max(height, 1) * kFill / h);
  if (!std::isfinite(zoom) || !(zoom > 0)) zoom = 1.0;
  camera.zoom = zoom;
  return true;
}

// Moves the eye round the box's centre and turns the sight and the up with it, so the box keeps
// its distance; the other settings are copied. An axis without direction or an unusable box gives
// the camera back unchanged.
KORVizCamera::View3D KORVizFraming::Turn(const KORVizCamera::View3D& camera, const KORMathBox3f& box,
                                         const KORVizCamera::Vector& axis, double degrees) {
  Vec k = axis;
  Vec corners[8], centre;
  if (!Normalise(k) || !Corners(box, corners, centre)) return camera;
  const double angle = degrees * M_PI / 180.0;
  const double c = std::cos(angle), s = std::sin(angle);
  // Rodrigues' rotation of a vector about the unit axis k.
  const auto turn = [&](const Vec& v) {
    // The turn is right-handed: 90 degrees about +z takes (1,0,0) to (0,1,0).
    const Vec kv = Cross(k, v);
    const double kd = Dot(k, v) * (1 - c);
    return Vec{v[0] * c + kv[0] * s + k[0] * kd, v[1] * c + kv[1] * s + k[1] * kd, v[2] * c + kv[2] * s + k[2] * kd};
  };
  KORVizCamera::View3D turned = camera;
  const Vec offset = turn({camera.eye[0] - centre[0], camera.eye[1] - centre[1], camera.eye[2] - centre[2]});
  for (int i = 0; i < 3; ++i) turned.eye[i] = centre[i] + offset[i];
  turned.sight = turn(camera.sight);
  turned.up = turn(camera.up);
  return turned;
}

// Gives the first reason why the camera cannot be used, or an empty string. It reports sights,
// ups, angles, zooms and eyes that Make3D would quietly replace by defaults.
std::string KORVizFraming::Degenerate(const KORVizCamera::View3D& camera, double focus) {
  Vec f = camera.sight;
  if (!Normalise(f)) return "its sight has no direction";
  Vec u = camera.up;
  if (!Normalise(u)) return "its up has no direction";
  // The cosine limit also refuses directions within about 0.0026 degrees of parallel or opposite.
  if (std::fabs(Dot(f, u)) > 1.0 - 1e-9) return "its up is parallel to its sight";
  // A negative focus passes; NaN and infinity are refused with the same words as 0.
  if (!(focus != 0.0) || !std::isfinite(focus)) return "its focus is 0";
  if (!(camera.angle > 0.0 && camera.angle < 180.0)) return "its angle is not between 0 and 180 degrees";
  if (!(camera.zoom > 0.0) || !std::isfinite(camera.zoom)) return "its zoom is not above 0";
  for (double c : camera.eye)
    if (!std::isfinite(c)) return "its eye is not finite";
  return "";
}

KORMathBox3f KORVizFraming::SceneBox(KORVizViewer* viewer, KORViewpoint* viewpoint) {
  if (viewpoint == nullptr) return KORMathBox3f();
  return KORVizScene(viewer, viewpoint).GetBox();
}

// A box that holds the given one at whatever angle it is turned about the vertical axis through
// its centre. The radius is half the diagonal in x and y: a 6 by 8 box has radius 5 and becomes 10
// by 10, with its height unchanged.
KORMathBox3f KORVizFraming::TurntableBox(const KORMathBox3f& box) {
  Vec corners[8], centre;
  if (!Corners(box, corners, centre)) return box;
  const double dx = corners[7][0] - centre[0], dy = corners[7][1] - centre[1];
  const double r = std::sqrt(dx * dx + dy * dy);
  KORMathBox3f turned;
  // Clamped because a double beyond the float range has no defined conversion, and the radius can
  // push a side of a huge box past it.
  const auto f = [](double v) { return static_cast<float>(std::clamp(v, -3.4e38, 3.4e38)); };
  turned.Extend(f(centre[0] - r), f(centre[1] - r), f(corners[0][2]));
  turned.Extend(f(centre[0] + r), f(centre[1] + r), f(corners[7][2]));
  return turned;
}
