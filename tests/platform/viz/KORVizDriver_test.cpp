/*
 * Drives a viewer without a window and checks both the scene the driver builds and the
 * notifications its simulated mouse sends. Each test adds representations, puts manipulators or an
 * indicator over them, subscribes a listener and then clicks, moves or drags through the driver.
 * The listener logs what arrives, so a test compares the log with the exact sequence it expects.
 * Subscribing has to come before the mouse action, since the log holds just what arrives after it.
 * Pixels resolve to representations through flat screen rectangles or through a picker backed by
 * the renderer.
 */
#include "KORVizDriver.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "KOR2DRep.h"
#include "KOR3DIndicator.h"
#include "KOR3DManipulator.h"
#include "KORViewerEvent.h"
#include "KORViz2DViewer.h"
#include "KORViz3DViewer.h"
#include "KORVueNotification.h"
#include "PELMWebViewCmd.h"
#include "RenderTestSupport.h"

namespace {

// A bare identity for representations to point at: tests compare its address with what
// GetIdentificator()->GetId() returns. The protected destructor rules out stack instances and a
// direct delete from a test, so the object is held through KORPtr.
class Model : public virtual KORBaseUnknown {
 protected:
  ~Model() override = default;
};

// What a subscribed command received: the kind, the modifier (-1 without a
// device event) and the leaf of the pick path.
struct Received {
  std::string kind;
  int modifier;
  // Kept for comparing addresses only; the log takes no reference, so it does not keep the
  // representation alive.
  KORRep* leaf;
  int subElement;
};

class Listener : public KORCommand {
 public:
  // Casts step by step because a notification need not carry a viewer event, a device event or a
  // pick path. Whatever is absent leaves its starting value: modifier -1, a null leaf and
  // sub-element -2, which differs from the -1 of a path without a sub-element.
  void Record(KORCommand* sender, KORNotification* notification, void* data) {
    EXPECT_EQ(data, this);
    Received r{notification->IsA(), -1, nullptr, -2};
    auto* vue = dynamic_cast<KORVueNotification*>(notification);
    auto* event = vue ? dynamic_cast<KORViewerEvent*>(vue->GetDataNotification()) : nullptr;
    if (event && event->GetDeviceEvent()) r.modifier = event->GetDeviceEvent()->GetModifier();
    if (event && event->GetPickPath()) {
      // Rewinds the path's own iteration to the leaf end, so that the following NextFatherRep
      // returns the leaf itself and not one of its fathers.
      event->GetPickPath()->InitToLeafRep();
      r.leaf = event->GetPickPath()->NextFatherRep();
      r.subElement = event->GetPickPath()->GetCurrentSubElement();
    }
    senders.push_back(sender);
    received.push_back(r);
  }
  // Subscribes to all seven kinds, including those a test expects not to hear, so that comparing
  // the whole log also proves nothing extra was sent. A callback id of 0 counts as a failed
  // subscription.
  void SubscribeAll(KORManipulator* sender) {
    for (const char* kind :
         {KORManipulator::GetKORMove(), KORManipulator::GetKOREndPreactivate(), KORManipulator::GetKORActivate(),
          KORManipulator::GetKOREndActivate(), KORManipulator::GetKORBeginManipulate(),
          KORManipulator::GetKORManipulate(), KORManipulator::GetKOREndManipulate()})
      EXPECT_NE(AddAnalyseNotificationCB(sender, kind, &Listener::Record, this), 0u);
  }
  std::vector<std::string> Kinds() const {
    std::vector<std::string> kinds;
    for (const Received& r : received) kinds.push_back(r.kind);
    return kinds;
  }

  // Runs parallel to received: Record appends to both once per call, so index i in each describes
  // the same notification.
  std::vector<KORCommand*> senders;
  std::vector<Received> received;

