#include "KORTriangleSet.h"

#include <cmath>
#include <limits>

KOR_IMPLEMENT_CLASS(KORTriangleSet, KORTypeOfClassImplementation, KORGraphicPrimitive, "KORNull")

namespace {

// The box of the vertices `vertex(0)` ... `vertex(count - 1)` name (each an
// offset into `positions`); false when a coordinate is not finite. One
// branch-free pass in registers: models have millions of vertices.
template <class VertexAt>
bool BoxOf(const float* positions, std::size_t count, VertexAt vertex, KORMathBox3f& box) {
  const float* first = positions + vertex(0);
  float loX = first[0], loY = first[1], loZ = first[2];
  float hiX = loX, hiY = loY, hiZ = loZ;
  std::size_t notFinite = 0;
  constexpr float kMax = std::numeric_limits<float>::max();
  for (std::size_t i = 0; i < count; ++i) {
    const float* p = positions + vertex(i);
    const float x = p[0], y = p[1], z = p[2];
    loX = x < loX ? x : loX;
    loY = y < loY ? y : loY;
    loZ = z < loZ ? z : loZ;
    hiX = x > hiX ? x : hiX;
    hiY = y > hiY ? y : hiY;
    hiZ = z > hiZ ? z : hiZ;
    notFinite += static_cast<std::size_t>(!(std::fabs(x) <= kMax)) + static_cast<std::size_t>(!(std::fabs(y) <= kMax)) +
                 static_cast<std::size_t>(!(std::fabs(z) <= kMax));
  }
  if (notFinite != 0) return false;
  box.Extend(loX, loY, loZ);
  box.Extend(hiX, hiY, hiZ);
  return true;
}

}  // namespace

KORPtr<KORTriangleSet> KORTriangleSet::Create(std::vector<float> positions, std::vector<std::uint32_t> indices,
                                              std::vector<float> normals, NormalBinding binding) {
  auto held = std::make_shared<std::vector<float>>(std::move(positions));
  const std::span<const float> view(*held);
  return Make(std::shared_ptr<const float>(held, held->data()), view, std::move(indices), std::move(normals), binding);
}

KORPtr<KORTriangleSet> KORTriangleSet::CreateAdopting(float* positions, std::size_t floatCount, void (*release)(float*),
                                                      std::vector<std::uint32_t> indices, std::vector<float> normals,
                                                      NormalBinding binding) {
  if (positions == nullptr || release == nullptr) return nullptr;
  std::shared_ptr<const float> owner(positions, [release](const float* p) { release(const_cast<float*>(p)); });
  return Make(std::move(owner), std::span<const float>(positions, floatCount), std::move(indices), std::move(normals),
              binding);
}

KORPtr<KORTriangleSet> KORTriangleSet::Make(std::shared_ptr<const float> owner, std::span<const float> positions,
                                            std::vector<std::uint32_t> indices, std::vector<float> normals,
                                            NormalBinding binding) {
  if (positions.size() % 3 != 0 || indices.size() % 3 != 0) return nullptr;
  const std::size_t vertexCount = positions.size() / 3;
  if (indices.empty() && vertexCount % 3 != 0) return nullptr;
  const std::size_t triangleCount = indices.empty() ? vertexCount / 3 : indices.size() / 3;
  if (triangleCount == 0) return nullptr;

  std::size_t expectedNormals = 0;
  if (binding == NormalBinding::kPerVertex) expectedNormals = 3 * vertexCount;
  if (binding == NormalBinding::kPerTriangle) expectedNormals = 3 * triangleCount;
  if (normals.size() != expectedNormals) return nullptr;

  // The box covers the vertices in use, once the indices are known to be good.
  KORMathBox3f box;
  if (indices.empty()) {
    if (!BoxOf(
            positions.data(), vertexCount, [](std::size_t v) { return 3 * v; }, box))
      return nullptr;
  } else {
    for (const std::uint32_t v : indices)
      if (v >= vertexCount) return nullptr;
    const std::uint32_t* index = indices.data();
    if (!BoxOf(
            positions.data(), indices.size(), [index](std::size_t i) { return 3 * std::size_t{index[i]}; }, box))
      return nullptr;
  }

  KORPtr<KORTriangleSet> set = KORPtr<KORTriangleSet>::Adopt(new KORTriangleSet());
  set->_positionOwner = std::move(owner);
  set->_positions = positions;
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
