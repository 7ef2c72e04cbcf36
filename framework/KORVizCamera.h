// KORVizCamera: how a viewpoint maps the scene onto a frame of pixels. A 3D
// viewpoint gives a perspective from its eye along its sight, its up made
// square to the sight, its angle (degrees) spanning the shorter side of the
// frame and narrowed by its zoom; the near and far planes enclose the scene's
// box. A 2D viewpoint puts its eye at the centre of the frame with `zoom`
// pixels per unit of the plane, y upwards. Matrices are column-major for
// column vectors (a point p is placed as M * p). Pixels count columns from
// the left and rows from the top; pixel (x, y) covers [x, x+1) x [y, y+1).
// A 3D camera may also be given as plain values (View3D, in double
// precision, as a fitted picture's camera is) and drawn orthographically:
// parallel rays along the sight, the frame spanning the same width at the
// scene's centre as the perspective would. A value type; thread-safe as
// values are.
#pragma once

#include <array>

#include "KOR2DViewpoint.h"
#include "KOR3DViewpoint.h"
#include "KOR4x4Matrix.h"
#include "KORMathBox3f.h"
#include "KORTypes.h"

class KOR_EXPORT KORVizCamera {
 public:
  using Matrix = std::array<double, 16>;
  using Vector = std::array<double, 3>;

  enum class Projection { kPerspective, kOrthographic };

  // A 3D camera as values: eye, sight and up as the viewpoint has them,
  // angle in degrees, zoom; `orthoHalf`, when above 0, is the half extent of
  // the frame's shorter side in an orthographic picture (otherwise the
  // perspective's half extent at the scene's centre).
  struct View3D {
    Vector eye{0, 0, 0};
    Vector sight{0, 0, -1};
    Vector up{0, 1, 0};
    double angle = 30;
    double zoom = 1;
    double orthoHalf = 0;
  };
  // A 2D camera as values: the eye (the frame's centre) and pixels per unit.
  struct View2D {
    double eye[2] = {0, 0};
    double zoom = 1;
  };
  static View3D ViewOf(const KOR3DViewpoint& viewpoint);
  static View2D ViewOf(const KOR2DViewpoint& viewpoint);

  // Bad values do not fail: a zero sight looks down -z, an up along the sight
  // is replaced by a square direction, an angle outside (0, 180) is 30, a
  // zoom that is not above 0 is 1. REQUIRES: width and height above 0.
  static KORVizCamera Make3D(const KOR3DViewpoint& viewpoint, int width, int height, const KORMathBox3f& scene);
  static KORVizCamera Make2D(const KOR2DViewpoint& viewpoint, int width, int height);
  // The same from values, with the same replacements of bad values (a value
  // that is not finite counts as bad).
  static KORVizCamera Make3D(const View3D& view, Projection projection, int width, int height,
                             const KORMathBox3f& scene);
  static KORVizCamera Make2D(const View2D& view, int width, int height);

  bool IsPerspective() const { return _perspective; }
  // A camera of a 3D scene (perspective or orthographic), not of the plane.
  bool Is3D() const { return _is3D; }
  int GetWidth() const { return _width; }
  int GetHeight() const { return _height; }
  const Matrix& GetView() const { return _view; }
  const Matrix& GetProjection() const { return _projection; }
  // Projection times view.
  Matrix GetViewProjection() const { return Multiply(_projection, _view); }
  // The eye (3D) and the unit direction the camera looks along.
  const std::array<double, 3>& GetEye() const { return _eye; }
  const std::array<double, 3>& GetSight() const { return _sight; }

  // The frame position (fractional column and row) of a point of the scene;
  // false when it lies behind the eye (or on its plane).
  bool Project(const KORMathPointf& point, double& x, double& y) const;
  // The ray through frame position (`x`, `y`): its origin and unit direction
  // in scene coordinates (2D: the point of the plane, z 0, and -z: the
  // whole line through it is seen; orthographic 3D: from the near plane,
  // along the sight, so that what is drawn lies ahead of the origin).
  void Ray(double x, double y, std::array<double, 3>& origin, std::array<double, 3>& direction) const;

  static Matrix Identity();
  static Matrix Multiply(const Matrix& a, const Matrix& b);
  static Matrix FromMatrix(const KOR4x4Matrix& m);
  // `box` placed by `m`: the box of its eight corners placed.
  static KORMathBox3f Transform(const Matrix& m, const KORMathBox3f& box);

 private:
  KORVizCamera() = default;

  bool _perspective = true;
  bool _is3D = true;
  double _near = 0;  // orthographic 3D: the near plane's distance from the eye (may be below 0)
  int _width = 1;
  int _height = 1;
  Matrix _view{};
  Matrix _projection{};
  std::array<double, 3> _eye{};
  std::array<double, 3> _sight{0, 0, -1};
  double _tanX = 1, _tanY = 1;  // 3D: half-extents of the frame at distance 1
  double _scale = 1;            // 2D: pixels per unit
  double _eye2D[2] = {0, 0};
};