 protected:
  ~Listener() override = default;
};

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    viewer = KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer());
    driver = std::make_unique<KORVizDriver>(viewer.Get());
    model = KORPtr<Model>::Adopt(new Model());
    listener = KORPtr<Listener>::Adopt(new Listener());
  }

  // Declared before the driver, which is built on its raw pointer. Members are destroyed in
  // reverse order, so the driver goes first.
  KORPtr<KORVizViewer> viewer;
  std::unique_ptr<KORVizDriver> driver;
  KORPtr<Model> model;
  KORPtr<Listener> listener;
};

TEST_F(DriverTest, BuildsSceneAndPickPath) {
  KOR4x4Matrix placed;
  // Row 0, column 3 holds the x translation, so the bag is moved by 5 along x.
  placed.Set(0, 3, 5.f);
  KOR3DBagRep* bag = driver->AddBag(nullptr, &placed);
  KORSurfacicRep* part = driver->AddSurfacicRep(model.Get(), 2, 1, bag);
  ASSERT_NE(part, nullptr);
  KORRep* root = viewer->GetMain3DViewpoint()->GetRootRep();
  ASSERT_EQ(root->GetChildren().size(), 1u);
  EXPECT_EQ(root->GetChildren()[0], bag);
  EXPECT_EQ(bag->GetIdentificator(), nullptr);
  EXPECT_EQ(part->GetIdentificator()->GetId(), model.Get());
  EXPECT_EQ(part->GetFaceCount(), 2);
  EXPECT_EQ(part->GetEdgeCount(), 1);

  // The caller owns the path it gets back, hence Adopt. The path leaves out the viewpoint's root
  // and counts from 1: the bag is 1, the part is 2. Its matrix equals the bag's because the part
  // adds no placement.
  KORPtr<KORPickPath> path = KORPtr<KORPickPath>::Adopt(driver->MakePickPath(part, 2));
  ASSERT_TRUE(path);
  ASSERT_EQ(path->Size(), 2);
  EXPECT_EQ(path->GetRep(1), bag);
  EXPECT_EQ(path->GetRep(2), part);
  EXPECT_EQ(path->GetCurrentSubElement(), 2);
  EXPECT_EQ(path->GetViewpoint(), viewer->GetMain3DViewpoint());
  EXPECT_EQ(path->GetMatrix(), placed);

  // A representation outside the scene has no pick path.
  KORPtr<KOR3DRep> stray = KORPtr<KOR3DRep>::Adopt(new KOR3DRep());
  EXPECT_EQ(driver->MakePickPath(stray.Get()), nullptr);
  EXPECT_EQ(driver->SetCurrentPath(stray.Get()), E_FAIL);
  EXPECT_EQ(driver->Click(stray.Get()), E_FAIL);
}

TEST_F(DriverTest, ClickReachesSubscribedCommandWithDeviceEventAndPickPath) {
  KORRep* rep = driver->AddRep(model.Get());
  KORManipulator* manipulator = new KOR3DManipulator(nullptr, "m", nullptr, 0, 0);
  manipulator->AddRepToManipulate(rep);
  listener->SubscribeAll(manipulator);
  EXPECT_EQ(driver->FindManipulator(rep), manipulator);

  ASSERT_EQ(driver->Click(rep), S_OK);
  ASSERT_EQ(driver->Click(rep, KORDeviceEvent::kControlModifier, 4), S_OK);
  // No KORMove appears although it is subscribed: a click sends just the activate pair.
  EXPECT_EQ(listener->Kinds(),
            (std::vector<std::string>{"KORActivate", "KOREndActivate", "KORActivate", "KOREndActivate"}));
  ASSERT_EQ(listener->received.size(), 4u);
  // 0 means a device event arrived with no key held; -1 would mean there was none. Each click logs
  // two entries, so index 2 is the start of the second click.
  EXPECT_EQ(listener->received[0].modifier, 0);
  EXPECT_EQ(listener->received[0].leaf, rep);
  EXPECT_EQ(listener->received[0].subElement, -1);
  EXPECT_EQ(listener->received[2].modifier, KORDeviceEvent::kControlModifier);
  EXPECT_EQ(listener->received[2].subElement, 4);
  EXPECT_EQ(listener->senders[0], manipulator);
  // The click leaves the mouse over the representation.
  EXPECT_EQ(viewer->GetCurrentPath().Size(), 1);
  manipulator->Destroy();
}

