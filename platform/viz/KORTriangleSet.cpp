/*
 * Builds triangle sets from flat coordinate, index and normal arrays, and reads their corners
 * back. The three factories differ in who owns the arrays: each ends in Make with an owner and
 * spans over the arrays it keeps alive. Make checks the counts, then the index range, then runs
 * one pass over the corners for the box and, when asked, the normals. The set is created after
 * these checks have passed, so a refusal gives null and drops the owner.
 */
#include "KORTriangleSet.h"

#include <cmath>
#include <limits>
#include <utility>

#include "KORIndexCheck.h"

KOR_IMPLEMENT_CLASS(KORTriangleSet, KORTypeOfClassImplementation, KORGraphicPrimitive, "KORNull")

namespace {

// One branch-free pass in registers over the corners of `triangles`
// triangles (corner `c` of triangle `t` at offset `corner(t, c)` in
// `positions`): the box of those corners, and with MakeNormals one unit
// normal per triangle from the order of its corners (zero when degenerate)
// appended to `normals`. False when a coordinate is not finite. Models have
// millions of triangles: one pass does both.
template <bool MakeNormals, class CornerAt>
bool TrianglePass(const float* positions, std::size_t triangles, CornerAt corner, KORMathBox3f& box,
                  std::vector<float>& normals) {
  // Seeds the box with a real corner instead of infinities, so `triangles` must be at least 1;
  // Make refuses an empty set before it gets here.
  const float* first = positions + corner(0, 0);
  float loX = first[0], loY = first[1], loZ = first[2];
  float hiX = loX, hiY = loY, hiZ = loZ;
  std::size_t notFinite = 0;
  constexpr float kMax = std::numeric_limits<float>::max();
  const auto visit = [&](const float* p) {
    const float x = p[0], y = p[1], z = p[2];
    loX = x < loX ? x : loX;
    loY = y < loY ? y : loY;
    loZ = z < loZ ? z : loZ;
    hiX = x > hiX ? x : hiX;
    hiY = y > hiY ? y : hiY;
    hiZ = z > hiZ ? z : hiZ;
    // The comparison fails for NaN as well as for both infinities. The failures are added up
    // instead of returning at once, which keeps the loop free of branches.
    notFinite += static_cast<std::size_t>(!(std::fabs(x) <= kMax)) + static_cast<std::size_t>(!(std::fabs(y) <= kMax)) +
                 static_cast<std::size_t>(!(std::fabs(z) <= kMax));
  };
  for (std::size_t t = 0; t < triangles; ++t) {
    const float* a = positions + corner(t, 0);
    const float* b = positions + corner(t, 1);
    const float* c = positions + corner(t, 2);
    visit(a);
    visit(b);
    visit(c);
    if constexpr (MakeNormals) {
      const float ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
      const float vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
      // The cross product of the two edges from corner a. For corners (0,0,0), (1,0,0), (0,1,0) it
      // gives (0,0,1): the normal points to the side from which the corners run counter-clockwise.
      float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
      const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
      const float scale = length > 0.f ? 1.f / length : 0.f;
      normals.push_back(nx * scale);
      normals.push_back(ny * scale);
      normals.push_back(nz * scale);
    }
  }
  // The box stays untouched on failure, but `normals` may already hold entries; Make throws them
  // away with its null return.
  if (notFinite != 0) return false;
  box.Extend(loX, loY, loZ);
  box.Extend(hiX, hiY, hiZ);
  return true;
}

// Turns the run-time flag into the template argument, so that the loop itself does not test it for
// each triangle.
template <class CornerAt>
bool TrianglePass(bool makeNormals, const float* positions, std::size_t triangles, CornerAt corner, KORMathBox3f& box,
                  std::vector<float>& normals) {
  if (!makeNormals) return TrianglePass<false>(positions, triangles, corner, box, normals);
  normals.reserve(3 * triangles);
  return TrianglePass<true>(positions, triangles, corner, box, normals);
}

}  // namespace

namespace {

// The arrays a set made by Create or the first CreateAdopting owns.
struct OwnArrays {
  std::vector<float> positions;
  std::vector<std::uint32_t> indices;
  std::vector<float> normals;
  void (*release)(float*) = nullptr;  // of adopted positions, which `positions` then does not hold
  float* adopted = nullptr;
  OwnArrays() = default;
  // A copy would call `release` a second time on the same array.
  OwnArrays(const OwnArrays&) = delete;
  OwnArrays& operator=(const OwnArrays&) = delete;
  ~OwnArrays() {
    if (release != nullptr) release(adopted);
  }
};


}  // namespace

KORPtr<KORTriangleSet> KORTriangleSet::Create(std::vector<float> positions, std::vector<std::uint32_t> indices,
                                              std::vector<float> normals, NormalBinding binding) {
  auto held = std::make_shared<OwnArrays>();
  held->positions = std::move(positions);
  held->indices = std::move(indices);
  held->normals = std::move(normals);
  // Taken before `held` is moved from, as the order in which the call's arguments are evaluated is
  // open. The move hands on the pointer and leaves the arrays where they are, so the spans stay
  // valid.
  const OwnArrays& arrays = *held;
  return Make(std::move(held), arrays.positions, arrays.indices, arrays.normals, binding);
}

