/*
 * Exercises viewers, viewpoints and representations through their public interface and checks what
 * they keep: camera calls as text, redraw counts, furtive drawings and reference counts. Each test
 * builds its own objects, mostly a KORViz3DViewer held by an adopting KORPtr, so no state passes
 * from one test to the next. Reference counts are compared exactly, so one more KORPtr in a test
 * body can change the expected numbers.
 */
#include "KORVizViewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KOR3DIndicator.h"
#include "KORViz2DViewer.h"
#include "KORViz3DViewer.h"

namespace {

using Log = std::vector<std::string>;

TEST(KORViewpoint, CameraCallsAreLoggedInOrder) {
  KORPtr<KORVizViewer> viewer = KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer());
  KOR3DViewpoint* main3D = viewer->GetMain3DViewpoint();
  ASSERT_NE(main3D, nullptr);
  main3D->SetZoom(2.f);
  main3D->SetEye(KORMathPointf(10.f, 0.f, -0.5f));
  main3D->SetSight(KORMathDirectionf(0.f, 0.f, -1.f));
  main3D->SetUp(KORMathDirectionf(0.f, 1.f, 0.f));
  main3D->SetFocus(1000.f);
  main3D->SetAngle(45.f);
  main3D->SetZoom(3.f);
  // A repeated setter is logged again at its place, so SetZoom appears twice, while GetZoom
  // returns just the last value. Numbers are written in short form: 2.f as "2", -0.5f as "-0.5".
  EXPECT_EQ(main3D->GetCallLog(), (Log{"SetZoom(2)", "SetEye(10,0,-0.5)", "SetSight(0,0,-1)", "SetUp(0,1,0)",
                                       "SetFocus(1000)", "SetAngle(45)", "SetZoom(3)"}));
  EXPECT_EQ(main3D->GetZoom(), 3.f);
  EXPECT_EQ(main3D->GetEye(), KORMathPointf(10.f, 0.f, -0.5f));
  EXPECT_EQ(main3D->GetFocus(), 1000.f);
  EXPECT_TRUE(main3D->GetRootRep()->IsAKindOf(KOR3DBagRep::ClassName()));

  KOR2DViewpoint* main2D = viewer->GetMain2DViewpoint();
  ASSERT_NE(main2D, nullptr);
  main2D->SetEye(KORMathPoint2Df(1.f, 2.f));
  main2D->SetZoom(0.f);
  EXPECT_EQ(main2D->GetCallLog(), (Log{"SetEye(1,2)", "SetZoom(0)"}));
  EXPECT_EQ(main2D->GetEye(), KORMathPoint2Df(1.f, 2.f));
}

TEST(KORVizViewer, KeepsIndicatorRedrawsAndEventsPublisher) {
  KORPtr<KORVizViewer> viewer = KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer());
  EXPECT_TRUE(viewer->IsAKindOf(KORViz3DViewer::ClassName()));
  EXPECT_TRUE(viewer->IsAKindOf(KORVizViewer::ClassName()));
  EXPECT_FALSE(viewer->IsAKindOf(KORViz2DViewer::ClassName()));
  EXPECT_EQ(viewer->GetCurrentPath().Size(), 0);

  auto* indicator = new KOR3DIndicator(nullptr, "3dindicator", viewer->GetMain3DViewpoint());
  // Has to come before Destroy, since the raw pointer is used again afterwards and lives on
  // through the viewer's reference.
  viewer->SetIndicator(indicator, 0);
  EXPECT_EQ(viewer->GetIndicator(), indicator);
  EXPECT_EQ(indicator->GetViewpoint(), viewer->GetMain3DViewpoint());
  indicator->Destroy();  // the viewer's reference keeps it while installed
  EXPECT_EQ(viewer->GetIndicator()->RefCount(), 1u);

  viewer->Redraw();
  viewer->Redraw();
  EXPECT_EQ(viewer->GetRedrawCount(), 2);

  int calls = 0;
  viewer->GetCallbackManager()->AddCallback(
      "SomeEvt", [&calls](const char*, void*, KORNotification*, void*, KORCallback) { ++calls; }, nullptr);
  viewer->GetCallbackManager()->DispatchCallbacks("SomeEvt", nullptr, viewer.Get());
  EXPECT_EQ(calls, 1);
}

