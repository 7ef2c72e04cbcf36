/*
 * Turns viewpoints into view and projection matrices, and pixels back into rays. Make3D and Make2D
 * replace unusable values by defaults, so they return a camera for whatever they are given. They
 * also store the eye, the axes and the half extents of the frame, from which Ray undoes what
 * Project does. Matrices are column-major, the element of row r and column c at c * 4 + r, and
 * pixels count from the top left corner with y downwards.
 */
#include "KORVizCamera.h"

#include <algorithm>
#include <cmath>

namespace {

using Vec = std::array<double, 3>;

double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec Cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Length(const Vec& v) { return std::sqrt(Dot(v, v)); }
// `v` made unit; false (leaving it) when it has no finite, non-zero length.
bool Normalise(Vec& v) {
  const double n = Length(v);
  // Written as a negation so that a NaN length fails the test too.
  if (!(n > 1e-30) || !std::isfinite(n)) return false;
  for (double& c : v) c /= n;
  return true;
}

}  // namespace

KORVizCamera::Matrix KORVizCamera::Identity() {
  Matrix m{};
  m[0] = m[5] = m[10] = m[15] = 1;
  return m;
}

// The product applies `b` first and `a` second, so a view-projection goes on the left and a
// placement on the right.
KORVizCamera::Matrix KORVizCamera::Multiply(const Matrix& a, const Matrix& b) {
  Matrix p{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
      p[c * 4 + r] = sum;
    }
  return p;
}

KORVizCamera::Matrix KORVizCamera::FromMatrix(const KOR4x4Matrix& m) {
  Matrix out{};
  // Element (0, 3) lands at index 12, where Transform and Project read the shift in x.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[c * 4 + r] = m.Get(r, c);
  return out;
}

// The box around the eight moved corners, which can be larger than a tight box around the turned
// contents. An empty box stays empty instead of gaining corners.
KORMathBox3f KORVizCamera::Transform(const Matrix& m, const KORMathBox3f& box) {
  KORMathBox3f out;
  if (box.IsEmpty()) return out;
  const KORMathPointf& lo = box.GetMin();
  const KORMathPointf& hi = box.GetMax();
  for (int corner = 0; corner < 8; ++corner) {
    // The bits of `corner` choose the high side of x, y and z: corner 5 is (hi.x, lo.y, hi.z).
    const double p[3] = {corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
    double q[3];
    // The bottom row of `m` is not used, so the matrix has to be affine, without perspective.
    for (int r = 0; r < 3; ++r) q[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
    out.Extend(static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]));
  }
  return out;
}

KORVizCamera::View3D KORVizCamera::ViewOf(const KOR3DViewpoint& viewpoint) {
  View3D view;
  const KORMathPointf& e = viewpoint.GetEye();
  view.eye = {e.x, e.y, e.z};
  view.sight = {viewpoint.GetSight().x, viewpoint.GetSight().y, viewpoint.GetSight().z};
  view.up = {viewpoint.GetUp().x, viewpoint.GetUp().y, viewpoint.GetUp().z};
  view.angle = viewpoint.GetAngle();
  view.zoom = viewpoint.GetZoom();
  return view;
}

KORVizCamera::View2D KORVizCamera::ViewOf(const KOR2DViewpoint& viewpoint) {
  View2D view;
  view.eye[0] = viewpoint.GetEye().x;
  view.eye[1] = viewpoint.GetEye().y;
  view.zoom = viewpoint.GetZoom();
  return view;
}

KORVizCamera KORVizCamera::Make3D(const KOR3DViewpoint& viewpoint, int width, int height, const KORMathBox3f& scene) {
  return Make3D(ViewOf(viewpoint), Projection::kPerspective, width, height, scene);
}

