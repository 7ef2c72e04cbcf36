// How the selection is shown: highlights, sub-element bags, status bar
// texts, the selected objects' manipulators, the pre-highlight under the
// mouse, and what the selector leaves behind when it goes.
#include "PELMWebSelectionFeedback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "KOR3DCustomRep.h"
#include "KOR3DViewpoint.h"
#include "KORDeviceEvent.h"
#include "KORPickPath.h"
#include "KORRawCollPV.h"
#include "KORSurfacicRep.h"
#include "PELMWebModelForRep.h"
#include "SelectionTestSupport.h"

namespace {

using selection_test::MakePath;
using selection_test::SelectionFixture;
using P = PELMWebTestProduct;
using Log = std::vector<std::string>;

PELMWebSelectionFeedback& FeedbackOf(SelectionFixture& f) { return f.selector->GetFeedback(); }

// The path Car/Body with a sub-element object of index `index` as its leaf.
KORPtr<KORPathElement> BodySubElementPath(SelectionFixture& f, std::vector<int> indices) {
  // The indices are appended one after another, so {1, 4} gives root, body, sub-element 1,
  // sub-element 4. Each call creates new sub-element objects: two paths built from the same
  // indices are alike but do not share their leaves, and the bag test relies on that.
  KORPtr<KORPathElement> path = MakePath(f.product, {P::kRoot, P::kBody});
  for (int index : indices) {
    KORPtr<KORModelForSubElement> sub = KORPtr<KORModelForSubElement>::Adopt(new KORModelForSubElement());
    sub->SetIndex(index);
    path->AddChildElement(sub.Get());
  }
  return path;
}

TEST(PELMWebSelectionFeedback, StatusBarTexts) {
  SelectionFixture f;
  KORPtr<KORPathElement> wheel1 = MakePath(f.product, {P::kRoot, P::kAxle, P::kLeftWheel});
  KORPtr<KORPathElement> wheel2 = MakePath(f.product, {P::kRoot, P::kAxle, P::kRightWheel});
  KORPtr<KORPathElement> bolt = MakePath(f.product, {P::kRoot, P::kBolt});
  // Both wheels go in through a single Add call. That is what produces the collective text,
  // whereas a later single addition is named on its own even though others are still selected.
  KORListPtrKORPathElement two;
  two.Append(wheel1.Get());
  two.Append(wheel2.Get());
  const struct {
    const char* what;
    std::function<void()> change;
    const char* status;
  } kRows[] = {
      {"two paths at once", [&] { f.cso->Add(&two); }, "Multi selection"},
      {"one more later names it: its reference, then upwards", [&] { f.cso->Add(bolt.Get()); }, "My car"},
      {"any removal empties", [&] { f.cso->Remove(wheel1.Get()); }, ""},
      {"a plain click", [&] { f.Driver().Click(f.Rep(P::kRightWheel)); }, "Wheel/Front axle/My car"},
  };
  // The rows run in order on one fixture, each starting from the selection the previous one left.
  // The removal row takes out only the first wheel, so the text becomes empty while the second
  // wheel and the bolt are still in the set.
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    row.change();
    // The text is checked both where the host displays it and where the feedback keeps it.
    EXPECT_EQ(f.StatusBar(), row.status);
    EXPECT_EQ(FeedbackOf(f).GetStatusText().ToUTF8(), row.status);
    EXPECT_EQ(f.host.GetDocument()->GetStatusBarViewer(), f.Viewer());
  }
}

