// The stand-in model object of a representation, and the selector's two
// manipulators.
#include "PELMWebModelForRep.h"

#include <gtest/gtest.h>

#include "KOR3DRep.h"
#include "KORPtr.h"
#include "PELM2DWebManipulator.h"
#include "PELM3DWebManipulator.h"

namespace {

TEST(PELMWebModelForRep, GetRepThroughTheRegisteredInterface) {
  KORPtr<PELMWebModelForRep> model = KORPtr<PELMWebModelForRep>::Adopt(new PELMWebModelForRep());
  KORPtr<KORIWebGeoVisu> visu = KORQuery<KORIWebGeoVisu>(model.Get());
  ASSERT_TRUE(visu);
  // Starts as an invalid, non-null pointer so that the check for null proves GetRep wrote its
  // result; it is not dereferenced.
  KORRep* rep = reinterpret_cast<KORRep*>(0x1);
  EXPECT_EQ(visu->GetRep(rep), S_OK);  // never bound
  EXPECT_EQ(rep, nullptr);
  KORPtr<KOR3DRep> shown = KORPtr<KOR3DRep>::Adopt(new KOR3DRep());
  // Binding after the interface was obtained must show through it, so the adapter has to ask the
  // model at each call and not keep an earlier answer.
  model->SetRep(shown.Get());
  EXPECT_EQ(visu->GetRep(rep), S_OK);
  EXPECT_EQ(rep, shown.Get());
  // The adapter is linked: asking again gives the same one.
  KORPtr<KORIWebGeoVisu> again = KORQuery<KORIWebGeoVisu>(model.Get());
  EXPECT_EQ(again.Get(), visu.Get());
}

TEST(PELMWebModelForRep, DestructionClearsOnlyANameOfItselfOrOfNothing) {
  KORPtr<KOR3DRep> other = KORPtr<KOR3DRep>::Adopt(new KOR3DRep());  // stands for a real model object
  const struct {
    const char* what;
    int naming;  // 0: no identificator, 1: names nothing, 2: names the stand-in, 3: names another object
    bool clearedAfter;
  } kRows[] = {
      {"no identificator", 0, true},
      {"an empty identificator", 1, true},
      {"its own name", 2, true},
      {"another object's name stays", 3, false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    KORPtr<KOR3DRep> rep = KORPtr<KOR3DRep>::Adopt(new KOR3DRep());
    // Held as a bare pointer because the Release below drops its only reference and so runs the
    // destructor under test.
    auto* model = new PELMWebModelForRep();
    model->SetRep(rep.Get());
    if (row.naming == 1) rep->SetNewId(KORModelIdentificator(nullptr));
    if (row.naming == 2) rep->SetNewId(KORModelIdentificator(model));
    if (row.naming == 3) rep->SetNewId(KORModelIdentificator(other.Get()));
    model->Release();
    // Even in the row that set no identificator, one must exist afterwards, with a null id. The
    // line below dereferences it, hence the ASSERT.
    ASSERT_NE(rep->GetIdentificator(), nullptr);
    EXPECT_EQ(rep->GetIdentificator()->GetId() == nullptr, row.clearedAfter);
    EXPECT_EQ(rep->RefCount(), 1u);  // the stand-in released it
  }
  // An unbound stand-in touches no representation.
  KORPtr<PELMWebModelForRep>::Adopt(new PELMWebModelForRep()).Reset();
}

// Both manipulators report behaviour 4 and second style 0, but the first style is 0 in 3D and 2 in
// 2D. A null representation gives an empty list, not a list with a null entry.
TEST(PELMWebWebManipulators, StylesAndBehaviour) {
  KORPtr<KOR3DRep> rep = KORPtr<KOR3DRep>::Adopt(new KOR3DRep());
  auto* m3 = new PELM3DWebManipulator(nullptr, "3dWebSelector", rep.Get());
  EXPECT_STREQ(m3->IsA(), "PELM3DWebManipulator");
  EXPECT_TRUE(m3->IsAKindOf("KOR3DManipulator"));
  EXPECT_EQ(m3->GetFirstStyle(), 0);
  EXPECT_EQ(m3->GetSecondStyle(), 0);
  EXPECT_EQ(m3->GetBehaviour(), 4);
  EXPECT_EQ(m3->GetRepsToManipulate(), std::vector<KORRep*>{rep.Get()});
  // Ends the manipulator before the count is read, as it may hold a reference to the
  // representation until then.
  m3->Destroy();
  EXPECT_EQ(rep->RefCount(), 1u);
  auto* m2 = new PELM2DWebManipulator(nullptr, "2dWebSelector", nullptr);
  EXPECT_STREQ(m2->IsA(), "PELM2DWebManipulator");
  EXPECT_TRUE(m2->IsAKindOf("KOR2DManipulator"));
  EXPECT_EQ(m2->GetFirstStyle(), 2);
  EXPECT_EQ(m2->GetSecondStyle(), 0);
  EXPECT_EQ(m2->GetBehaviour(), 4);
  EXPECT_TRUE(m2->GetRepsToManipulate().empty());
  m2->Destroy();
}

}  // namespace