TEST_F(DriverTest, BackgroundClickGoesToTheIndicator) {
  KORRep* covered = driver->AddRep(model.Get());
  KORRep* uncovered = driver->AddRep(nullptr);
  EXPECT_EQ(driver->ClickBackground(), E_FAIL);  // no indicator yet

  KORPtr<KOR3DIndicator> indicator =
      KORPtr<KOR3DIndicator>::Adopt(new KOR3DIndicator(nullptr, "i", viewer->GetMain3DViewpoint()));
  viewer->SetIndicator(indicator.Get(), 0);
  KORManipulator* manipulator = new KOR3DManipulator(nullptr, "m", nullptr, 0, 0);
  manipulator->AddRepToManipulate(covered);
  listener->SubscribeAll(indicator.Get());
  listener->SubscribeAll(manipulator);

  // Starts from a non-empty current path, so the size of 0 checked below shows that the background
  // click cleared it.
  driver->SetCurrentPath(covered);
  ASSERT_EQ(driver->ClickBackground(), S_OK);
  EXPECT_EQ(viewer->GetCurrentPath().Size(), 0);
  // Over a representation no manipulator covers, the indicator catches the click.
  ASSERT_EQ(driver->Click(uncovered), S_OK);
  EXPECT_EQ(listener->Kinds(), (std::vector<std::string>{"KORBeginManipulate", "KOREndManipulate", "KORBeginManipulate",
                                                         "KOREndManipulate"}));
  for (KORCommand* sender : listener->senders) EXPECT_EQ(sender, indicator.Get());
  // Entries 1 and 3 are the ends of the two clicks: the background one has no leaf, the other
  // still names the representation under the mouse.
  EXPECT_EQ(listener->received[1].leaf, nullptr);
  EXPECT_EQ(listener->received[3].leaf, uncovered);
  manipulator->Destroy();
}

TEST_F(DriverTest, MovesLeavesAndDrags) {
  KORRep* a = driver->AddRep(model.Get());
  KORRep* b = driver->AddRep(nullptr);
  KORRep* bare = driver->AddRep(nullptr);
  KORManipulator* first = new KOR3DManipulator(nullptr, "first", nullptr, 0, 0);
  KORManipulator* second = new KOR3DManipulator(nullptr, "second", nullptr, 0, 0);
  first->AddRepToManipulate(a);
  second->AddRepToManipulate(b);
  listener->SubscribeAll(first);
  listener->SubscribeAll(second);

  driver->MoveOver(a);
  driver->MoveOver(a);
  driver->MoveOver(b);  // leaves the first manipulator
  driver->MoveOver(bare);
  driver->MoveOver(b);
  driver->Leave();
  driver->Leave();  // nothing left to leave
  EXPECT_EQ(viewer->GetCurrentPath().Size(), 0);
  driver->BeginManipulate(second);
  driver->Manipulate(second);
  driver->Manipulate(second);
  driver->EndManipulate(second);
  // The first seven entries come from moving. Going from a to b ends the first manipulator's
  // preactivation before the second hears its move; going to bare sends just the end, as no
  // manipulator covers it. The second Leave adds nothing, and the drag gives the last four.
  const std::vector<std::pair<std::string, KORCommand*>> expected = {{"KORMove", first},
                                                                     {"KORMove", first},
                                                                     {"KOREndPreactivate", first},
                                                                     {"KORMove", second},
                                                                     {"KOREndPreactivate", second},
                                                                     {"KORMove", second},
                                                                     {"KOREndPreactivate", second},
                                                                     {"KORBeginManipulate", second},
                                                                     {"KORManipulate", second},
                                                                     {"KORManipulate", second},
                                                                     {"KOREndManipulate", second}};
  ASSERT_EQ(listener->received.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(listener->received[i].kind, expected[i].first);
    EXPECT_EQ(listener->senders[i], expected[i].second);
  }
  EXPECT_EQ(listener->received[0].leaf, a);
  first->Destroy();
  second->Destroy();
}