KORVizCamera KORVizCamera::Make3D(const View3D& view, Projection projection, int width, int height,
                                  const KORMathBox3f& scene) {
  KORVizCamera camera;
  camera._perspective = projection == Projection::kPerspective;
  camera._width = std::max(width, 1);
  camera._height = std::max(height, 1);
  camera._eye = view.eye;
  for (double& c : camera._eye)
    if (!std::isfinite(c)) c = 0;
  Vec f = view.sight;
  if (!Normalise(f)) f = {0, 0, -1};
  // The part of the up that lies along the sight is taken out: sight (0,0,-1) with up (0,1,-1)
  // gives `along` 1 and leaves (0,1,0).
  Vec u = view.up;
  const double along = Dot(u, f);
  for (int i = 0; i < 3; ++i) u[i] -= along * f[i];
  if (!Normalise(u)) {
    // An up along the sight (or none): any direction square to the sight.
    u = std::fabs(f[2]) < 0.9 ? Vec{0, 0, 1} : Vec{0, 1, 0};
    // The axis chosen above is far enough from the sight for a remainder of at least about 0.43 to
    // be left, so the Normalise that follows cannot fail.
    const double d = Dot(u, f);
    for (int i = 0; i < 3; ++i) u[i] -= d * f[i];
    Normalise(u);
  }
  // Already of unit length, as the sight and the up are unit vectors at right angles.
  const Vec r = Cross(f, u);
  camera._sight = f;

  Matrix& v = camera._view;
  v = Identity();
  // Right, up and backward become the rows of the rotation; the sight is negated because the
  // camera looks along its own -z.
  for (int i = 0; i < 3; ++i) {
    v[i * 4 + 0] = r[i];
    v[i * 4 + 1] = u[i];
    v[i * 4 + 2] = -f[i];
  }
  // The shift takes the eye to the origin. The third one has a plus sign because its row already
  // holds the negated sight.
  v[12] = -Dot(r, camera._eye);
  v[13] = -Dot(u, camera._eye);
  v[14] = Dot(f, camera._eye);

  double angle = view.angle;
  if (!(angle > 0.0 && angle < 180.0)) angle = 30.0;
  double zoom = view.zoom;
  if (!(zoom > 0.0) || !std::isfinite(zoom)) zoom = 1.0;
  // Half of the full angle, in radians, then divided by the zoom: 30 degrees gives 0.268 at zoom 1
  // and 0.134 at zoom 2.
  const double tanHalf = std::tan(angle * M_PI / 360.0) / zoom;
  const double aspect = static_cast<double>(camera._width) / camera._height;
  // The angle spans the shorter side of the picture. At 800x400 tanY is tanHalf and tanX twice
  // that; at 400x800 it is the other way round.
  camera._tanY = aspect >= 1.0 ? tanHalf : tanHalf / aspect;
  camera._tanX = camera._tanY * aspect;

  // Near and far planes around the depths of the scene's corners.
  double nearPlane = 0.1, farPlane = 1000.0;
  double lo = INFINITY, hi = -INFINITY, centre = 1.0;
  if (!scene.IsEmpty()) {
    const KORMathPointf& a = scene.GetMin();
    const KORMathPointf& b = scene.GetMax();
    for (int corner = 0; corner < 8; ++corner) {
      const Vec p{corner & 1 ? b.x : a.x, corner & 2 ? b.y : a.y, corner & 4 ? b.z : a.z};
      // Depth along the sight: positive in front of the eye, negative behind it.
      const double depth = Dot({p[0] - camera._eye[0], p[1] - camera._eye[1], p[2] - camera._eye[2]}, f);
      lo = std::min(lo, depth);
      hi = std::max(hi, depth);
    }
    centre = (lo + hi) / 2;
  }
  Matrix& p = camera._projection;
  p = Matrix{};
  if (!camera._perspective) {
    // Parallel: the frame spans what the perspective spans at the depth of
    // the scene's centre, unless the view gives its own extent.
    double half = view.orthoHalf;
    if (!(half > 0.0) || !std::isfinite(half)) half = std::max(std::fabs(centre), 1e-6) * tanHalf;
    if (!std::isfinite(half) || !(half > 0.0)) half = 1.0;
    camera._tanY = aspect >= 1.0 ? half : half / aspect;
    camera._tanX = camera._tanY * aspect;
    nearPlane = -1.0;
    farPlane = 1.0;
    if (std::isfinite(lo) && std::isfinite(hi)) {
      // One percent of the depth range, with a floor that keeps the planes apart for a flat scene
      // seen square on. Depths 10 to 20 give planes at 9.9 and 20.1. With parallel rays the near
      // plane may lie behind the eye.
      const double margin = std::max((hi - lo) * 0.01, 1e-6 * std::max(std::fabs(hi), 1.0));
      nearPlane = lo - margin;
      farPlane = hi + margin;
      if (!(farPlane > nearPlane) || !std::isfinite(farPlane - nearPlane)) {
        nearPlane = -1.0;
        farPlane = 1.0;
      }
    }
    // Kept for Ray, which starts its parallel rays on this plane.
    camera._near = nearPlane;
    p[0] = 1.0 / camera._tanX;
    p[5] = 1.0 / camera._tanY;
    p[10] = -2.0 / (farPlane - nearPlane);
    p[14] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    p[15] = 1.0;
    return camera;
  }
  if (!scene.IsEmpty()) {
    const double margin = std::max((hi - lo) * 0.01, 1e-6 * std::max(std::fabs(hi), 1.0));
    // With the eye inside a scene of depths -5 to 100 the margin is 1.05, the far plane 101.05 and
    // the near plane about 0.00101.
    farPlane = hi + margin;
    if (!(farPlane > 0.0) || !std::isfinite(farPlane)) farPlane = 1.0;  // everything behind the eye
    // A camera inside the scene sees from close by: the near plane is a
    // small fraction of the far one, for the depth buffer's precision.
    nearPlane = std::max(lo - margin, farPlane * 1e-5);
    if (!(nearPlane < farPlane)) nearPlane = farPlane * 1e-5;
  }
  p[0] = 1.0 / camera._tanX;
  p[5] = 1.0 / camera._tanY;
  p[10] = -(farPlane + nearPlane) / (farPlane - nearPlane);
  // Makes the clip w the depth in front of the eye, which gives the perspective division and lets
  // Project tell points behind the eye.
  p[11] = -1.0;
  p[14] = -2.0 * farPlane * nearPlane / (farPlane - nearPlane);
  return camera;
}

