/*
 * Checks the chains of representations kept by rep paths and pick paths: walking from either end,
 * copying, assigning and emptying. A pick path adds picking data, such as the current sub-element
 * and the intersection point, to what a rep path holds. The copying test follows the reference
 * counts through each stage, so its steps depend on the ones before them.
 */
#include "KORRepPath.h"

#include <gtest/gtest.h>

#include "KOR3DRep.h"
#include "KOR3DViewpoint.h"
#include "KORPickPath.h"
#include "KORPtr.h"

namespace {

// A new set of objects is made for each test. The members outlive the test body, so paths held in
// locals let go of them first.
class RepPathTest : public ::testing::Test {
 protected:
  KORPtr<KOR3DRep> top = KORPtr<KOR3DRep>::Adopt(new KOR3DRep());
  KORPtr<KOR3DRep> leaf = KORPtr<KOR3DRep>::Adopt(new KOR3DRep());
  KORPtr<KOR3DViewpoint> viewpoint = KORPtr<KOR3DViewpoint>::Adopt(new KOR3DViewpoint());
};

TEST_F(RepPathTest, WalksBothWays) {
  KORPtr<KORRepPath> path = KORPtr<KORRepPath>::Adopt(new KORRepPath());
  path->AddRep(top.Get(), 0);
  path->AddRep(leaf.Get(), 0);
  path->AddRep(nullptr, 0);
  // The null added last is ignored.
  ASSERT_EQ(path->Size(), 2);
  path->InitToTopRep();
  EXPECT_EQ(path->NextChildRep(), top.Get());
  EXPECT_EQ(path->NextChildRep(), leaf.Get());
  EXPECT_EQ(path->NextChildRep(), nullptr);
  path->InitToLeafRep();
  EXPECT_EQ(path->NextFatherRep(), leaf.Get());
  EXPECT_EQ(path->NextFatherRep(), top.Get());
  EXPECT_EQ(path->NextFatherRep(), nullptr);
  // At the leaf, nothing lies further down.
  path->InitToLeafRep();
  EXPECT_EQ(path->NextChildRep(), nullptr);
}

TEST_F(RepPathTest, CopiesAndEmptiesWithExactReferences) {
  KORPtr<KORPickPath> pick = KORPtr<KORPickPath>::Adopt(new KORPickPath());
  pick->AddRep(top.Get());
  pick->AddRep(leaf.Get());
  pick->GetSubElementList().push_back(3);
  pick->SetViewpoint(viewpoint.Get());
  pick->SetFurtive(1);
  pick->SetCurrentSubElement(3);
  pick->SetGlobalIntersection(KORMathPointf(1.f, 2.f, 3.f));
  EXPECT_EQ(top->RefCount(), 2u);
  EXPECT_EQ(viewpoint->RefCount(), 2u);

  // A rep path copied from a pick path keeps the chain, the sub-elements,
  // the viewpoint and the flag.
  KORPtr<KORRepPath> copy = KORPtr<KORRepPath>::Adopt(new KORRepPath(*pick));
  EXPECT_EQ(copy->Size(), 2);
  EXPECT_EQ(copy->GetRep(2), leaf.Get());
  EXPECT_EQ(copy->HasSubElement(), 1);
  EXPECT_EQ(copy->GetViewpoint(), viewpoint.Get());
  EXPECT_EQ(copy->IsFurtive(), 1);
  // One reference each for the fixture, pick and copy.
  EXPECT_EQ(top->RefCount(), 3u);

  KORPtr<KORPickPath> pickCopy = KORPtr<KORPickPath>::Adopt(new KORPickPath());
  *pickCopy = *pick;
  *pickCopy = *pickCopy;
  // The values survive the self-assignment above, which must not clear the path before reading
  // from it.
  EXPECT_EQ(pickCopy->GetCurrentSubElement(), 3);
  EXPECT_EQ(pickCopy->GetGlobalIntersection(), KORMathPointf(1.f, 2.f, 3.f));
  // pickCopy adds one reference to the previous 3, and assigning it to itself adds none.
  EXPECT_EQ(top->RefCount(), 4u);

  pick->Empty();
  EXPECT_EQ(pick->Size(), 0);
  EXPECT_EQ(pick->HasSubElement(), 0);
  EXPECT_EQ(pick->GetViewpoint(), nullptr);
  EXPECT_EQ(pick->IsFurtive(), 0);
  // -1 stands for no current sub-element, as 0 could be a real index.
  EXPECT_EQ(pick->GetCurrentSubElement(), -1);
  // Emptying pick gives up its own reference only; the two copies keep theirs.
  EXPECT_EQ(top->RefCount(), 3u);

  copy.Reset();
  pickCopy.Reset();
  EXPECT_EQ(top->RefCount(), 1u);
  EXPECT_EQ(leaf->RefCount(), 1u);
  EXPECT_EQ(viewpoint->RefCount(), 1u);
}

}  // namespace
