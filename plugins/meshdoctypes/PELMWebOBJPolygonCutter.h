// PELMWebOBJPolygonCutter: cuts the polygons of an OBJ mesh into triangles
// exactly as the model parser's triangulation does, so that a model read by
// our own OBJ reader has the triangles it had when the parser read it: a
// quad is split at its concave corner (the first corner when it has none),
// a larger polygon is projected on the plane its Newell normal is closest to
// and cut ear by ear (left partly cut when no ear is found, as the parser
// leaves it), and each triangle is rotated where the parser's polygon
// encoding rotates it. A polygon of kFanCorners corners or more, which the
// parser's quadratic ear search cannot finish within its bounds, is cut as
// the fan the ear search makes of a convex polygon. The ear search is
// counted: past its budget the cutter gives up (the caller hands the model
// to the parser). One cutter per model; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class PELMWebOBJPolygonCutter final {
 public:
  // The corners from which a polygon is cut as a fan.
  static constexpr std::size_t kFanCorners = std::size_t{1} << 17;

  // `budget`: the point tests the ear search may make over all calls.
  explicit PELMWebOBJPolygonCutter(std::uint64_t budget);
  PELMWebOBJPolygonCutter(const PELMWebOBJPolygonCutter&) = delete;
  PELMWebOBJPolygonCutter& operator=(const PELMWebOBJPolygonCutter&) = delete;

  // Begins the next mesh: the parser's polygon encoding starts afresh.
  void StartMesh() { _lastFirst = 0xFFFFFFFFu; }

  // Appends the triangles of the polygon whose `corners` corners are the
  // vertices `first` to `first + corners - 1` (positions x, y, z at
  // `positions + 3 * vertex`) to `indices`, three vertex numbers each, in
  // the parser's order. A triangle (`corners` 3) is appended as it is.
  // REQUIRES: corners >= 3. False (nothing appended) when the ear search
  // would pass its budget.
  bool Cut(const float* positions, std::uint32_t first, std::uint32_t corners, std::vector<std::uint32_t>& indices);

 private:
  void Emit(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::vector<std::uint32_t>& indices);
  void Quad(const float* positions, std::uint32_t first, std::vector<std::uint32_t>& indices);
  bool Ears(const float* positions, std::uint32_t first, std::uint32_t corners, std::vector<std::uint32_t>& indices);
  void Fan(std::uint32_t first, std::uint32_t corners, std::vector<std::uint32_t>& indices);

  std::uint64_t _budget;
  // The first vertex of the last triangle given, as the parser's polygon
  // encoding keeps it.
  std::uint32_t _lastFirst = 0xFFFFFFFFu;
  // Scratch of the ear search, kept between polygons.
  std::vector<float> _x, _y;
  std::vector<bool> _done;
  std::vector<std::uint32_t> _local;
};