KORVizCamera KORVizCamera::Make2D(const KOR2DViewpoint& viewpoint, int width, int height) {
  return Make2D(ViewOf(viewpoint), width, height);
}

KORVizCamera KORVizCamera::Make2D(const View2D& view, int width, int height) {
  KORVizCamera camera;
  camera._perspective = false;
  camera._is3D = false;
  camera._width = std::max(width, 1);
  camera._height = std::max(height, 1);
  double zoom = view.zoom;
  if (!(zoom > 0.0) || !std::isfinite(zoom)) zoom = 1.0;
  // In 2D the zoom is pixels per unit: at zoom 4 and a width of 800, a point 100 units beside the
  // eye falls on the frame's edge.
  camera._scale = zoom;
  camera._eye2D[0] = std::isfinite(view.eye[0]) ? view.eye[0] : 0.0;
  camera._eye2D[1] = std::isfinite(view.eye[1]) ? view.eye[1] : 0.0;
  camera._eye = {camera._eye2D[0], camera._eye2D[1], 0};
  camera._sight = {0, 0, -1};
  camera._view = Identity();
  camera._view[12] = -camera._eye2D[0];
  camera._view[13] = -camera._eye2D[1];
  // The plane is drawn flat: every depth is 0, later drawings lie over earlier ones.
  camera._projection = Matrix{};
  camera._projection[0] = 2.0 * zoom / camera._width;
  camera._projection[5] = 2.0 * zoom / camera._height;
  camera._projection[15] = 1.0;
  return camera;
}

bool KORVizCamera::Project(const KORMathPointf& point, double& x, double& y) const {
  const Matrix m = GetViewProjection();
  const double p[3] = {point.x, point.y, point.z};
  double clip[4];
  for (int r = 0; r < 4; ++r) clip[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
  // A point at or behind the eye would be mirrored by the division; `x` and `y` are left alone
  // then. Points outside the frame are not refused and get pixels beyond its borders.
  if (!(clip[3] > 0.0)) return false;
  x = (clip[0] / clip[3] + 1.0) * 0.5 * _width;
  y = (1.0 - clip[1] / clip[3]) * 0.5 * _height;
  return true;
}

// Takes positions within the picture, not pixel numbers: the centre of pixel x is x + 0.5, as Pick
// passes it.
void KORVizCamera::Ray(double x, double y, std::array<double, 3>& origin, std::array<double, 3>& direction) const {
  const double ndcX = 2.0 * x / _width - 1.0;
  const double ndcY = 1.0 - 2.0 * y / _height;
  if (!_is3D) {
    origin = {_eye2D[0] + ndcX * _width / (2.0 * _scale), _eye2D[1] + ndcY * _height / (2.0 * _scale), 0};
    direction = {0, 0, -1};
    return;
  }
  // The camera's axes are the rows of the view matrix.
  const Vec r{_view[0], _view[4], _view[8]};
  const Vec u{_view[1], _view[5], _view[9]};
  if (!_perspective) {
    for (int i = 0; i < 3; ++i) origin[i] = _eye[i] + _near * _sight[i] + ndcX * _tanX * r[i] + ndcY * _tanY * u[i];
    direction = _sight;
    return;
  }
  Vec d;
  // The sight has length 1, so at depth 1 the frame's edge is tanX to the side; the sum is longer
  // than 1 and is made unit below.
  for (int i = 0; i < 3; ++i) d[i] = _sight[i] + ndcX * _tanX * r[i] + ndcY * _tanY * u[i];
  Normalise(d);
  origin = _eye;
  direction = d;
}
