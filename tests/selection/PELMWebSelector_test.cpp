// The selector: construction in 2D and 3D, clicks played by the driver on
// the test product, the filters, and its lifetime beside the viewer and the
// selection set.
#include "PELMWebSelector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KOR2DIndicator.h"
#include "KOR3DIndicator.h"
#include "KORDeviceEvent.h"
#include "KORIWebSelector.h"
#include "KORModelForSubElement.h"
#include "KORPickPath.h"
#include "KORRawCollPV.h"
#include "KORSurfacicRep.h"
#include "KORViz3DViewer.h"
#include "PELMWebModelForRep.h"
#include "SelectionTestSupport.h"
#include "TestEnvironment.h"

namespace {

using selection_test::MakePath;
using selection_test::PathText;
using selection_test::Selection;
using selection_test::SelectionFixture;
using P = PELMWebTestProduct;
using Names = std::vector<std::string>;

// Drives the web selector in a headless viewer and checks what ends up in the selection set. Most
// tests build a SelectionFixture, which loads the test product, makes the selector, covers the
// root in 3D and attaches a PELMWebCSO; the driver then plays clicks and the result is read back
// as path text. A filter has to be set before the click it should affect, because the path is
// built when the click arrives. The construction and lifetime tests also make selectors by hand,
// since there the order in which scene, selector and selection set come and go is the point.
constexpr int kShift = KORDeviceEvent::kShiftModifier;

TEST(PELMWebSelectorConstruction, ThreeDimensional) {
  // With coverScene left at true the fixture would add the root itself, and the empty list of
  // manipulated representations checked below could not be seen.
  SelectionFixture f(PELMWebViewer3D, /*coverScene=*/false);
  KORIndicator* indicator = f.selector->GetIndicator();
  ASSERT_NE(indicator, nullptr);
  EXPECT_TRUE(indicator->IsAKindOf(KOR3DIndicator::ClassName()));
  EXPECT_STREQ(indicator->GetName().CastToCharPtr(), "3dindicator");
  EXPECT_EQ(f.Viewer()->GetIndicator(), indicator);
  EXPECT_EQ(f.Viewer()->GetIndicatorPlacement(), 0);
  KORManipulator* manipulator = f.selector->GetManipulator();
  ASSERT_NE(manipulator, nullptr);
  EXPECT_STREQ(manipulator->IsA(), "PELM3DWebManipulator");
  EXPECT_STREQ(manipulator->GetName().CastToCharPtr(), "3dWebSelector");
  EXPECT_EQ(manipulator->GetFather(), f.selector.Get());
  // The car is not selectable: the top of the scene is not covered.
  EXPECT_TRUE(manipulator->GetRepsToManipulate().empty());
  // Exact counts, so a subscription added to or dropped from the selector's set-up shows here.
  EXPECT_EQ(manipulator->CountAnalyseSubscribers(), 4);
  EXPECT_EQ(indicator->CountAnalyseSubscribers(), 1);
  EXPECT_TRUE(f.selector->IsFilterByModel());
  EXPECT_EQ(f.selector->GetSelectionFilter(), Names{"KORIWebSelectable"});
  EXPECT_TRUE(f.selector->IsMultiSelection());
  EXPECT_FALSE(f.selector->IsDisabled());
}

TEST(PELMWebSelectorConstruction, TwoDimensionalCoversEveryTopRepresentation) {
  // The fixture adds the root only for a 3D viewer, so in 2D the root found in the manipulator's
  // list was put there by the selector's constructor.
  SelectionFixture f(PELMWebViewer2D);
  KORManipulator* manipulator = f.selector->GetManipulator();
  ASSERT_NE(manipulator, nullptr);
  EXPECT_STREQ(manipulator->IsA(), "PELM2DWebManipulator");
  EXPECT_STREQ(manipulator->GetName().CastToCharPtr(), "2dWebSelector");
  EXPECT_EQ(manipulator->GetFirstStyle(), 2);
  EXPECT_EQ(manipulator->GetSecondStyle(), 0);
  EXPECT_EQ(manipulator->GetBehaviour(), 4);
  EXPECT_EQ(manipulator->GetRepsToManipulate(), std::vector<KORRep*>{f.Rep(P::kRoot)});
  KORIndicator* indicator = f.selector->GetIndicator();
  ASSERT_NE(indicator, nullptr);
  EXPECT_TRUE(indicator->IsAKindOf(KOR2DIndicator::ClassName()));
  EXPECT_STREQ(indicator->GetName().CastToCharPtr(), "2dindicator");
  EXPECT_EQ(indicator->GetFirstStyle(), 1);
  EXPECT_EQ(indicator->GetSecondStyle(), 1);
  // A selectable top representation is covered twice.
  PELMWebHeadlessHost host(PELMWebViewer2D);
  KORVizDriver driver(host.GetViewer());
  KORPtr<PELMWebTestProductNode> node = KORPtr<PELMWebTestProductNode>::Adopt(
      PELMWebTestProductNode::Make("Part", "Part", PELMWebTestProductNode::kSelectable));
  // The representation has to be in the scene before the selector is made, because the constructor
  // covers what it finds there.
  KORRep* rep = driver.AddRep(static_cast<KORIWebName*>(node.Get()));
  KORPtr<PELMWebSelector> selector = KORPtr<PELMWebSelector>::Adopt(new PELMWebSelector(host.GetViewer()));
  EXPECT_EQ(selector->GetManipulator()->GetRepsToManipulate(), (std::vector<KORRep*>{rep, rep}));
  selector.Reset();
  // Locals are destroyed in reverse order, so the node goes before the host that owns the scene;
  // the representation gets an empty identificator while the node still exists.
  rep->SetNewId(KORModelIdentificator());
}

TEST(PELMWebSelectorConstruction, EmptySceneOrNoViewerNeverSelects) {
  PELMWebHeadlessHost host(PELMWebViewer3D);
  // An empty scene still gives an indicator but no manipulator, and adding the product afterwards
  // does not create one. Adding and removing representations therefore fail even with a valid
  // root.
  KORPtr<PELMWebSelector> empty = KORPtr<PELMWebSelector>::Adopt(new PELMWebSelector(host.GetViewer()));
  EXPECT_EQ(empty->GetManipulator(), nullptr);
  EXPECT_NE(empty->GetIndicator(), nullptr);
  PELMWebTestProduct product(host.GetViewer());  // the scene comes too late
  EXPECT_EQ(empty->AddRepToSelector(product.Rep(P::kRoot)), E_FAIL);
  EXPECT_EQ(empty->RemoveRepToSelector(product.Rep(P::kRoot)), E_FAIL);
  PELMWebCSO cso;
  empty->SetCSO(&cso);
  EXPECT_EQ(product.Driver()->Click(product.Rep(P::kLeftWheel)), S_OK);  // the indicator gets it
  EXPECT_EQ(cso.Size(), 0);
  // Calls the path building directly with a valid pick, to show that the missing manipulator, not
  // the pick, is why nothing is selected.
  KORPtr<KORPickPath> pick = KORPtr<KORPickPath>::Adopt(product.Driver()->MakePickPath(product.Rep(P::kLeftWheel)));
  KORPathElement* path = nullptr;
  empty->BuildPathElement(pick.Get(), path);
  EXPECT_EQ(path, nullptr);
  // Released by hand while the product and the selection set still exist; both are declared later
  // and would otherwise be destroyed before the selector.
  empty.Reset();

  // Without a viewer there is not even an indicator, yet construction succeeds and adding a
  // representation answers E_FAIL.
  KORPtr<PELMWebSelector> none = KORPtr<PELMWebSelector>::Adopt(new PELMWebSelector(nullptr));
  EXPECT_EQ(none->GetManipulator(), nullptr);
  EXPECT_EQ(none->GetIndicator(), nullptr);
  EXPECT_EQ(none->AddRepToSelector(product.Rep(P::kRoot)), E_FAIL);
}

TEST(PELMWebSelectorConstruction, PreHighlightFollowsTheEnvironment) {
  // The cast is needed for the list to have one element type: a bare nullptr would not deduce to
  // const char* like the literals.
  for (const char* value : {static_cast<const char*>(nullptr), "", "0", "yes"}) {
    SCOPED_TRACE(value ? value : "unset");
    pelmweb_test::ScopedEnv env("ZELPAEnableHighlight", value);
    KORPtr<PELMWebSelector> selector = KORPtr<PELMWebSelector>::Adopt(new PELMWebSelector(nullptr));
    // Being set is what counts, not the value: an empty string and "0" switch pre-highlighting on
    // just as "yes" does.
    EXPECT_EQ(selector->IsPreHighlight(), value != nullptr);
  }
}

// Clicks played by the driver, from an empty selection.
TEST(PELMWebSelectorClicks, Table) {
  struct Row {
    const char* what;
    // A std::function, because the rows mix lambdas of different types, some made by the helpers
    // below and some written in place.
    std::function<void(SelectionFixture&)> play;
    Names selected;
  };
  auto click = [](const char* name, int modifier = 0) {
    // Captures by copy, since the row is played long after the helper has returned and its
    // parameters are gone.
    return [=](SelectionFixture& f) { EXPECT_EQ(f.Driver().Click(f.Rep(name), modifier), S_OK); };
  };
  // Plays two steps in order on the same fixture, so the second starts from the selection the
  // first one left.
  auto both = [](std::function<void(SelectionFixture&)> a, std::function<void(SelectionFixture&)> b) {
    return [=](SelectionFixture& f) {
      a(f);
      b(f);
    };
  };
  const Names wheel1{"Car/FrontAxle/Wheel.1"};
  const Names wheel2{"Car/FrontAxle/Wheel.2"};
  const Row kRows[] = {
      {"a plain click selects the sub-path down to the selectable object", click(P::kLeftWheel), wheel1},
      {"a plain click replaces", both(click(P::kLeftWheel), click(P::kRightWheel)), wheel2},
      {"a click with a modifier adds",
       both(click(P::kLeftWheel), click(P::kRightWheel, kShift)),
       {wheel1[0], wheel2[0]}},
      {"a click with a modifier on a selected object changes nothing",
       both(click(P::kLeftWheel), click(P::kLeftWheel, kShift)), wheel1},
      {"without multi-selection a click with a modifier does nothing",
       [](SelectionFixture& f) {
         // 2 is binary 10, so its lowest bit is 0 and multi-selection goes off, although the value
         // is not zero.
         f.selector->SetMultiSelection(2);  // only the lowest bit counts
         f.Driver().Click(f.Rep(P::kLeftWheel));
         // Neither adds nor replaces: the first wheel must be the whole selection afterwards.
         f.Driver().Click(f.Rep(P::kRightWheel), kShift);
       },
       wheel1},
      {"a click on the background empties",
       both(click(P::kLeftWheel), [](SelectionFixture& f) { EXPECT_EQ(f.Driver().ClickBackground(), S_OK); }),
       {}},
      {"the end of an activation over nothing empties",
       both(click(P::kLeftWheel),
            [](SelectionFixture& f) {
              // The pointer has to leave first, so that the end of activation sent to the
              // manipulator arrives with nothing under it.
              f.Driver().Leave();
              f.Driver().Send(f.selector->GetManipulator(), KORManipulator::GetKOREndActivate());
            }),
       {}},
      {"an object that refuses selection is not selected, and the selection stays",
       both(click(P::kLeftWheel), click(P::kBody)), wheel1},
      {"a path without selectable object selects nothing", click(P::kBolt), {}},
      {"a disabled selector ignores clicks, background clicks and activations",
       [](SelectionFixture& f) {
         // Selecting a wheel before Disable makes both later clicks visible if they got through:
         // one would replace it, the other would empty the set.
         f.Driver().Click(f.Rep(P::kLeftWheel));
         f.selector->Disable();
         f.Driver().Click(f.Rep(P::kRightWheel));
         f.Driver().ClickBackground();
       },
       wheel1},
      {"Enable makes it click again",
       [](SelectionFixture& f) {
         f.selector->Disable();
         f.Driver().Click(f.Rep(P::kLeftWheel));
         f.selector->Enable();
         f.Driver().Click(f.Rep(P::kRightWheel));
       },
       wheel2},
      {"a click at a pixel of the screen", [](SelectionFixture& f) { EXPECT_EQ(f.Driver().ClickAt(150, 50), S_OK); },
       wheel2},
      {"a model filter whose leaf does not answer KORIWebSelectable selects the full path",
       [](SelectionFixture& f) {
         KORRawCollPV names;
         // The collection takes non-const pointers, hence the casts in these rows. It may die with
         // the lambda because the selector keeps its own copy of the names.
         names.Append(const_cast<char*>("KORIWebPSNode"));
         f.selector->SetSelectionFilterByModel(&names);
         // The same bolt gives nothing under the default filter. The comma in the expected text
         // belongs to the node's name; only the slash separates path elements.
         f.Driver().Click(f.Rep(P::kBolt));
       },
       {"Car/Bolt,M6"}},
      {"a model filter tries its names in order",
       [](SelectionFixture& f) {
         KORRawCollPV names;
         // A name that nothing answers is passed over and does not end the search, so the second
         // name still finds the wheel.
         names.Append(const_cast<char*>("NoSuchInterface"));
         names.Append(const_cast<char*>("KORIWebSelectable"));
         f.selector->SetSelectionFilterByModel(&names);
         f.Driver().Click(f.Rep(P::kLeftWheel));
       },
       wheel1},
      {"an empty filter selects nothing",
       [](SelectionFixture& f) {
         KORRawCollPV names;
         // A filter without names is not a missing filter: it matches nothing rather than letting
         // everything through.
         f.selector->SetSelectionFilterByModel(&names);
         f.Driver().Click(f.Rep(P::kLeftWheel));
       },
       {}},
      {"a null representation class filter builds nothing: a plain click leaves the selection as it was",
       [](SelectionFixture& f) {
         f.Driver().Click(f.Rep(P::kLeftWheel));
         // Set after the first click on purpose. The second click then builds no path at all, and
         // an absent path must not empty the set as a background click does.
         f.selector->SetSelectionFilter(nullptr);
         f.Driver().Click(f.Rep(P::kRightWheel));
       },
       wheel1},
      {"an empty representation class filter selects nothing either",
       [](SelectionFixture& f) {
         KORRawCollPV names;
         // The selection is empty here from the start, so this row shows that nothing is added,
         // not that something is removed.
         f.selector->SetSelectionFilter(&names);
         f.Driver().Click(f.Rep(P::kLeftWheel));
       },
       {}},
      {"a representation class filter names the matching representations' objects",
       [](SelectionFixture& f) {
         KORRawCollPV names;
         // The pick runs through Car, FrontAxle and Wheel.1, and the path stops at FrontAxle
         // because the wheel's own representation is not matched by this class.
         names.Append(const_cast<char*>("KOR3DBagRep"));
         f.selector->SetSelectionFilter(&names);
         f.Driver().Click(f.Rep(P::kLeftWheel));
       },
       {"Car/FrontAxle"}},
      {"ResetSelectionFilter brings the default back",
       [](SelectionFixture& f) {
         KORRawCollPV names;
         names.Append(const_cast<char*>("KOR3DBagRep"));
         f.selector->SetSelectionFilter(&names);
         // The default is the model filter on KORIWebSelectable, so the path reaches down to the
         // wheel again instead of ending at the axle.
         f.selector->ResetSelectionFilter();
         f.Driver().Click(f.Rep(P::kLeftWheel));
       },
       wheel1},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    // A new fixture for each row, so no selection, filter or disabled state leaks from one row
    // into the next.
    SelectionFixture f;
    row.play(f);
    // Compares the order as well: the object clicked first comes first.
    EXPECT_EQ(Selection(*f.cso), row.selected);
  }
}

TEST(PELMWebSelectorPaths, SubElementOfASurfacicRepresentation) {
  SelectionFixture f;
  KORRawCollPV names;
  names.Append(const_cast<char*>("KORModelForSubElement"));
  f.selector->SetSelectionFilterByModel(&names);
  // Faces 0 to 3, then the edges: index 5 is the second edge.
  ASSERT_EQ(f.Driver().Click(f.Rep(P::kBody), 0, 5), S_OK);
  // The caller owns the returned list, so it is held in a unique_ptr for as long as its paths are
  // read.
  std::unique_ptr<KORListPtrKORPathElement> list(f.cso->GetCurrentSelection());
  ASSERT_EQ(list->Size(), 1);
  // Lists and paths count from 1, so element 3 is what follows Car and Body.
  KORPathElement* path = (*list)[1];
  EXPECT_EQ(PathText(path), "Car/Body/#5");
  const auto* sub = dynamic_cast<const KORModelForSubElement*>(path->GetElement(3)->GetImpl());
  ASSERT_NE(sub, nullptr);
  auto* body = dynamic_cast<KORSurfacicRep*>(f.Rep(P::kBody));
  // Edges count from 0 within their family: pick index 5 minus the four faces is edge 1.
  EXPECT_EQ(sub->GetGraphicalObject(), body->GetEdge(1));

  // An index beyond every family names no sub-element.
  f.cso->Empty();
  // Faces take 0 to 3 and edges 4 and 5, so 6 is the first index past the end.
  KORPtr<KORPickPath> pick = KORPtr<KORPickPath>::Adopt(f.Driver().MakePickPath(f.Rep(P::kBody), 6));
  KORPtr<KORPathElement> model = KORPtr<KORPathElement>::Adopt(new KORPathElement());
  pick->InitToTopRep();
  // A static call that needs no selector and applies no filter. The bad index drops the
  // sub-element but keeps the path to the body.
  PELMWebSelector::GenerateModelPathFromRepPath(*pick, *model);
  EXPECT_EQ(PathText(model.Get()), "Car/Body");
}

TEST(PELMWebSelectorPaths, RepresentationsWithoutModelObjectGetAStandIn) {
  SelectionFixture f;
  // A bag under the car that names no object.
  KOR3DBagRep* bag = f.Driver().AddBag(nullptr, nullptr, f.Rep(P::kRoot));
  // An identificator made from a null pointer leaves the bag without a model object to name.
  bag->SetNewId(KORModelIdentificator(nullptr));
  KORRawCollPV names;
  names.Append(const_cast<char*>("KOR3DBagRep"));
  f.selector->SetSelectionFilter(&names);
  ASSERT_EQ(f.Driver().Click(bag), S_OK);
  std::unique_ptr<KORListPtrKORPathElement> list(f.cso->GetCurrentSelection());
  ASSERT_EQ(list->Size(), 1);
  KORPathElement* path = (*list)[1];
  // One element for the root's own object and one for the bag, which is not skipped for lack of an
  // object.
  ASSERT_EQ(path->GetSize(), 2);
  auto* standIn = dynamic_cast<PELMWebModelForRep*>(path->GetElement(2)->GetImpl());
  ASSERT_NE(standIn, nullptr);
  EXPECT_EQ(standIn->GiveRep(), bag);

  // The model path names such a representation by a stand-in too, and the
  // rep path of a selection path finds the representations again.
  KORPtr<KORPickPath> pick = KORPtr<KORPickPath>::Adopt(f.Driver().MakePickPath(bag));
  KORPtr<KORPathElement> model = KORPtr<KORPathElement>::Adopt(new KORPathElement());
  pick->InitToTopRep();
  PELMWebSelector::GenerateModelPathFromRepPath(*pick, *model);
  ASSERT_EQ(model->GetSize(), 2);
  EXPECT_NE(dynamic_cast<PELMWebModelForRep*>(model->GetElement(2)->GetImpl()), nullptr);
  KORPtr<KORRepPath> reps = KORPtr<KORRepPath>::Adopt(new KORRepPath());
  PELMWebSelector::BuildRepPath(model.Get(), *reps);
  ASSERT_EQ(reps->Size(), 2);
  EXPECT_EQ(reps->GetRep(1), f.Rep(P::kRoot));
  EXPECT_EQ(reps->GetRep(2), bag);
}

TEST(PELMWebSelectorFilters, TheFilterIsCopied) {
  SelectionFixture f;
  {
    // Kept in a writable string so the buffer can change after the call; "Overwritten" has 11
    // characters and fits where the 13 of the interface name stood. A filter that kept only the
    // pointer would then read the wrong text.
    std::string name = "KORIWebPSNode";
    KORRawCollPV names;
    names.Append(name.data());
    // A null entry is left out of the copy, so one name comes back.
    names.Append(nullptr);
    f.selector->SetSelectionFilterByModel(&names);
    name = "Overwritten";
  }  // the caller's names are gone
  EXPECT_EQ(f.selector->GetSelectionFilter(), Names{"KORIWebPSNode"});
  f.Driver().Click(f.Rep(P::kBolt));
  EXPECT_EQ(Selection(*f.cso), Names{"Car/Bolt,M6"});
}

TEST(PELMWebSelectorInterface, AnsweredThroughTheRegisteredAdapter) {
  SelectionFixture f;
  KORPtr<KORIWebSelector> itf = KORQuery<KORIWebSelector>(f.selector.Get());
  ASSERT_TRUE(itf);
  EXPECT_EQ(itf->Disable(), S_OK);
  EXPECT_TRUE(f.selector->IsDisabled());
  EXPECT_EQ(itf->SetPreHighlight(3), S_OK);
  EXPECT_TRUE(f.selector->IsPreHighlight());
  EXPECT_EQ(itf->SetMultiSelection(0), S_OK);
  EXPECT_FALSE(f.selector->IsMultiSelection());
  // The scene is covered here and a manipulator exists, so this failure comes from the null
  // representation alone.
  EXPECT_EQ(itf->AddRepToSelector(nullptr), E_FAIL);
  itf->SetCSO(nullptr);
  EXPECT_EQ(f.selector->GetCSO(), nullptr);
}

TEST(PELMWebSelectorLifetime, ForgetsASelectionSetThatGoes) {
  SelectionFixture f;
  // Something must be selected first, so that destroying the set has a highlight to take away.
  f.Driver().Click(f.Rep(P::kLeftWheel));
  f.cso.reset();  // the set goes first (its removal is still shown)
  // The set was passed as a raw pointer, so the selector has to drop it when the set dies; the
  // clicks below would otherwise reach a destroyed object.
  EXPECT_EQ(f.selector->GetCSO(), nullptr);
  EXPECT_EQ(f.Rep(P::kLeftWheel)->IsHighlighted(), 0);
  EXPECT_EQ(f.Driver().Click(f.Rep(P::kRightWheel)), S_OK);
  EXPECT_EQ(f.Driver().ClickBackground(), S_OK);
}

TEST(PELMWebSelectorLifetime, HoldsItsViewerAndTakesItsIndicatorBackOnlyWhenStillItsOwn) {
  PELMWebHeadlessHost host(PELMWebViewer3D);
  KORVizViewer* viewer = host.GetViewer();
  // Compared with the count before construction, since the host may hold references of its own.
  const ULONG before = viewer->RefCount();
  KORPtr<PELMWebSelector> first = KORPtr<PELMWebSelector>::Adopt(new PELMWebSelector(viewer));
  EXPECT_EQ(viewer->RefCount(), before + 1);
  first.Reset();
  EXPECT_EQ(viewer->GetIndicator(), nullptr);
  EXPECT_EQ(viewer->RefCount(), before);

  KORPtr<PELMWebSelector> older = KORPtr<PELMWebSelector>::Adopt(new PELMWebSelector(viewer));
  // The newer selector puts its indicator in the viewer in place of the older one's, so the older
  // one no longer has anything there to take back.
  KORPtr<PELMWebSelector> newer = KORPtr<PELMWebSelector>::Adopt(new PELMWebSelector(viewer));
  KORIndicator* newest = newer->GetIndicator();
  older.Reset();  // not its indicator any more: it stays
  EXPECT_EQ(viewer->GetIndicator(), newest);
  newer.Reset();
  EXPECT_EQ(viewer->GetIndicator(), nullptr);
}

}  // namespace