KORPtr<KORTriangleSet> KORTriangleSet::CreateAdopting(float* positions, std::size_t floatCount, void (*release)(float*),
                                                      std::vector<std::uint32_t> indices, std::vector<float> normals,
                                                      NormalBinding binding) {
  // Nothing is taken over here and `release` is not called. Once `held` has the pointer, a refusal
  // in Make does release the array, so the caller must not free it again.
  if (positions == nullptr || release == nullptr) return nullptr;
  auto held = std::make_shared<OwnArrays>();
  held->release = release;
  held->adopted = positions;
  held->indices = std::move(indices);
  held->normals = std::move(normals);
  const OwnArrays& arrays = *held;
  return Make(std::move(held), std::span<const float>(positions, floatCount), arrays.indices, arrays.normals,
              binding);
}

KORPtr<KORTriangleSet> KORTriangleSet::CreateAdopting(std::shared_ptr<const void> owner,
                                                      std::span<const float> positions,
                                                      std::span<const std::uint32_t> indices,
                                                      std::span<const float> normals, NormalBinding binding) {
  // The spans are kept as they are, without a copy, so `owner` has to keep their memory alive and
  // unchanged for as long as the set lives.
  if (!owner) return nullptr;
  return Make(std::move(owner), positions, indices, normals, binding);
}

KORPtr<KORTriangleSet> KORTriangleSet::Make(std::shared_ptr<const void> owner, std::span<const float> positions,
                                            std::span<const std::uint32_t> indices, std::span<const float> normals,
                                            NormalBinding binding) {
  if (positions.size() % 3 != 0 || indices.size() % 3 != 0) return nullptr;
  const std::size_t vertexCount = positions.size() / 3;
  // Without indices, three consecutive vertices make a triangle. Twelve floats are four vertices:
  // refused here, yet fine with six indices, which make two triangles.
  if (indices.empty() && vertexCount % 3 != 0) return nullptr;
  const std::size_t triangleCount = indices.empty() ? vertexCount / 3 : indices.size() / 3;
  if (triangleCount == 0) return nullptr;

  // An empty normal array with per-triangle binding asks for normals to be made. A binding that is
  // neither per vertex nor per triangle expects no normals, and giving some is refused below.
  const bool makeNormals = binding == NormalBinding::kPerTriangle && normals.empty();
  std::size_t expectedNormals = 0;
  if (binding == NormalBinding::kPerVertex) expectedNormals = 3 * vertexCount;
  if (binding == NormalBinding::kPerTriangle && !makeNormals) expectedNormals = 3 * triangleCount;
  if (normals.size() != expectedNormals) return nullptr;

  // The box covers the corners in use, once the indices are known to be good.
  KORMathBox3f box;
  std::vector<float> made;
  if (indices.empty()) {
    const auto corner = [](std::size_t t, std::size_t c) { return 3 * (3 * t + c); };
    if (!TrianglePass(makeNormals, positions.data(), triangleCount, corner, box, made)) return nullptr;
  } else {
    // Must come before the pass, which reads `positions` at these indices without checking them. A
    // vertex that no index names is not visited, so its coordinates neither widen the box nor
    // cause a refusal.
    if (!KORIndexCheck::AllBelow(indices, vertexCount)) return nullptr;
    const std::uint32_t* index = indices.data();
    // Widened before the multiplication: in 32 bits, 3 * 1431655766 would wrap round to 2.
    const auto corner = [index](std::size_t t, std::size_t c) { return 3 * std::size_t{index[3 * t + c]}; };
    if (!TrianglePass(makeNormals, positions.data(), triangleCount, corner, box, made)) return nullptr;
  }

  KORPtr<KORTriangleSet> set = KORPtr<KORTriangleSet>::Adopt(new KORTriangleSet());
  set->_owner = std::move(owner);
  set->_positions = positions;
  set->_indices = indices;
  set->_madeNormals = std::move(made);
  // The span has to be taken from the member, after the vector was moved into it, so that it views
  // storage the set itself owns.
  set->_normals = makeNormals ? std::span<const float>(set->_madeNormals) : normals;
  set->_binding = binding;
  set->_triangleCount = triangleCount;
  set->_box = box;
  return set;
}

// Leaves `corners` as they were when `triangle` is out of range. The indices need no check here,
// since Make has checked them.
bool KORTriangleSet::GetTriangle(std::size_t triangle, KORMathPointf corners[3]) const {
  if (triangle >= _triangleCount) return false;
  for (std::size_t corner = 0; corner < 3; ++corner) {
    const std::size_t v = _indices.empty() ? 3 * triangle + corner : _indices[3 * triangle + corner];
    const float* p = _positions.data() + 3 * v;
    corners[corner] = KORMathPointf(p[0], p[1], p[2]);
  }
  return true;
}

bool KORTriangleSet::SetVertexColours(std::vector<std::uint8_t> rgba) {
  // Four bytes per stored vertex, not per triangle corner. An empty list takes the colours away;
  // one of the wrong length is refused and the former colours stay.
  if (!rgba.empty() && rgba.size() != 4 * GetVertexCount()) return false;
  _vertexColours = std::move(rgba);
  return true;
}
