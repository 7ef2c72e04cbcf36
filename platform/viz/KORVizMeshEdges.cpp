/*
 * Finds the feature edges of a mesh by sorting. Compute first gives vertices at one position a
 * common number, then records three half edges for each triangle that has an area, and sorts these
 * so that triangles sharing an edge stand side by side. A last walk over the runs of equal edges
 * decides which are drawn and writes their two ends.
 */
#include "KORVizMeshEdges.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <span>
#include <tuple>

namespace {

// The bits of a coordinate, with -0 taken as 0, so that equal positions
// compare equal.
std::uint32_t Bits(float v) {
  if (v == 0.f) v = 0.f;
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

}  // namespace

std::vector<float> KORVizMeshEdges::Compute(const KORTriangleSet& set) {
  const std::span<const float> positions = set.GetPositions();
  const std::span<const std::uint32_t> indices = set.GetIndices();
  const std::size_t vertexCount = set.GetVertexCount();
  const std::size_t triangleCount = set.GetTriangleCount();

  // One id per distinct position.
  std::vector<std::uint32_t> order(vertexCount);
  std::iota(order.begin(), order.end(), 0u);
  const auto key = [&positions](std::uint32_t v) {
    return std::make_tuple(Bits(positions[3 * v]), Bits(positions[3 * v + 1]), Bits(positions[3 * v + 2]));
  };
  // Comparing bits does not order positions by size, but it brings equal ones together, which is
  // what the loop below needs.
  std::sort(order.begin(), order.end(), [&key](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  std::vector<std::uint32_t> welded(vertexCount);
  for (std::size_t i = 0, id = 0; i < vertexCount; ++i) {
    // `id` is where the current run starts. If the sorted order is 4, 1, 7 and vertices 4 and 1
    // coincide, both get 4 and vertex 7 keeps 7.
    if (i > 0 && key(order[i]) != key(order[i - 1])) id = i;
    welded[order[i]] = order[id];  // the first vertex at that position stands for it
  }

  struct HalfEdge {
    std::uint64_t edge;  // the smaller end in the high half
    std::uint32_t triangle;
  };
  std::vector<HalfEdge> halfEdges;
  halfEdges.reserve(triangleCount * 3);
  std::vector<float> normals(triangleCount * 3, 0.f);
  for (std::size_t t = 0; t < triangleCount; ++t) {
    std::uint32_t v[3];
    for (int c = 0; c < 3; ++c)
      v[c] = welded[indices.empty() ? static_cast<std::uint32_t>(3 * t + c) : indices[3 * t + c]];
    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;  // no area: no edges of its own
    double e1[3], e2[3];
    for (int i = 0; i < 3; ++i) {
      e1[i] = double(positions[3 * v[1] + i]) - positions[3 * v[0] + i];
      e2[i] = double(positions[3 * v[2] + i]) - positions[3 * v[0] + i];
    }
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Three distinct corners on one line have no normal to compare, so they leave no half edges
    // either.
    if (!(length > 0.0)) continue;
    for (int i = 0; i < 3; ++i) normals[3 * t + i] = static_cast<float>(n[i] / length);
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t a = v[c], b = v[(c + 1) % 3];
      // The smaller end goes first, so both directions give one key: 7 to 3 and 3 to 7 are both 3
      // in the high half and 7 in the low.
      halfEdges.push_back({(std::uint64_t(std::min(a, b)) << 32) | std::max(a, b), static_cast<std::uint32_t>(t)});
    }
  }
  std::sort(halfEdges.begin(), halfEdges.end(), [](const HalfEdge& x, const HalfEdge& y) { return x.edge < y.edge; });

  const double creaseCosine = std::cos(kCreaseDegrees * M_PI / 180.0);
  std::vector<float> lines;
  for (std::size_t i = 0; i < halfEdges.size();) {
    std::size_t j = i + 1;
    while (j < halfEdges.size() && halfEdges[j].edge == halfEdges[i].edge) ++j;
    // A run of one is a border and a run of three or more a shared edge; a run of two goes on to
    // the angle test.
    bool feature = j - i != 2;
    if (!feature) {
      const float* n1 = &normals[3 * halfEdges[i].triangle];
      const float* n2 = &normals[3 * halfEdges[i + 1].triangle];
      // Both normals are unit, so the sum is the cosine of the angle between them. Two faces of a
      // cube give 0, below cos 30° = 0.866, and a line; coplanar triangles wound alike give 1 and
      // none.
      feature = double(n1[0]) * n2[0] + double(n1[1]) * n2[1] + double(n1[2]) * n2[2] < creaseCosine;
    }
    if (feature) {
      for (const std::uint32_t end : {std::uint32_t(halfEdges[i].edge >> 32), std::uint32_t(halfEdges[i].edge)})
        lines.insert(lines.end(), &positions[3 * end], &positions[3 * end] + 3);
    }
    i = j;
  }
  return lines;
}
