// KORVizCamera: how a viewpoint maps the scene onto a frame of pixels. A 3D
// viewpoint gives a perspective from its eye along its sight, its up made
// square to the sight, its angle (degrees) spanning the shorter side of the
// frame and narrowed by its zoom; the near and far planes enclose the scene's
// box. A 2D viewpoint puts its eye at the centre of the frame with `zoom`
// pixels per unit of the plane, y upwards. Matrices are column-major for
// column vectors (a point p is placed as M * p). Pixels count columns from
// the left and rows from the top; pixel (x, y) covers [x, x+1) x [y, y+1).
// A value type; thread-safe as values are.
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

  // Bad values do not fail: a zero sight looks down -z, an up along the sight
  // is replaced by a square direction, an angle outside (0, 180) is 30, a
  // zoom that is not above 0 is 1. REQUIRES: width and height above 0.
  static KORVizCamera Make3D(const KOR3DViewpoint& viewpoint, int width, int height, const KORMathBox3f& scene);
  static KORVizCamera Make2D(const KOR2DViewpoint& viewpoint, int width, int height);

  bool IsPerspective() const { return _perspective; }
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
  // whole line through it is seen).
  void Ray(double x, double y, std::array<double, 3>& origin, std::array<double, 3>& direction) const;

  static Matrix Identity();
  static Matrix Multiply(const Matrix& a, const Matrix& b);
  static Matrix FromMatrix(const KOR4x4Matrix& m);
  // `box` placed by `m`: the box of its eight corners placed.
  static KORMathBox3f Transform(const Matrix& m, const KORMathBox3f& box);

 private:
  KORVizCamera() = default;

  bool _perspective = true;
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
