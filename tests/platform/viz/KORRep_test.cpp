/*
 * Checks the state and ownership rules of representations, their models and their graphic
 * primitives, then the order of matrix products. Containers and models take references on what
 * they are given, while an identificator does not, and the counts are followed until the test is
 * the sole holder again. A surfacic representation also numbers its primitives in one sequence
 * across faces, edges and numbered families.
 */
#include "KORRep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KOR3DBagRep.h"
#include "KOR3DCustomRep.h"
#include "KORModelForRep.h"
#include "KORModelForSubElement.h"
#include "KORPtr.h"
#include "KORSurfacicRep.h"

namespace {

using Log = std::vector<std::string>;

TEST(KORRep, HighlightViewModeAndIdentificator) {
  KORPtr<KOR3DRep> rep = KORPtr<KOR3DRep>::Adopt(new KOR3DRep());
  EXPECT_EQ(rep->GetIdentificator(), nullptr);
  EXPECT_EQ(rep->IsHighlighted(), 0);
  rep->SetViewMode(3, 1, 0);
  rep->SetHighlightMode(1, 0);
  EXPECT_EQ(rep->IsHighlighted(), 1);
  rep->SetHighlightMode(0, 0);
  // The log keeps the calls in order with their arguments, written without spaces. Queries such as
  // IsHighlighted leave no entry.
  EXPECT_EQ(rep->GetCallLog(), (Log{"SetViewMode(3,1,0)", "SetHighlightMode(1,0)", "SetHighlightMode(0,0)"}));

  // A representation may name itself; the identificator holds no reference.
  rep->SetNewId(KORModelIdentificator(rep.Get()));
  EXPECT_EQ(rep->GetIdentificator()->GetId(), rep.Get());
  // A counted reference to itself would keep the representation alive for ever, so the count has
  // to stay 1.
  EXPECT_EQ(rep->RefCount(), 1u);
  rep->SetNewId(KORModelIdentificator(nullptr));
  // An identificator set with a null id is still present, unlike the state before the first
  // SetNewId, where the pointer itself is null.
  ASSERT_NE(rep->GetIdentificator(), nullptr);
  EXPECT_EQ(rep->GetIdentificator()->GetId(), nullptr);
}

TEST(KORRep, ChildrenAndModelObjectsHoldExactReferences) {
  KORPtr<KOR3DBagRep> bag = KORPtr<KOR3DBagRep>::Adopt(new KOR3DBagRep());
  KORPtr<KOR3DRep> child = KORPtr<KOR3DRep>::Adopt(new KOR3DRep());
  EXPECT_EQ(bag->GetMatrix(), nullptr);
  bag->AddChild(child.Get());
  bag->AddChild(nullptr);
  ASSERT_EQ(bag->GetChildren().size(), 1u);
  EXPECT_EQ(child->RefCount(), 2u);

  KORPtr<KORModelForRep> model = KORPtr<KORModelForRep>::Adopt(new KORModelForRep());
  EXPECT_EQ(model->GiveRep(), nullptr);
  model->SetRep(child.Get());
  // Setting the same representation again must neither add a reference nor lose the one held; the
  // holders are the test, the bag and the model, so 3.
  model->SetRep(child.Get());
  EXPECT_EQ(model->GiveRep(), child.Get());
  EXPECT_EQ(child->RefCount(), 3u);

  KORPtr<KORGraphicPrimitive> primitive = KORPtr<KORGraphicPrimitive>::Adopt(new KORGraphicPrimitive());
  KORPtr<KORModelForSubElement> sub = KORPtr<KORModelForSubElement>::Adopt(new KORModelForSubElement());
  EXPECT_EQ(sub->GetIndex(), -1);
  sub->SetIndex(7);
  sub->SetGraphicalObject(primitive.Get());
  EXPECT_EQ(sub->GetGraphicalObject(), primitive.Get());
  EXPECT_STREQ(sub->IsA(), "KORModelForSubElement");

  KORPtr<KOR3DCustomRep> custom = KORPtr<KOR3DCustomRep>::Adopt(new KOR3DCustomRep());
  KORGraphicAttributeSet attributes;
  // Flags combine as bits and do not replace each other: 2 and then 1 give 3, and the type set in
  // between is kept apart.
  attributes.SetFlag(2);
  attributes.SetType(1);
  attributes.SetFlag(1);
  custom->AddGP(primitive.Get(), attributes);
  ASSERT_EQ(custom->GetGPCount(), 1);
  EXPECT_EQ(custom->GetGPAttributes(0).GetFlags(), 3u);
  EXPECT_EQ(custom->GetGPAttributes(0).GetType(), 1);
  // Held by the test, the sub-element model and the custom representation.
  EXPECT_EQ(primitive->RefCount(), 3u);

  EXPECT_EQ(bag->RemoveChild(child.Get()), S_OK);
  // The child was in the bag once, so a second removal finds nothing.
  EXPECT_EQ(bag->RemoveChild(child.Get()), E_FAIL);
  model.Reset();
  sub.Reset();
  custom.Reset();
  EXPECT_EQ(child->RefCount(), 1u);
  EXPECT_EQ(primitive->RefCount(), 1u);
}

TEST(KORSurfacicRep, GeomElementCountsThroughTheFamiliesInOrder) {
  KORPtr<KORSurfacicRep> rep = KORPtr<KORSurfacicRep>::Adopt(new KORSurfacicRep());
  // Keeps a reference to each primitive, so the raw pointers below stay valid and the counts can
  // still be read after the representation is gone.
  std::vector<KORPtr<KORGraphicPrimitive>> made;
  // The vector may move its pointers when it grows, but the returned address is that of the
  // primitive, which does not move.
  auto make = [&made]() {
    made.push_back(KORPtr<KORGraphicPrimitive>::Adopt(new KORGraphicPrimitive()));
    return made.back().Get();
  };
  KORGraphicPrimitive* face0 = make();
  KORGraphicPrimitive* face1 = make();
  KORGraphicPrimitive* edge0 = make();
  KORGraphicPrimitive* family3 = make();
  KORGraphicPrimitive* family9 = make();
  rep->AddFace(face0);
  rep->AddFace(face1);
  rep->AddEdge(edge0);
  rep->AddFamilyElement(3, family3);
  rep->AddFamilyElement(9, family9);
  rep->AddFamilyElement(10, make());  // no such family
  EXPECT_EQ(rep->GetFamilyCount(3), 1);
  EXPECT_EQ(rep->GetFamilyCount(10), 0);
  EXPECT_EQ(rep->GetFamilyElement(9, 0), family9);

  // The index runs through faces, edges and then the families by number, and empty families take
  // no place. For index 4: minus 2 faces is 2, minus 1 edge is 1, minus the one element of family
  // 3 is 0, so the first element of family 9.
  const struct {
    int index;
    KORGraphicPrimitive* element;
  } rows[] = {{-1, nullptr}, {0, face0}, {1, face1}, {2, edge0}, {3, family3}, {4, family9}, {5, nullptr}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(rep->GetGeomElement(row.index), row.element);
  }
  EXPECT_TRUE(rep->IsAKindOf(KORSurfacicRep::MetaObject()));
  EXPECT_TRUE(rep->IsAKindOf(KOR3DRep::ClassName()));
  rep.Reset();
  // This includes the primitive offered to family 10, which was refused and so gained no lasting
  // reference.
  for (const auto& primitive : made) EXPECT_EQ(primitive->RefCount(), 1u);
}

TEST(KOR4x4Matrix, IdentityAndProduct) {
  KOR4x4Matrix identity;
  KOR4x4Matrix translate;
  // A new matrix is the identity, and Set takes row then column, so this is a shift by 2 along x.
  translate.Set(0, 3, 2.f);
  KOR4x4Matrix scale;
  scale.Set(0, 0, 3.f);
  EXPECT_EQ(identity.multiply(translate), translate);
  EXPECT_EQ(translate.multiply(identity), translate);
  // Row 0 of scale times column 3 of translate: 3 * 2 = 6, the shift being scaled as well.
  EXPECT_EQ(scale.multiply(translate).Get(0, 3), 6.f);  // left factor applied after the right one
  // Here the scaling comes first and the shift stays 2. Exact comparison works because these small
  // whole numbers have exact float values.
  EXPECT_EQ(translate.multiply(scale).Get(0, 3), 2.f);
  EXPECT_EQ(translate.multiply(scale).Get(0, 0), 3.f);
}

}  // namespace
