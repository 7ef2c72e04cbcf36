#include "PELMWebOBJPolygonCutter.h"

#include <cmath>
#include <utility>

namespace {

// The parser's value of pi, single precision.
constexpr float kPi = 3.1415926538f;

struct Vec3 {
  float x, y, z;
};

Vec3 At(const float* positions, std::uint32_t vertex) {
  const float* p = positions + 3 * static_cast<std::size_t>(vertex);
  return {p[0], p[1], p[2]};
}

Vec3 Minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Scaled to unit length by its inverse length, as the parser scales; left
// as it is when its length is zero.
Vec3 Normalized(Vec3 v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length == 0) return v;
  const float inverse = 1.f / length;
  return {v.x * inverse, v.y * inverse, v.z * inverse};
}

// Twice the signed area of the projected triangle, in double as the parser
// takes it (its half is left out: only the sign counts).
bool CounterClockwise(float ax, float ay, float bx, float by, float cx, float cy) {
  const double area = 0.5 * (ax * (static_cast<double>(cy) - by) + bx * (static_cast<double>(ay) - cy) +
                             cx * (static_cast<double>(by) - ay));
  return area > 0;
}

// Whether (px, py) lies strictly inside the triangle a, b, c, by the
// parser's barycentric test (single-precision differences and dot products,
// the rest in double; a degenerate triangle holds nothing).
bool Inside(float ax, float ay, float bx, float by, float cx, float cy, float px, float py) {
  const float v0x = bx - ax, v0y = by - ay;
  const float v1x = cx - ax, v1y = cy - ay;
  const float v2x = px - ax, v2y = py - ay;
  const double dot00 = v0x * v0x + v0y * v0y;
  const double dot01 = v0x * v1x + v0y * v1y;
  const double dot02 = v0x * v2x + v0y * v2y;
  const double dot11 = v1x * v1x + v1y * v1y;
  const double dot12 = v1x * v2x + v1y * v2y;
  const double denominator = dot00 * dot11 - dot01 * dot01;
  if (denominator == 0.0) return false;
  const double inverse = 1.0 / denominator;
  const double u = (dot11 * dot02 - dot01 * dot12) * inverse;
  const double v = (dot00 * dot12 - dot01 * dot02) * inverse;
  return u > 0 && v > 0 && u + v < 1;
}

}  // namespace

PELMWebOBJPolygonCutter::PELMWebOBJPolygonCutter(std::uint64_t budget) : _budget(budget) {}

void PELMWebOBJPolygonCutter::Emit(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                   std::vector<std::uint32_t>& indices) {
  // A triangle opening with the first vertex of the one before would read
  // as part of the same polygon: the parser turns it.
  if (a == _lastFirst) {
    std::swap(a, c);
    std::swap(b, c);
  }
  _lastFirst = a;
  indices.push_back(a);
  indices.push_back(b);
  indices.push_back(c);
}

bool PELMWebOBJPolygonCutter::Cut(const float* positions, std::uint32_t first, std::uint32_t corners,
                                  std::vector<std::uint32_t>& indices) {
  if (corners == 3) {
    Emit(first, first + 1, first + 2, indices);
    return true;
  }
  if (corners == 4) {
    Quad(positions, first, indices);
    return true;
  }
  if (corners >= kFanCorners) {
    Fan(first, corners, indices);
    return true;
  }
  return Ears(positions, first, corners, indices);
}

void PELMWebOBJPolygonCutter::Quad(const float* positions, std::uint32_t first, std::vector<std::uint32_t>& indices) {
  // A quad has at most one concave corner: the fan starts there.
  std::uint32_t start = 0;
  for (std::uint32_t i = 0; i < 4; ++i) {
    const Vec3 v = At(positions, first + i);
    const Vec3 left = Normalized(Minus(At(positions, first + (i + 3) % 4), v));
    const Vec3 diagonal = Normalized(Minus(At(positions, first + (i + 2) % 4), v));
    const Vec3 right = Normalized(Minus(At(positions, first + (i + 1) % 4), v));
    const float angle = std::acos(Dot(left, diagonal)) + std::acos(Dot(right, diagonal));
    if (angle > kPi) {
      start = i;
      break;
    }
  }
  std::uint32_t a = first + start, b = first + (start + 1) % 4, c = first + (start + 2) % 4,
                d = first + (start + 3) % 4;
  // Both halves turn together when the first would join the polygon before.
  if (a == _lastFirst) {
    indices.insert(indices.end(), {c, a, b, c, d, a});
    _lastFirst = c;
    return;
  }
  indices.insert(indices.end(), {a, b, c, a, c, d});
  _lastFirst = a;
}