// The text runs from the leaf up to the root, joined by slashes, and the leaf contributes the name
// of its reference rather than its own. A leaf without a reference adds nothing, so the bolt
// yields just "My car".
TEST(PELMWebSelectionFeedback, StatusMessagesSkipObjectsWithoutName) {
  SelectionFixture f;
  const struct {
    const char* what;
    const char* silent;  // the node made to answer no name, or null
    std::initializer_list<const char*> path;
    const char* text;
  } kRows[] = {
      {"leaf with a reference", nullptr, {P::kRoot, P::kAxle, P::kLeftWheel}, "Wheel/Front axle/My car"},
      {"leaf without reference", nullptr, {P::kRoot, P::kBolt}, "My car"},
      {"a nameless object adds no separator", P::kAxle, {P::kRoot, P::kAxle, P::kLeftWheel}, "Wheel/My car"},
      {"a nameless reference", P::kWheelReference, {P::kRoot, P::kAxle, P::kLeftWheel}, "Front axle/My car"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    PELMWebTestProductNode* silent = nullptr;
    // The key is looked up among the nodes first and then among the references, so one column can
    // silence either kind.
    if (row.silent) silent = f.product.Node(row.silent) ? f.product.Node(row.silent) : f.product.Reference(row.silent);
    if (silent) silent->SetAnswersName(false);
    KORPtr<KORPathElement> path = MakePath(f.product, row.path);
    // The old content shows that the message replaces the string and does not append to it.
    KORUnicodeString text = "old";
    PELMWebSelectionFeedback::GetStatusMessage(path.Get(), text);
    EXPECT_EQ(text.ToUTF8(), row.text);
    // The same over the representations of the pick path.
    KORPtr<KORPickPath> pick = KORPtr<KORPickPath>::Adopt(f.Driver().MakePickPath(f.Rep(*(row.path.end() - 1))));
    // The pick path ends at the representation of the last key in the row, so both functions must
    // arrive at the same text from different kinds of path.
    PELMWebSelectionFeedback::GetStatusMessageForPreHighlight(*pick, text);
    EXPECT_EQ(text.ToUTF8(), row.text);
    // The fixture serves all the rows. Left silent, the axle would also drop out of the following
    // row, which expects "Front axle".
    if (silent) silent->SetAnswersName(true);
  }
  KORUnicodeString untouched = "kept";
  // A null path is accepted and leaves the caller's string as it was, unlike a path whose text is
  // empty.
  PELMWebSelectionFeedback::GetStatusMessage(nullptr, untouched);
  EXPECT_EQ(untouched.ToUTF8(), "kept");
}

TEST(PELMWebSelectionFeedback, WholeRepresentationHighlightOnAndOff) {
  SelectionFixture f;
  KORRep* wheel = f.Rep(P::kLeftWheel);
  const int redraws = f.Viewer()->GetRedrawCount();
  f.Driver().Click(wheel);
  // The log fixes the order as well as the arguments: view mode first, then highlight mode.
  // Deselection runs the same two calls in the same order with the switch at 0.
  EXPECT_EQ(wheel->GetCallLog(), (Log{"SetViewMode(3,1,0)", "SetHighlightMode(1,0)"}));
  EXPECT_EQ(wheel->IsHighlighted(), 1);
  EXPECT_EQ(f.Viewer()->GetRedrawCount(), redraws + 1);
  // Cleared so that the next comparison sees the deselection alone.
  wheel->ClearCallLog();
  f.Driver().ClickBackground();
  EXPECT_EQ(wheel->GetCallLog(), (Log{"SetViewMode(3,0,0)", "SetHighlightMode(0,0)"}));
  EXPECT_EQ(wheel->IsHighlighted(), 0);
  // The leaf is covered once by the selector's manipulator now, however many
  // times it is selected and deselected.
  KORManipulator* manipulator = f.selector->GetManipulator();
  // Taken after the first click, because that click may itself have added the leaf. From here on
  // the number must not move.
  const std::size_t covered = manipulator->GetRepsToManipulate().size();
  for (int i = 0; i < 1000; ++i) {
    f.Driver().Click(wheel);
    f.Driver().ClickBackground();
  }
  EXPECT_EQ(manipulator->GetRepsToManipulate().size(), covered);
  // Checked from the representation's side too: a duplicate could sit in its own list without
  // showing in the manipulator's.
  EXPECT_EQ(std::count(wheel->GetManipulators().begin(), wheel->GetManipulators().end(), manipulator), 1);
}

TEST(PELMWebSelectionFeedback, HighlightComesOffWithoutManipulator) {
  PELMWebHeadlessHost host(PELMWebViewer3D);
  // The selector is created before the product on purpose, so it finds no representation and has
  // no manipulator. Highlighting then has to work from the set's notifications alone.
  KORPtr<PELMWebSelector> selector = KORPtr<PELMWebSelector>::Adopt(new PELMWebSelector(host.GetViewer()));
  ASSERT_EQ(selector->GetManipulator(), nullptr);  // an empty scene
  PELMWebTestProduct product(host.GetViewer());
  PELMWebCSO cso;
  selector->SetCSO(&cso);
  KORPtr<KORPathElement> wheel = MakePath(product, {P::kRoot, P::kAxle, P::kLeftWheel});
  cso.Add(wheel.Get());
  EXPECT_EQ(product.Rep(P::kLeftWheel)->IsHighlighted(), 1);
  cso.Remove(wheel.Get());
  EXPECT_EQ(product.Rep(P::kLeftWheel)->IsHighlighted(), 0);
  // Released by hand because locals are destroyed in reverse order: otherwise the set and the
  // product would be gone before the selector that was attached to them.
  selector.Reset();
}

TEST(PELMWebSelectionFeedback, SubElementsGetABagInTheViewpoint) {
  SelectionFixture f;
  KOR3DViewpoint* viewpoint = f.Viewer()->GetMain3DViewpoint();
  auto* body = dynamic_cast<KORSurfacicRep*>(f.Rep(P::kBody));
  KORPtr<KORPathElement> faces = BodySubElementPath(f, {1, 4});  // a face and an edge
  KORPtr<KORPathElement> wheel = MakePath(f.product, {P::kRoot, P::kAxle, P::kLeftWheel});
  f.cso->Add(wheel.Get());
  f.cso->Add(faces.Get());
  // Two paths are selected but there is one bag. The wheel is highlighted on its own
  // representation; only the path with sub-elements puts something into the viewpoint.
  ASSERT_EQ(viewpoint->GetReps().size(), 1u);
  EXPECT_EQ(body->GetCallLog(), Log{});  // the representation itself is not highlighted
  auto bags = FeedbackOf(f).GetHighlightBags();
  ASSERT_EQ(bags.size(), 1u);
  // This extra reference keeps the bag alive after the feedback lets go of it, so that its count
  // can be read at the end of the test.
  KORPtr<KOR3DBagRep> bag = KORPtr<KOR3DBagRep>::Share(bags[0]);
  EXPECT_EQ(viewpoint->GetReps()[0], bag.Get());
  ASSERT_NE(bag->GetMatrix(), nullptr);
  // No matrix lies above the body in this scene, so the bag carries the default one.
  EXPECT_EQ(*bag->GetMatrix(), KOR4x4Matrix());
  ASSERT_EQ(bag->GetChildren().size(), 1u);
  auto* custom = dynamic_cast<KOR3DCustomRep*>(bag->GetChildren()[0]);
  ASSERT_NE(custom, nullptr);
  ASSERT_EQ(custom->GetGPCount(), 2);
  // One index range covers the faces first and the edges after them: index 1 is face 1, while
  // index 4 is already edge 0. Both end up in the same custom representation, in path order.
  EXPECT_EQ(custom->GetGP(0), body->GetFace(1));
  EXPECT_EQ(custom->GetGP(1), body->GetEdge(0));
  KORGraphicAttributeSet attributes;
  attributes.SetFlag(3);
  attributes.SetType(1);
  EXPECT_EQ(custom->GetGPAttributes(0), attributes);

  // Deselecting the whole wheel leaves the bag; deselecting the faces (by an
  // equal path) takes it away and releases it.
  f.cso->Remove(wheel.Get());
  EXPECT_EQ(f.Rep(P::kLeftWheel)->IsHighlighted(), 0);
  EXPECT_EQ(viewpoint->GetReps().size(), 1u);
  f.cso->Remove(BodySubElementPath(f, {1, 4}).Get());
  EXPECT_EQ(FeedbackOf(f).GetHighlightCount(), 1);  // another object: its own sub-element objects
  // The very path object that was added, so its entry is found and the bag goes.
  f.cso->Remove(faces.Get());
  EXPECT_TRUE(viewpoint->GetReps().empty());
  EXPECT_EQ(FeedbackOf(f).GetHighlightCount(), 0);
  // The one reference left is the test's own.
  EXPECT_EQ(bag->RefCount(), 1u);
}

// The two matrices are chosen because they do not commute: combining a factor of 2 with a shift of
// 10 leaves 20 in the shifted cell one way round and 10 the other way. The bag must start from the
// innermost matrix and work outwards.
TEST(PELMWebSelectionFeedback, BagMatrixIsTheProductOfTheBagsAbove) {
  SelectionFixture f;
  KOR4x4Matrix outer;
  outer.Set(0, 3, 10.f);
  KOR4x4Matrix inner;
  inner.Set(0, 0, 2.f);
  KOR3DBagRep* outerBag = f.Driver().AddBag(nullptr, &outer);
  KOR3DBagRep* innerBag = f.Driver().AddBag(nullptr, &inner, outerBag);
  KORSurfacicRep* part = f.Driver().AddSurfacicRep(nullptr, 2, 0, innerBag);
  // A selection path of stand-ins for those representations, and a face.
  KORPtr<KORPathElement> path = KORPtr<KORPathElement>::Adopt(new KORPathElement());
  // Listed from the outermost bag inwards, as a path runs from root to leaf. The element type is
  // spelled out because the three pointers have different types and could not be deduced together.
  for (KORRep* rep : std::initializer_list<KORRep*>{outerBag, innerBag, part}) {
    KORPtr<PELMWebModelForRep> standIn = KORPtr<PELMWebModelForRep>::Adopt(new PELMWebModelForRep());
    standIn->SetRep(rep);
    path->AddChildElement(standIn.Get());
  }
  KORPtr<KORModelForSubElement> face = KORPtr<KORModelForSubElement>::Adopt(new KORModelForSubElement());
  face->SetIndex(1);
  path->AddChildElement(face.Get());
  f.cso->Add(path.Get());
  auto bags = FeedbackOf(f).GetHighlightBags();
  ASSERT_EQ(bags.size(), 1u);
  EXPECT_EQ(*bags[0]->GetMatrix(), KOR4x4Matrix().multiply(inner).multiply(outer));
  EXPECT_NE(*bags[0]->GetMatrix(), KOR4x4Matrix().multiply(outer).multiply(inner));
  // Emptied while the test still holds the path and its face. Both are declared after the fixture
  // and would otherwise drop their references before it is torn down.
  f.cso->Empty();
}

TEST(PELMWebSelectionFeedback, SelectedObjectsManipulators) {
  SelectionFixture f;
  PELMWebTestProductNode* wheel = f.product.Node(P::kLeftWheel);
  KORPtr<KORManipulator> first = KORPtr<KORManipulator>::Adopt(new KORManipulator(nullptr, "first"));
  KORPtr<KORManipulator> second = KORPtr<KORManipulator>::Adopt(new KORManipulator(nullptr, "second"));
  wheel->AddManipulator(first.Get());
  wheel->AddManipulator(second.Get());
  f.Driver().Click(f.Rep(P::kLeftWheel));
  EXPECT_EQ(wheel->GetCallLog(), Log{"Select"});
  EXPECT_EQ(wheel->GetLastSelector(), f.selector.Get());
  // Each manipulator of a selected object gets three subscriptions, so two manipulators make 6.
  EXPECT_EQ(first->CountAnalyseSubscribers() + second->CountAnalyseSubscribers(), 6);
  EXPECT_EQ(FeedbackOf(f).GetSelectedObjectCount(), 1);

  // A drag: the begin draws the path down to the object, each step is
  // forwarded to the object between an erase and a draw, the end redraws.
  f.Driver().SetCurrentPath(f.Rep(P::kLeftWheel));
  // Cleared so that the log read further down holds the drag's drawings and nothing earlier.
  f.Viewer()->ClearFurtiveLog();
  ASSERT_EQ(f.Driver().BeginManipulate(first.Get()), S_OK);
  ASSERT_NE(FeedbackOf(f).GetManipulationPath(), nullptr);
  // Shared so that the path outlives its replacement by the second begin and its count can be
  // checked. The cast is needed because the accessor returns a pointer to const.
  KORPtr<KORRepPath> firstPath =
      KORPtr<KORRepPath>::Share(const_cast<KORRepPath*>(FeedbackOf(f).GetManipulationPath()));
  // Root, axle and wheel. Positions in the path count from 1, so the last one is at index 3.
  EXPECT_EQ(firstPath->Size(), 3);
  EXPECT_EQ(firstPath->GetRep(3), f.Rep(P::kLeftWheel));
  EXPECT_EQ(firstPath->IsFurtive(), 1);
  ASSERT_EQ(f.Driver().BeginManipulate(first.Get()), S_OK);  // a second begin
  EXPECT_EQ(firstPath->RefCount(), 1u);                      // released by the feedback
  f.Driver().Manipulate(first.Get());
  EXPECT_EQ(wheel->GetCallLog(), (Log{"Select", "Manipulate"}));
  EXPECT_EQ(wheel->GetLastManipulator(), first.Get());
  EXPECT_EQ(wheel->GetLastViewer(), f.Viewer());
  std::vector<int> kinds;
  // Only the draw flag is kept, 1 for a draw and 0 for an erase. The expected run reads: 1 for the
  // first begin, 0 and 1 for the second, 0 and 1 around the forwarded step.
  for (const auto& call : f.Viewer()->GetFurtiveLog()) kinds.push_back(call.draw);
  // The second begin erases the first begin's drawing.
  EXPECT_EQ(kinds, (std::vector<int>{1, 0, 1, 0, 1}));
  const int redraws = f.Viewer()->GetRedrawCount();
  f.Driver().EndManipulate(first.Get());
  EXPECT_EQ(FeedbackOf(f).GetManipulationPath(), nullptr);
  // The end costs exactly one redraw.
  EXPECT_EQ(f.Viewer()->GetRedrawCount(), redraws + 1);
  // The viewer keeps furtive drawings over a redraw: the end erased the drag's.
  EXPECT_TRUE(f.Viewer()->GetFurtivePaths().empty());

  f.Driver().ClickBackground();
  EXPECT_EQ(wheel->GetCallLog(), (Log{"Select", "Manipulate", "Unselect"}));
  // Deselection takes back all six subscriptions, so a later drag of either manipulator no longer
  // reaches the object through the feedback.
  EXPECT_EQ(first->CountAnalyseSubscribers() + second->CountAnalyseSubscribers(), 0);
  EXPECT_EQ(FeedbackOf(f).GetSelectedObjectCount(), 0);
}

TEST(PELMWebSelectionFeedback, AnObjectThatRefusesSelectOffersNothing) {
  SelectionFixture f;
  PELMWebTestProductNode* wheel = f.product.Node(P::kLeftWheel);
  KORPtr<KORManipulator> manipulator = KORPtr<KORManipulator>::Adopt(new KORManipulator(nullptr, "m"));
  wheel->AddManipulator(manipulator.Get());
  // Set before the click, since the answer to Select decides whether the object's manipulators are
  // subscribed to and whether it counts as selected.
  wheel->SetSelectResult(E_FAIL);
  f.Driver().Click(f.Rep(P::kLeftWheel));
  EXPECT_EQ(manipulator->CountAnalyseSubscribers(), 0);
  EXPECT_EQ(FeedbackOf(f).GetSelectedObjectCount(), 0);
  f.Driver().ClickBackground();
  // Unselect is still sent to an object that refused Select, so the two calls stay paired for it.
  EXPECT_EQ(wheel->GetCallLog(), (Log{"Select", "Unselect"}));
}

TEST(PELMWebSelectionFeedback, PreHighlightUnderTheMouse) {
  SelectionFixture f;
  f.selector->SetPreHighlight(1);
  KORVizViewer* viewer = f.Viewer();
  KORRep* wheel1 = f.Rep(P::kLeftWheel);
  KORRep* wheel2 = f.Rep(P::kRightWheel);
  // Reads the furtive log and clears it, so each use reports what happened since the previous one.
  // A call is reduced to its draw flag and the last representation of its path, found at index
  // Size() because positions count from 1.
  auto furtive = [&] {
    std::vector<std::pair<int, KORRep*>> calls;
    for (const auto& call : viewer->GetFurtiveLog())
      calls.emplace_back(call.draw, call.path->GetRep(call.path->Size()));
    viewer->ClearFurtiveLog();
    return calls;
  };
  using Calls = std::vector<std::pair<int, KORRep*>>;

  f.Driver().MoveOver(wheel1);
  EXPECT_EQ(furtive(), (Calls{{1, wheel1}}));
  // The highlight is switched on just for the drawing and off again straight after, which is why
  // the representation does not count as highlighted while its pre-highlight is visible.
  EXPECT_EQ(wheel1->GetCallLog(), (Log{"SetHighlightMode(1,0)", "SetHighlightMode(0,0)"}));
  EXPECT_EQ(wheel1->IsHighlighted(), 0);
  EXPECT_EQ(f.StatusBar(), "Wheel/Front axle/My car");
  EXPECT_EQ(FeedbackOf(f).GetPreHighlightedRep(), wheel1);

  f.Driver().MoveOver(wheel1);  // the same again: nothing drawn
  EXPECT_EQ(furtive(), Calls{});

  f.Driver().MoveOver(wheel2);  // the new one drawn, the old one erased
  EXPECT_EQ(furtive(), (Calls{{1, wheel2}, {0, wheel1}}));

  f.Driver().MoveOver(f.Rep(P::kBolt));  // nothing selectable: the pre-highlight stays
  EXPECT_EQ(furtive(), Calls{});
  EXPECT_EQ(FeedbackOf(f).GetPreHighlightedRep(), wheel2);
  // The status text follows the mouse even where the pre-highlight does not: it names the bolt
  // while the wheel stays drawn.
  EXPECT_EQ(f.StatusBar(), "My car");

  f.Driver().Click(wheel1);
  f.Driver().Leave();  // the status of the selection comes back
  // The log covers both the click and the leave, so this also shows that the click drew nothing
  // and left the old pre-highlight in place.
  EXPECT_EQ(furtive(), (Calls{{0, wheel2}}));
  EXPECT_EQ(FeedbackOf(f).GetPreHighlightedRep(), nullptr);
  EXPECT_EQ(FeedbackOf(f).GetPreHighlightPath().Size(), 0);
  EXPECT_EQ(f.StatusBar(), "Wheel/Front axle/My car");
  EXPECT_TRUE(viewer->GetFurtivePaths().empty());
  EXPECT_EQ(wheel1->IsHighlighted(), 1);  // the selection's highlight is untouched

  // Without pre-highlight, or disabled, moves draw nothing.
  f.selector->SetPreHighlight(0);
  f.Driver().MoveOver(wheel2);
  f.selector->SetPreHighlight(1);
  f.selector->Disable();
  f.Driver().MoveOver(wheel1);
  // One check for both moves: the first is made with pre-highlight off, the second with it on
  // again but the selector disabled.
  EXPECT_EQ(furtive(), Calls{});
}

TEST(PELMWebSelectionFeedback, TheSelectorLeavesNothingBehind) {
  PELMWebHeadlessHost host(PELMWebViewer3D);
  PELMWebTestProduct product(host.GetViewer());
  PELMWebCSO cso;
  KORPtr<KORManipulator> manipulator = KORPtr<KORManipulator>::Adopt(new KORManipulator(nullptr, "m"));
  product.Node(P::kLeftWheel)->AddManipulator(manipulator.Get());
  // The baseline is read before the selector exists; any reference it fails to give back shows as
  // a difference at the end.
  const ULONG viewerRefs = host.GetViewer()->RefCount();
  {
    // The inner scope ends the selector's life while the host, the product, the set and the
    // manipulator are all still there to be inspected.
    KORPtr<PELMWebSelector> selector = KORPtr<PELMWebSelector>::Adopt(new PELMWebSelector(host.GetViewer()));
    selector->AddRepToSelector(product.Rep(P::kRoot));
    selector->SetCSO(&cso);
    selector->SetPreHighlight(1);
    product.Driver()->MoveOver(product.Rep(P::kRightWheel));
    product.Driver()->Click(product.Rep(P::kLeftWheel));
    KORPtr<KORPathElement> faces = MakePath(product, {P::kRoot, P::kBody});
    KORPtr<KORModelForSubElement> face = KORPtr<KORModelForSubElement>::Adopt(new KORModelForSubElement());
    face->SetIndex(0);
    faces->AddChildElement(face.Get());
    cso.Add(faces.Get());
    product.Driver()->SetCurrentPath(product.Rep(P::kLeftWheel));
    product.Driver()->BeginManipulate(manipulator.Get());
    // These two checks make the later ones meaningful: a bag and three subscriptions really exist
    // before the selector goes, so finding none afterwards is not a matter of chance.
    EXPECT_EQ(host.GetViewer()->GetMain3DViewpoint()->GetReps().size(), 1u);
    EXPECT_EQ(manipulator->CountAnalyseSubscribers(), 3);
    // Takes the pre-highlight away first, so what is still drawn when the scope closes comes from
    // the unfinished drag.
    product.Driver()->Leave();
  }
  EXPECT_TRUE(host.GetViewer()->GetMain3DViewpoint()->GetReps().empty());
  // The drag never ended: its drawing went with the selector.
  EXPECT_TRUE(host.GetViewer()->GetFurtivePaths().empty());
  EXPECT_EQ(manipulator->CountAnalyseSubscribers(), 0);
  EXPECT_EQ(cso.CountCallbacks(), 0);
  EXPECT_EQ(host.GetViewer()->GetIndicator(), nullptr);
  EXPECT_EQ(host.GetViewer()->RefCount(), viewerRefs);
  EXPECT_TRUE(product.Rep(P::kRoot)->GetManipulators().empty());
  // The wheel and the faces remain selected.
  EXPECT_EQ(cso.Size(), 2);  // the set is the caller's
}

TEST(PELMWebSelectionFeedback, APreHighlightShownWhenTheSelectorGoesIsErased) {
  PELMWebHeadlessHost host(PELMWebViewer3D);
  PELMWebTestProduct product(host.GetViewer());
  {
    KORPtr<PELMWebSelector> selector = KORPtr<PELMWebSelector>::Adopt(new PELMWebSelector(host.GetViewer()));
    selector->AddRepToSelector(product.Rep(P::kRoot));
    selector->SetPreHighlight(1);
    product.Driver()->MoveOver(product.Rep(P::kRightWheel));
    // No leave is sent, so this drawing is still on screen when the selector is destroyed and its
    // destruction alone has to erase it.
    ASSERT_EQ(host.GetViewer()->GetFurtivePaths().size(), 1u);
  }
  EXPECT_TRUE(host.GetViewer()->GetFurtivePaths().empty());
  EXPECT_EQ(product.Rep(P::kRightWheel)->IsHighlighted(), 0);
}

// Listeners of the set heard before the selector change the set inside their
// callbacks: the feedback ends in agreement with the set.
TEST(PELMWebSelectionFeedback, FollowsTheSetWhateverEarlierListenersDo) {
  enum class Listener { kRemovesWhatWasAdded, kAddsBackWhatWasRemoved };
  for (Listener kind : {Listener::kRemovesWhatWasAdded, Listener::kAddsBackWhatWasRemoved}) {
    const bool removes = kind == Listener::kRemovesWhatWasAdded;
    SCOPED_TRACE(removes ? "removes what was added" : "adds back what was removed");
    SelectionFixture f;
    PELMWebTestProductNode* wheel = f.product.Node(P::kLeftWheel);
    KORPtr<KORPathElement> path = MakePath(f.product, {P::kRoot, P::kAxle, P::kLeftWheel});
    // For the add-back case the path has to be in the set beforehand, or there would be nothing to
    // remove.
    if (!removes) f.cso->Add(path.Get());
    wheel->ClearCallLog();
    // The listener comes first: the selector subscribes again after it.
    f.selector->SetCSO(nullptr);
    // Lets the listener act once, on the change under test.
    bool armed = true;
    PELMWebCSO* cso = f.cso.get();
    const KORCallback id = cso->AddCallback(
        removes ? PELMWebCSO::ADD_ELEMENT() : PELMWebCSO::REMOVE_ELEMENT(),
        [&](const char*, void*, KORNotification*, void*, KORCallback) {
          // The flag is cleared before the set is changed, so a callback arriving during that
          // nested change returns at once.
          if (!std::exchange(armed, false)) return;
          if (removes)
            cso->Remove(path.Get());
          else
            cso->Add(path.Get());
        },
        nullptr);
    // Subscribed second, the selector hears the nested change before the one that caused it. When
    // the listener removes what was added, the removal arrives first and the outdated addition
    // after it; acting on each notice literally would leave the wheel highlighted.
    f.selector->SetCSO(cso);
    if (removes)
      cso->Add(path.Get());
    else
      cso->Remove(path.Get());
    // The set itself is the measure: highlight, status text and object count are all compared with
    // what it holds now.
    const bool selected = cso->IsInSelection(path.Get()) != 0;
    EXPECT_EQ(selected, !removes);
    EXPECT_EQ(f.Rep(P::kLeftWheel)->IsHighlighted(), selected ? 1 : 0);
    EXPECT_EQ(f.StatusBar().empty(), !selected);
    EXPECT_EQ(FeedbackOf(f).GetSelectedObjectCount(), selected ? 1 : 0);
    const Log& calls = wheel->GetCallLog();
    // Calls along the way are left open, and there may be none at all. Only the last one has to
    // agree with the final state.
    EXPECT_TRUE(calls.empty() || calls.back() == (selected ? "Select" : "Unselect")) << calls.size();
    // The listener refers to locals of this loop turn, so it must be gone before they are.
    cso->RemoveCallback(id);
  }
}

// A selected path that grows before it is removed: what was shown for it is
// taken away all the same (the highlight, the object's selection).
TEST(PELMWebSelectionFeedback, APathThatGrewIsTakenAwayAsItWasShown) {
  SelectionFixture f;
  PELMWebTestProductNode* wheel = f.product.Node(P::kLeftWheel);
  KORPtr<KORPathElement> path = MakePath(f.product, {P::kRoot, P::kAxle, P::kLeftWheel});
  f.cso->Add(path.Get());
  ASSERT_EQ(f.Rep(P::kLeftWheel)->IsHighlighted(), 1);
  // The path now ends at the bolt. Working out the highlight again from the path at removal would
  // reach the wrong object, so the feedback has to go by what it showed when the path was added.
  path->AddChildElement(static_cast<KORIWebName*>(f.product.Node(P::kBolt)));
  f.cso->Remove(path.Get());
  EXPECT_EQ(f.cso->Size(), 0);
  EXPECT_EQ(f.Rep(P::kLeftWheel)->IsHighlighted(), 0);
  // The wheel gets exactly one Unselect to match its Select, although it is no longer the leaf.
  EXPECT_EQ(wheel->GetCallLog(), (Log{"Select", "Unselect"}));
  EXPECT_EQ(f.StatusBar(), "");
}

}  // namespace
