#include "KORTriangleSet.h"

#include <cmath>

KOR_IMPLEMENT_CLASS(KORTriangleSet, KORTypeOfClassImplementation, KORGraphicPrimitive, "KORNull")

namespace {

// Extends `box` by vertex `v`; false when its coordinates are not finite.
bool ExtendByVertex(KORMathBox3f& box, const float* positions, std::size_t v) {
  const float* p = positions + 3 * v;
  if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
  box.Extend(p[0], p[1], p[2]);
  return true;
}

}  // namespace

KORPtr<KORTriangleSet> KORTriangleSet::Create(std::vector<float> positions, std::vector<std::uint32_t> indices,
                                              std::vector<float> normals, NormalBinding binding) {
  if (positions.size() % 3 != 0 || indices.size() % 3 != 0) return nullptr;
  const std::size_t vertexCount = positions.size() / 3;
  if (indices.empty() && vertexCount % 3 != 0) return nullptr;
  const std::size_t triangleCount = indices.empty() ? vertexCount / 3 : indices.size() / 3;
  if (triangleCount == 0) return nullptr;

  std::size_t expectedNormals = 0;
  if (binding == NormalBinding::kPerVertex) expectedNormals = 3 * vertexCount;
  if (binding == NormalBinding::kPerTriangle) expectedNormals = 3 * triangleCount;
  if (normals.size() != expectedNormals) return nullptr;

  // The box covers the vertices in use; an index check rides on the same pass.
  KORMathBox3f box;
  if (indices.empty()) {
    for (std::size_t v = 0; v < vertexCount; ++v)
      if (!ExtendByVertex(box, positions.data(), v)) return nullptr;
  } else {
    for (const std::uint32_t v : indices)
      if (v >= vertexCount || !ExtendByVertex(box, positions.data(), v)) return nullptr;
  }

  KORPtr<KORTriangleSet> set = KORPtr<KORTriangleSet>::Adopt(new KORTriangleSet());
  set->_positions = std::move(positions);
  set->_indices = std::move(indices);
  set->_normals = std::move(normals);
  set->_binding = binding;
  set->_triangleCount = triangleCount;
  set->_box = box;
  return set;
}

bool KORTriangleSet::GetTriangle(std::size_t triangle, KORMathPointf corners[3]) const {
  if (triangle >= _triangleCount) return false;
  for (std::size_t corner = 0; corner < 3; ++corner) {
    const std::size_t v = _indices.empty() ? 3 * triangle + corner : _indices[3 * triangle + corner];
    const float* p = _positions.data() + 3 * v;
    corners[corner] = KORMathPointf(p[0], p[1], p[2]);
  }
  return true;
}