void PELMWebOBJPolygonCutter::Fan(std::uint32_t first, std::uint32_t corners, std::vector<std::uint32_t>& indices) {
  // What the ear search gives a convex polygon: ears cut from corner 0 on,
  // each against the last corner, and the three corners left.
  const std::uint32_t last = first + corners - 1;
  for (std::uint32_t k = 0; k + 3 < corners; ++k) Emit(last, first + k, first + k + 1, indices);
  Emit(last - 2, last - 1, last, indices);
}

bool PELMWebOBJPolygonCutter::Ears(const float* positions, std::uint32_t first, std::uint32_t corners,
                                   std::vector<std::uint32_t>& indices) {
  const std::uint32_t max = corners;
  // The Newell normal, summed in single precision around the polygon.
  float sumXY = 0, sumYZ = 0, sumZX = 0;
  for (std::uint32_t t = 0; t < max; ++t) {
    const Vec3 low = At(positions, first + t);
    const Vec3 mid = At(positions, first + (t + 1) % max);
    const Vec3 high = At(positions, first + (t + 2) % max);
    sumXY += mid.x * (high.y - low.y);
    sumYZ += mid.y * (high.z - low.z);
    sumZX += mid.z * (high.x - low.x);
  }
  const float n[3] = {sumYZ, sumZX, sumXY};
  // Projected on the plane of the two other axes, turned to keep the
  // polygon's winding.
  const float ax = n[0] > 0 ? n[0] : -n[0];
  const float ay = n[1] > 0 ? n[1] : -n[1];
  const float az = n[2] > 0 ? n[2] : -n[2];
  unsigned ac = 0, bc = 1;
  float inv = n[2];
  if (ax > ay) {
    if (ax > az) {
      ac = 1;
      bc = 2;
      inv = n[0];
    }
  } else if (ay > az) {
    ac = 2;
    bc = 0;
    inv = n[1];
  }
  if (inv < 0.f) std::swap(ac, bc);
  _x.resize(max);
  _y.resize(max);
  _done.assign(max, false);
  for (std::uint32_t k = 0; k < max; ++k) {
    const float* p = positions + 3 * static_cast<std::size_t>(first + k);
    _x[k] = p[ac];
    _y[k] = p[bc];
  }

  _local.clear();
  std::uint64_t budget = _budget;
  std::uint32_t num = max, ear = 0, prev = max - 1, next = 0;
  while (num > 3) {
    int wraps = 0;
    for (ear = next;; prev = ear, ear = next) {
      for (next = ear + 1; _done[next >= max ? (next = 0) : next]; ++next) {
      }
      if (next < ear && ++wraps == 2) break;
      // Counted as a full scan of the corners.
      if (budget < max) return false;
      budget -= max;
      const float p0x = _x[prev], p0y = _y[prev], p1x = _x[ear], p1y = _y[ear], p2x = _x[next], p2y = _y[next];
      // A convex corner: the ear lies right of the line from its neighbours.
      if (CounterClockwise(p0x, p0y, p1x, p1y, p2x, p2y)) continue;
      // And no other corner inside it (corners at its own places do not
      // count, wherever they come in the polygon).
      std::uint32_t t = 0;
      for (; t < max; ++t) {
        const float x = _x[t], y = _y[t];
        const bool own = (x == p1x && y == p1y) || (x == p2x && y == p2y) || (x == p0x && y == p0y);
        if (!own && Inside(p0x, p0y, p1x, p1y, p2x, p2y, x, y)) break;
      }
      if (t != max) continue;
      break;
    }
    if (wraps == 2) {
      // No ear: the polygon is not simple. The parser keeps the triangles
      // cut so far and drops the rest.
      num = 0;
      break;
    }
    _local.insert(_local.end(), {prev, ear, next});
    _done[ear] = true;
    --num;
  }
  if (num > 0) {
    std::uint32_t t = 0;
    while (_done[t]) ++t;
    const std::uint32_t a = t++;
    while (_done[t]) ++t;
    const std::uint32_t b = t++;
    while (_done[t]) ++t;
    _local.insert(_local.end(), {a, b, t});
  }
  _budget = budget;
  for (std::size_t k = 0; k < _local.size(); k += 3)
    Emit(first + _local[k], first + _local[k + 1], first + _local[k + 2], indices);
  return true;
}