TEST(KORVizViewer, FurtiveDrawingsAndLog) {
  KORPtr<KORVizViewer> viewer = KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer());
  KORPtr<KOR3DRep> a = KORPtr<KOR3DRep>::Adopt(new KOR3DRep());
  KORPtr<KOR3DRep> b = KORPtr<KOR3DRep>::Adopt(new KOR3DRep());
  KORPtr<KORRepPath> pathA = KORPtr<KORRepPath>::Adopt(new KORRepPath());
  pathA->AddRep(a.Get());
  pathA->SetFurtive(1);
  KORPtr<KORRepPath> pathB = KORPtr<KORRepPath>::Adopt(new KORRepPath());
  pathB->AddRep(b.Get());

  viewer->DrawFurtive(*pathA);
  viewer->DrawFurtive(*pathB);
  pathA->SetFurtive(0);  // the drawing keeps the path as it was given
  // The flag has changed from 1 to 0 since the drawing, and the erase still finds it, so the match
  // does not depend on the furtive value.
  viewer->EraseFurtive(*pathA);
  viewer->EraseFurtive(*pathA);  // nothing left to erase; still logged
  ASSERT_EQ(viewer->GetFurtivePaths().size(), 1u);
  EXPECT_EQ(viewer->GetFurtivePaths()[0]->GetRep(1), b.Get());

  const auto& log = viewer->GetFurtiveLog();
  // One row per call above, in order. The furtive column is the value at the time of the call:
  // pathA reads 1 for its draw and 0 for both erases.
  const struct {
    int draw;
    KORRep* rep;
    int furtive;
  } expected[] = {{1, a.Get(), 1}, {1, b.Get(), 0}, {0, a.Get(), 0}, {0, a.Get(), 0}};
  ASSERT_EQ(log.size(), std::size(expected));
  for (std::size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log[i].draw, expected[i].draw);
    EXPECT_EQ(log[i].path->GetRep(1), expected[i].rep);
    EXPECT_EQ(log[i].path->IsFurtive(), expected[i].furtive);
  }
  // The logged paths hold a as well, so the log is emptied before the count can be 2: one for the
  // KORPtr, one for pathA.
  viewer->ClearFurtiveLog();
  EXPECT_EQ(a->RefCount(), 2u);  // pathA only
  // pathB is still drawn, so the viewer has to go before b is down to its own two references.
  viewer.Reset();
  EXPECT_EQ(b->RefCount(), 2u);  // pathB only
}

TEST(KOR3DViewpoint, AddedRepsAreHeldUntilRemoved) {
  KORPtr<KOR3DViewpoint> viewpoint = KORPtr<KOR3DViewpoint>::Adopt(new KOR3DViewpoint());
  KORPtr<KOR3DBagRep> bag = KORPtr<KOR3DBagRep>::Adopt(new KOR3DBagRep());
  viewpoint->AddRep(bag.Get());
  EXPECT_EQ(viewpoint->GetReps().size(), 1u);
  EXPECT_EQ(bag->RefCount(), 2u);
  // Added representations are kept beside the root bag, not among its children.
  EXPECT_TRUE(viewpoint->GetRootRep()->GetChildren().empty());
  EXPECT_EQ(viewpoint->RemoveRep(bag.Get()), S_OK);
  // The second removal finds nothing and releases nothing, which leaves the count at 1.
  EXPECT_EQ(viewpoint->RemoveRep(bag.Get()), E_FAIL);
  EXPECT_EQ(bag->RefCount(), 1u);
}

}  // namespace

namespace {

TEST(KORVizViewer, RedrawCallsTheHandlerAfterCountingAndHandlersReplaceEachOther) {
  KORPtr<KORVizViewer> viewer = KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer());
  std::vector<int> seen;
  // SetRedrawHandler returns the handler it replaces, which is empty on a new viewer.
  KORVizViewer::RedrawHandler none =
      viewer->SetRedrawHandler([&seen](KORVizViewer* v) { seen.push_back(v->GetRedrawCount()); });
  EXPECT_FALSE(none);
  viewer->Redraw();
  viewer->Redraw();
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  // A handler that takes itself away while it runs.
  viewer->SetRedrawHandler([&seen](KORVizViewer* v) {
    // Negated to tell this handler's values from the first one's: the third redraw adds -3. The
    // fourth still counts but adds nothing.
    seen.push_back(-v->GetRedrawCount());
    v->SetRedrawHandler(nullptr);
  });
  viewer->Redraw();
  viewer->Redraw();
  EXPECT_EQ(seen, (std::vector<int>{1, 2, -3}));
  EXPECT_EQ(viewer->GetRedrawCount(), 4);
}

}  // namespace
