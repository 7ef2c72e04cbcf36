/*
 * Checks a small product tree through the interfaces its nodes answer: first on its own, then
 * shown in a viewer, then as the target of selection calls. Nodes are looked up by name, and what
 * an interface answers is compared with what the product itself gives for the same name. Objects
 * received through the out parameters of GetReference, GetFather, GetChild and GetRootObject are
 * counted, so the tests release them. The reference counts checked at the end of the first two
 * tests rely on that.
 */
#include "PELMWebTestProduct.h"

#include <gtest/gtest.h>

#include "KOR3DBagRep.h"
#include "KORIWebLetter.h"
#include "KORRawCollPV.h"
#include "KORSurfacicRep.h"
#include "KORViz2DViewer.h"
#include "KORViz3DViewer.h"

namespace {

// Gives a marker text instead of failing, so a missing interface or a failed call shows up as a
// readable difference in the caller's EXPECT_EQ. The markers also keep the two cases apart.
std::string NameOf(KORBaseUnknown* object, bool display = false) {
  KORPtr<KORIWebName> name = KORQuery<KORIWebName>(object);
  if (!name) return "<no name>";
  KORUnicodeString text;
  if (FAILED(display ? name->GetDisplayName(text) : name->GetName(text))) return "<failed>";
  return text.ToUTF8();
}

TEST(PELMWebTestProduct, StructureNamesReferencesAndSelectability) {
  PELMWebTestProduct product;
  using P = PELMWebTestProduct;
  // Answering an interface and saying yes through it are separate columns: Body answers
  // KORIWebSelectable but is not selectable, while Bolt does not answer it at all.
  const struct {
    const char* name;
    const char* displayName;
    const char* reference;  // null: none
    int childCount;
    bool answersSelectable;
    bool selectable;
    bool answersSelected;
  } kRows[] = {
      {P::kRoot, "My car", nullptr, 3, false, false, false},
      {P::kAxle, "Front axle", P::kAxleReference, 2, true, true, false},
      {P::kLeftWheel, "Left wheel", P::kWheelReference, 0, true, true, true},
      {P::kRightWheel, "Right wheel", P::kWheelReference, 0, true, true, false},
      {P::kBody, "Body", P::kBodyReference, 0, true, false, false},
      {P::kBolt, "Bolt M6", nullptr, 0, false, false, false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    PELMWebTestProductNode* node = product.Node(row.name);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(NameOf(node), row.name);
    EXPECT_EQ(NameOf(node, true), row.displayName);

    KORPtr<KORIWebPSNode> ps = KORQuery<KORIWebPSNode>(node);
    ASSERT_TRUE(ps);
    // Starts at a value no row expects, so a call that returns S_OK without writing the count is
    // caught even for the leaves, which expect 0.
    int count = -1;
    EXPECT_EQ(ps->GetChildCount(count), S_OK);
    EXPECT_EQ(count, row.childCount);
    KORRawCollPV children;
    EXPECT_EQ(ps->GetChildren(children), S_OK);
    EXPECT_EQ(children.Size(), row.childCount);
    KORBaseUnknown* reference = nullptr;
    EXPECT_EQ(SUCCEEDED(ps->GetReference(reference)), row.reference != nullptr);
    if (row.reference) {
      EXPECT_EQ(NameOf(reference), row.reference);
      EXPECT_EQ(reference, static_cast<KORBaseUnknown*>(product.Reference(row.reference)));
      // Needed for the count checked after the loop: two rows share the wheel reference, so
      // without this release it would read 5 instead of 3.
      reference->Release();
    } else {
      EXPECT_EQ(reference, nullptr);
    }

    KORPtr<KORIWebSelectable> selectable = KORQuery<KORIWebSelectable>(node);
    EXPECT_EQ(static_cast<bool>(selectable), row.answersSelectable);
    // Where the interface is missing, the row's selectable value is not looked at. IsSelectable
    // gives its answer as an HRESULT, success meaning yes.
    if (selectable) {
      EXPECT_EQ(SUCCEEDED(selectable->IsSelectable()), row.selectable);
    }
    // The right wheel shares its reference with the left one and still must not answer here, so
    // this belongs to the node and not to the reference.
    EXPECT_EQ(static_cast<bool>(KORQuery<KORIWebSelected>(node)), row.answersSelected);
    EXPECT_TRUE(KORQuery<KORIWebGeoVisu>(node));
  }

  // Both wheels are instances of one reference; fathers and children agree.
  EXPECT_EQ(product.Reference(P::kWheelReference)->RefCount(), 3u);
  EXPECT_EQ(product.Node(P::kLeftWheel)->Father(), product.Node(P::kAxle));
  KORBaseUnknown* father = nullptr;
  EXPECT_EQ(product.Root()->GetFather(father), E_FAIL);
  ASSERT_EQ(product.Node(P::kAxle)->GetFather(father), S_OK);
  EXPECT_EQ(father, static_cast<KORBaseUnknown*>(product.Root()));
  father->Release();
  KORBaseUnknown* child = nullptr;
  // Children are counted from 1: of the root's three, 3 is the bolt, and 4 is already out of
  // range.
  ASSERT_EQ(product.Root()->GetChild(3, child), S_OK);
  EXPECT_EQ(NameOf(child), P::kBolt);
  child->Release();
  EXPECT_EQ(product.Root()->GetChild(4, child), E_FAIL);
  // Only holds because the father received above, which is the root, was released; otherwise this
  // would be 2.
  EXPECT_EQ(product.Root()->RefCount(), 1u);
}

TEST(PELMWebTestProduct, SceneNamesTheModelAndTheViewerKnowsTheRoot) {
  for (bool in3D : {true, false}) {
    SCOPED_TRACE(in3D ? "3D" : "2D");
    KORPtr<KORVizViewer> viewer =
        in3D ? KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer()) : KORPtr<KORVizViewer>::Adopt(new KORViz2DViewer());
    // Declared outside the block because it is read after the product has ended. It is a plain
    // pointer, so it relies on the viewer still holding the scene.
    KORRep* bodyRep = nullptr;
    {
      PELMWebTestProduct product(viewer.Get());
      ASSERT_NE(product.Driver(), nullptr);
      for (const char* name : {PELMWebTestProduct::kRoot, PELMWebTestProduct::kAxle, PELMWebTestProduct::kLeftWheel,
                               PELMWebTestProduct::kBody, PELMWebTestProduct::kBolt}) {
        SCOPED_TRACE(name);
        KORRep* rep = product.Rep(name);
        ASSERT_NE(rep, nullptr);
        ASSERT_NE(rep->GetIdentificator(), nullptr);
        // Compared as KORBaseUnknown pointers, since the same object may have another address when
        // seen through a derived type.
        EXPECT_EQ(rep->GetIdentificator()->GetId(), static_cast<KORBaseUnknown*>(product.Node(name)));
        KORRep* shown = nullptr;
        EXPECT_EQ(KORQuery<KORIWebGeoVisu>(product.Node(name))->GetRep(shown), S_OK);
        EXPECT_EQ(shown, rep);
        KORPtr<KORPickPath> pick = KORPtr<KORPickPath>::Adopt(product.Driver()->MakePickPath(rep));
        EXPECT_TRUE(pick);
      }
      bodyRep = product.Rep(PELMWebTestProduct::kBody);
      // The same node gets a representation of another class in 2D, so both class checks are
      // expected to hold in 3D only.
      EXPECT_EQ(bodyRep->IsAKindOf(KORSurfacicRep::ClassName()) != 0, in3D);
      EXPECT_EQ(product.Rep(PELMWebTestProduct::kAxle)->IsAKindOf(KOR3DBagRep::ClassName()) != 0, in3D);

      KORPtr<KORIWebLetter> letter = KORQuery<KORIWebLetter>(viewer.Get());
      KORBaseUnknown* root = nullptr;
      ASSERT_EQ(letter->GetRootObject(root), S_OK);
      EXPECT_EQ(root, static_cast<KORBaseUnknown*>(product.Root()));
      root->Release();
    }
    // The product is gone: the viewer's scene names nothing and its letter
    // has no root any more.
    ASSERT_NE(bodyRep->GetIdentificator(), nullptr);
    // The identificator stays but its id is cleared, so a later pick in this scene cannot lead to
    // a deleted node.
    EXPECT_EQ(bodyRep->GetIdentificator()->GetId(), nullptr);
    KORBaseUnknown* root = nullptr;
    EXPECT_EQ(KORQuery<KORIWebLetter>(viewer.Get())->GetRootObject(root), E_FAIL);
    EXPECT_EQ(viewer->RefCount(), 1u);
  }
}

TEST(PELMWebTestProduct, SelectedNodeLogsItsCallsAndHandsOutItsManipulators) {
  PELMWebTestProduct product;
  PELMWebTestProductNode* wheel = product.Node(PELMWebTestProduct::kLeftWheel);
  KORPtr<KORCommand> selector = KORPtr<KORCommand>::Adopt(new KORCommand(nullptr, "selector"));
  KORManipulator* m1 = new KORManipulator(selector.Get(), "m1");
  KORManipulator* m2 = new KORManipulator(selector.Get(), "m2");
  wheel->AddManipulator(m1);
  wheel->AddManipulator(m2);

  KORPtr<KORIWebSelected> selected = KORQuery<KORIWebSelected>(wheel);
  ASSERT_TRUE(selected);
  KORRawCollPV manipulators;
  void* reserved = &manipulators;
  EXPECT_EQ(selected->Select(selector.Get(), &manipulators, reserved), S_OK);
  ASSERT_EQ(manipulators.Size(), 2);
  // The list is indexed from 1 and keeps the order of the AddManipulator calls.
  EXPECT_EQ(manipulators[1], static_cast<void*>(m1));
  EXPECT_EQ(manipulators[2], static_cast<void*>(m2));
  EXPECT_EQ(wheel->GetLastSelector(), selector.Get());
  EXPECT_EQ(selected->Manipulate(m1, nullptr, nullptr), S_OK);
  EXPECT_EQ(wheel->GetLastManipulator(), m1);
  EXPECT_EQ(selected->Unselect(), S_OK);

  // A refused Select must leave the caller's list empty although two manipulators are registered,
  // yet it still counts as a call: the log below ends with a second "Select".
  wheel->SetSelectResult(E_FAIL);
  KORRawCollPV none;
  EXPECT_EQ(selected->Select(selector.Get(), &none, reserved), E_FAIL);
  EXPECT_EQ(none.Size(), 0);
  EXPECT_EQ(wheel->GetCallLog(), (std::vector<std::string>{"Select", "Manipulate", "Unselect", "Select"}));
  m1->Destroy();
  m2->Destroy();
}

}  // namespace
