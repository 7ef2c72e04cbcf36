/*
 * Tests how a triangle set is built from positions with optional indices and normals, and what it
 * then reports: counts, corners, normals and bounding box. Creation either gives a set or, when
 * the arrays disagree, an empty pointer, so most tests first assert the pointer and then read from
 * it. The later tests follow ownership: a set counted among a rep's faces and edges, a raw buffer
 * with its release function, and arrays kept alive by a shared owner.
 */
#include "KORTriangleSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "KORPtr.h"
#include "KORSurfacicRep.h"

namespace {

using Binding = KORTriangleSet::NormalBinding;

// std::span has no operator==, so the values are copied into a vector that gtest can compare and
// print.
template <class T>
std::vector<T> AsVector(std::span<const T> values) {
  return std::vector<T>(values.begin(), values.end());
}

// Two triangles of a unit square in the z = 0 plane, as a soup (six
// vertices) and indexed (four vertices).
std::vector<float> SoupPositions() { return {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0}; }
std::vector<float> SquareCorners() { return {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}; }

// An ASSERT leaves only this helper, so after an empty box the calling test still runs on.
// Comparison is exact, which suits the small whole numbers used here.
void ExpectBox(const KORMathBox3f& box, KORMathPointf min, KORMathPointf max) {
  ASSERT_FALSE(box.IsEmpty());
  EXPECT_EQ(box.GetMin(), min);
  EXPECT_EQ(box.GetMax(), max);
}

TEST(KORTriangleSet, SoupAndIndexedSetsGiveTheirTrianglesAndBox) {
  // With no indices, each three vertices in a row make a triangle; the six normal floats are one
  // normal for each of the two triangles.
  KORPtr<KORTriangleSet> soup = KORTriangleSet::Create(SoupPositions(), {}, {0, 0, 1, 0, 0, 1}, Binding::kPerTriangle);
  ASSERT_TRUE(soup);
  EXPECT_EQ(soup->GetTriangleCount(), 2u);
  EXPECT_EQ(soup->GetVertexCount(), 6u);
  EXPECT_EQ(soup->GetNormalBinding(), Binding::kPerTriangle);
  ExpectBox(soup->GetBoundingBox(), {0, 0, 0}, {1, 1, 0});
  KORMathPointf corners[3];
  ASSERT_TRUE(soup->GetTriangle(1, corners));
  EXPECT_EQ(corners[0], KORMathPointf(0, 0, 0));
  EXPECT_EQ(corners[1], KORMathPointf(1, 1, 0));
  EXPECT_EQ(corners[2], KORMathPointf(0, 1, 0));
  // Triangles count from 0, so 2 is one past the last and is refused.
  EXPECT_FALSE(soup->GetTriangle(2, corners));

  // An unused vertex stays out of the box.
  std::vector<float> positions = SquareCorners();
  // This becomes vertex 4, which no index names: it still counts in GetVertexCount (5), but the
  // box must end at (1, 1, 0).
  positions.insert(positions.end(), {50, -50, 7});
  KORPtr<KORTriangleSet> indexed = KORTriangleSet::Create(positions, {0, 1, 2, 0, 2, 3}, {}, Binding::kNone);
  ASSERT_TRUE(indexed);
  EXPECT_EQ(indexed->GetTriangleCount(), 2u);
  EXPECT_EQ(indexed->GetVertexCount(), 5u);
  ExpectBox(indexed->GetBoundingBox(), {0, 0, 0}, {1, 1, 0});
  ASSERT_TRUE(indexed->GetTriangle(1, corners));
  EXPECT_EQ(corners[2], KORMathPointf(0, 1, 0));
}

TEST(KORTriangleSet, MakesPerTriangleNormalsFromTheCornerOrderWhenGivenNone) {
  // Counter-clockwise seen from +z, then clockwise (seen from -z), then
  // degenerate; indexed, with a vertex used by all three.
  KORPtr<KORTriangleSet> set = KORTriangleSet::Create({0, 0, 0, 3, 0, 0, 0, 2, 0, 5, 5, 5}, {0, 1, 2, 0, 2, 1, 0, 3, 3},
                                                      {}, Binding::kPerTriangle);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->GetNormalBinding(), Binding::kPerTriangle);
  // The first triangle's edges (3,0,0) and (0,2,0) have the cross product (0,0,6), scaled to
  // (0,0,1); swapping two corners flips the sign. The third repeats vertex 3, so its product is
  // zero and the normal must stay zero instead of becoming NaN through a division by zero length.
  EXPECT_EQ(AsVector(set->GetNormals()), (std::vector<float>{0, 0, 1, 0, 0, -1, 0, 0, 0}));
  // Vertex 3 belongs to a triangle without area, yet being used is enough to bring it into the
  // box.
  ExpectBox(set->GetBoundingBox(), {0, 0, 0}, {5, 5, 5});
}