TEST_F(DriverTest, ScreenRectanglesAndClicksAtPixels) {
  KORRep* low = driver->AddRep(model.Get());
  KORRep* high = driver->AddRep(model.Get());
  KORRep* notInScene = nullptr;
  {
    KORPtr<KOR3DRep> loose = KORPtr<KOR3DRep>::Adopt(new KOR3DRep());
    // Valid only inside this block, where loose holds the representation.
    notInScene = loose.Get();
    EXPECT_EQ(driver->SetScreenRect(notInScene, 0, 0, 10, 10), E_FAIL);
  }
  // Covers x 10 to 109 and y 10 to 59, cut across its width into 4 sub-elements of 25 pixels.
  EXPECT_EQ(driver->SetScreenRect(low, 10, 10, 100, 50, 4), S_OK);
  EXPECT_EQ(driver->SetScreenRect(high, 60, 20, 10, 10), S_OK);  // lies over the first
  // A zero width is refused and the earlier rectangle stays: (65, 25) still finds high below.
  EXPECT_EQ(driver->SetScreenRect(high, 0, 0, 0, 10), E_FAIL);
  // The rows probe the borders. x 34 gives (34 - 10) / 25 = 0 and x 35 gives 1; x 109 is the last
  // column inside and 110 is out. (60, 30) lies just under high, which ends at y 29, so low
  // answers with 50 / 25 = 2. The extreme integers must simply miss.
  const struct {
    int x, y;
    KORRep* rep;
    int subElement;
  } kRows[] = {{10, 10, low, 0},   {34, 59, low, 0},       {35, 30, low, 1},
               {109, 30, low, 3},  {110, 30, nullptr, -1}, {9, 30, nullptr, -1},
               {65, 25, high, -1}, {60, 30, low, 2},       {INT_MIN, INT_MAX, nullptr, -1}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
    // No row expects 99, so a miss has to write -1 itself.
    int subElement = 99;
    EXPECT_EQ(driver->RepAt(row.x, row.y, &subElement), row.rep);
    EXPECT_EQ(subElement, row.subElement);
  }
  auto* manipulator = new KOR3DManipulator(nullptr, "m", nullptr, 0, 0);
  manipulator->AddRepToManipulate(low);
  listener->SubscribeAll(manipulator);
  // (100 - 10) / 25 gives sub-element 3.
  EXPECT_EQ(driver->ClickAt(100, 30, KORDeviceEvent::kShiftModifier), S_OK);
  ASSERT_EQ(listener->Kinds(), (std::vector<std::string>{"KORActivate", "KOREndActivate"}));
  EXPECT_EQ(listener->received[0].leaf, low);
  EXPECT_EQ(listener->received[0].subElement, 3);
  EXPECT_EQ(listener->received[0].modifier, KORDeviceEvent::kShiftModifier);
  EXPECT_EQ(driver->ClickAt(500, 500), E_FAIL);  // the background, without indicator
  manipulator->Destroy();
}