TEST(KORTriangleSet, InconsistentArraysMakeNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    const char* name;
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;
    std::vector<float> normals;
    Binding binding;
  };
  // SquareCorners has four vertices, so the valid indices are 0 to 3, per-vertex normals need 12
  // floats, and one triangle needs exactly 3 for a per-triangle normal.
  const Row rows[] = {
      {"no triangle", {}, {}, {}, Binding::kNone},
      {"partial vertex", {0, 0, 0, 1}, {}, {}, Binding::kNone},
      {"soup of four vertices", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {}, {}, Binding::kNone},
      {"partial triangle of indices", SquareCorners(), {0, 1}, {}, Binding::kNone},
      {"index beyond the vertices", SquareCorners(), {0, 1, 4}, {}, Binding::kNone},
      {"per-vertex normals too few", SquareCorners(), {0, 1, 2}, {0, 0, 1}, Binding::kPerVertex},
      {"per-triangle normals too many", SquareCorners(), {0, 1, 2}, {0, 0, 1, 0, 0, 1}, Binding::kPerTriangle},
      {"normals without a binding", SquareCorners(), {0, 1, 2}, {0, 0, 1}, Binding::kNone},
      {"NaN coordinate", {0, 0, 0, 1, 0, 0, nan, 1, 0}, {}, {}, Binding::kNone},
      {"infinite coordinate", {0, 0, 0, 1, inf, 0, 1, 1, 0}, {}, {}, Binding::kNone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(KORTriangleSet::Create(row.positions, row.indices, row.normals, row.binding));
  }
}

TEST(KORTriangleSet, SurfacicRepSumsTheTriangleSetsOfItsFaces) {
  KORPtr<KORSurfacicRep> rep = KORPtr<KORSurfacicRep>::Adopt(new KORSurfacicRep());
  EXPECT_EQ(rep->GetTriangleCount(), 0u);
  EXPECT_TRUE(rep->GetBoundingBox().IsEmpty());

  KORPtr<KORTriangleSet> square = KORTriangleSet::Create(SoupPositions(), {}, {}, Binding::kNone);
  KORPtr<KORTriangleSet> far = KORTriangleSet::Create({5, 5, 5, 6, 5, -2, 5, 6, 5}, {}, {}, Binding::kNone);
  KORPtr<KORGraphicPrimitive> plain = KORPtr<KORGraphicPrimitive>::Adopt(new KORGraphicPrimitive());
  ASSERT_TRUE(square && far);
  rep->AddFace(square.Get());
  rep->AddFace(plain.Get());
  rep->AddFace(far.Get());
  rep->AddEdge(square.Get());  // edges carry no surface: not counted
  // Two from the square, one from far and none from the plain primitive, which is a face without
  // triangles.
  EXPECT_EQ(rep->GetTriangleCount(), 3u);
  ExpectBox(rep->GetBoundingBox(), {0, 0, -2}, {6, 6, 5});
  // One reference is held by the local pointer, one by the face list and one by the edge list.
  EXPECT_EQ(square->RefCount(), 3u);
}

// ReleaseBuffer is handed nothing but the buffer, so its calls are counted in a global, which the
// test sets back to 0 before use.
int releasedBuffers = 0;
void ReleaseBuffer(float* buffer) {
  ++releasedBuffers;
  delete[] buffer;
}

TEST(KORTriangleSet, AnAdoptedBufferIsReleasedOnceWhetherMadeOrNot) {
  releasedBuffers = 0;
  // Allocated with new[] to match the delete[] in ReleaseBuffer; the 9 passed on counts floats,
  // not vertices.
  float* good = new float[9]{0, 0, 0, 2, 0, 0, 0, 2, 1};
  KORPtr<KORTriangleSet> set =
      KORTriangleSet::CreateAdopting(good, 9, &ReleaseBuffer, {}, {0, 0, 1}, Binding::kPerTriangle);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->GetPositions().data(), good);  // not copied
  ExpectBox(set->GetBoundingBox(), {0, 0, 0}, {2, 2, 1});
  EXPECT_EQ(releasedBuffers, 0);
  set.Reset();
  EXPECT_EQ(releasedBuffers, 1);

  float* bad = new float[4]{0, 0, 0, 1};
  // Ownership passes even when creation fails: the four floats are refused and released by the
  // call, so the caller must not free them again.
  EXPECT_FALSE(KORTriangleSet::CreateAdopting(bad, 4, &ReleaseBuffer, {}, {}, Binding::kNone));
  EXPECT_EQ(releasedBuffers, 2);
  // Without a buffer there is nothing to release, so the count stays at 2.
  EXPECT_FALSE(KORTriangleSet::CreateAdopting(nullptr, 9, &ReleaseBuffer, {}, {}, Binding::kNone));
  EXPECT_EQ(releasedBuffers, 2);
}

// All three arrays read where an owner keeps them: nothing copied, the owner
// held while the set lives and let go at once when the arrays are refused.
TEST(KORTriangleSet, AdoptsArraysAnOwnerKeepsAlive) {
  // The indices leave out the fourth vertex (9,9,9), so the box ends at (2,2,1), but per-vertex
  // binding still needs a normal for it: 12 floats.
  struct Block {
    std::vector<float> positions = {0, 0, 0, 2, 0, 0, 0, 2, 1, 9, 9, 9};
    std::vector<std::uint32_t> indices = {0, 1, 2};
    std::vector<float> normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  };
  auto block = std::make_shared<Block>();
  std::weak_ptr<Block> watch = block;
  KORPtr<KORTriangleSet> set = KORTriangleSet::CreateAdopting(block, block->positions, block->indices, block->normals,
                                                              Binding::kPerVertex);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->GetPositions().data(), block->positions.data());
  EXPECT_EQ(set->GetIndices().data(), block->indices.data());
  EXPECT_EQ(set->GetNormals().data(), block->normals.data());
  ExpectBox(set->GetBoundingBox(), {0, 0, 0}, {2, 2, 1});
  // From here the set's share is the only one left, and the weak pointer can see whether the block
  // lives without prolonging its life.
  block.reset();
  EXPECT_FALSE(watch.expired());
  set.Reset();
  EXPECT_TRUE(watch.expired());

  // Normals made by the set are its own; the refused arrays let go of their
  // owner at once.
  block = std::make_shared<Block>();
  watch = block;
  set = KORTriangleSet::CreateAdopting(block, block->positions, block->indices, {}, Binding::kPerTriangle);
  ASSERT_TRUE(set);
  const std::vector<float> made = AsVector(set->GetNormals());
  ASSERT_EQ(made.size(), 3u);
  // The edges (2,0,0) and (0,2,1) give the cross product (0,-2,4) of length 4.472, hence (0,
  // -0.447, 0.894).
  EXPECT_NEAR(made[0], 0.f, 1e-6f);
  EXPECT_NEAR(made[1], -0.4472136f, 1e-6f);
  EXPECT_NEAR(made[2], 0.8944272f, 1e-6f);
  block->indices[2] = 4;
  EXPECT_FALSE(KORTriangleSet::CreateAdopting(block, block->positions, block->indices, {}, Binding::kNone));
  EXPECT_FALSE(KORTriangleSet::CreateAdopting(nullptr, block->positions, {}, {}, Binding::kNone));
  set.Reset();
  block.reset();
  // Both known holders are gone, so a share kept by the refused call would show here as a block
  // still alive.
  EXPECT_TRUE(watch.expired());
}

TEST(KORTriangleSet, AMillionTrianglesAreOneObject) {
  const std::size_t triangles = 1000000;
  std::vector<float> positions(9 * triangles);
  // Coordinates run through 0 to 999 over and over. As 1000 is not a multiple of 3, each value
  // falls on x, y and z in turn, so the box spans 0 to 999 on all three axes.
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<float>(i % 1000);
  KORPtr<KORTriangleSet> set = KORTriangleSet::Create(std::move(positions), {}, {}, Binding::kNone);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->GetTriangleCount(), triangles);
  ExpectBox(set->GetBoundingBox(), {0, 0, 0}, {999, 999, 999});
}

}  // namespace