TEST_F(DriverTest, APickerPutsTheDrawnPictureOverTheFlatScreen) {
  RENDER_TEST_RENDERER(renderer);
  // A cube in the middle of a 200 x 100 picture; a flat-screen rectangle in
  // its top left corner, where the picture shows nothing.
  KORSurfacicRep* cube =
      render_test::AddBox(viewer->GetMain3DViewpoint()->GetRootRep(), -.5f, -.5f, -.5f, .5f, .5f, .5f);
  KORRep* flat = driver->AddRep(model.Get());
  ASSERT_EQ(driver->SetScreenRect(flat, 0, 0, 10, 10), S_OK);
  ASSERT_EQ(PELMWebViewCmd::ApplyView(viewer.Get(), "Front"), S_OK);
  KORManipulator* manipulator = new KOR3DManipulator(nullptr, "m", nullptr, 0, 0);
  manipulator->AddRepToManipulate(cube);
  manipulator->AddRepToManipulate(flat);
  listener->SubscribeAll(manipulator);
  // Hands a new path to the driver, or null where nothing is drawn, in which case the flat
  // rectangles are asked. It captures locals by reference, while the driver belongs to the fixture
  // and outlives them, so the picker is reset before the test ends. EXPECT is used since ASSERT
  // cannot return from a lambda that yields a value.
  driver->SetPicker([&](int x, int y) {
    KORPickPath* path = nullptr;
    EXPECT_EQ(renderer->Pick(viewer.Get(), 200, 100, x, y, path), S_OK);
    return path;
  });

  int subElement = -2;
  EXPECT_EQ(driver->RepAt(100, 50, &subElement), cube);
  EXPECT_EQ(subElement, 0);
  EXPECT_EQ(driver->RepAt(5, 5), flat);
  EXPECT_EQ(driver->RepAt(190, 5), nullptr);

  ASSERT_EQ(driver->ClickAt(100, 50, KORDeviceEvent::kShiftModifier), S_OK);
  ASSERT_EQ(listener->received.size(), 2u);
  EXPECT_EQ(listener->received[0].kind, "KORActivate");
  EXPECT_EQ(listener->received[0].leaf, cube);
  EXPECT_EQ(listener->received[0].modifier, KORDeviceEvent::kShiftModifier);
  // The click carries the picked point: the middle of the cube's front face.
  EXPECT_NEAR(viewer->GetCurrentPath().GetGlobalIntersection().y, -0.5f, 1e-4);
  // Looser than the check on y: x varies across the width of the pixel, while the whole front face
  // lies at y = -0.5.
  EXPECT_NEAR(viewer->GetCurrentPath().GetGlobalIntersection().x, 0.f, 0.02);

  ASSERT_EQ(driver->ClickAt(5, 5), S_OK);
  ASSERT_EQ(listener->received.size(), 4u);
  EXPECT_EQ(listener->received[2].leaf, flat);
  // Nothing drawn and nothing on the screen, and no indicator: nobody hears it.
  EXPECT_EQ(driver->ClickAt(190, 5), E_FAIL);

  // The cube has no screen rectangle, so without the picker its pixel finds nothing.
  driver->SetPicker(nullptr);
  EXPECT_EQ(driver->RepAt(100, 50), nullptr);
  manipulator->Destroy();
}

// Uses its own viewer instead of the fixture, whose viewer is a 3D one.
TEST(KORVizDriver2D, BuildsTwoDimensionalReps) {
  KORPtr<KORVizViewer> viewer = KORPtr<KORVizViewer>::Adopt(new KORViz2DViewer());
  KORVizDriver driver(viewer.Get());
  EXPECT_EQ(viewer->GetMain3DViewpoint(), nullptr);
  KORRep* rep = driver.AddRep(nullptr);
  ASSERT_NE(rep, nullptr);
  EXPECT_TRUE(rep->IsAKindOf(KOR2DRep::ClassName()));
  EXPECT_FALSE(viewer->IsAKindOf(KORViz3DViewer::ClassName()));
  EXPECT_TRUE(viewer->IsAKindOf(KORViz2DViewer::ClassName()));
  KORPtr<KORPickPath> path = KORPtr<KORPickPath>::Adopt(driver.MakePickPath(rep));
  ASSERT_TRUE(path);
  EXPECT_EQ(path->GetViewpoint(), viewer->GetMain2DViewpoint());

  // Comes last because it leaves the viewer with no viewpoint to add to; AddRep then returns null.
  viewer->SetMain2DViewpoint(nullptr);
  EXPECT_EQ(driver.AddRep(nullptr), nullptr);
}

}  // namespace
