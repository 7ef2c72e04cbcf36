/*
 * Tests the placing of a camera so that a box fills the frame: named 3D views, the 2D plane,
 * turning about a box and the reasons a camera is unusable. Fits are judged by their result, since
 * the box's corners are projected through a camera made from the fitted view and measured in
 * pixels. The last test takes a fitted camera to the renderer and compares its identifier picture
 * with single picks, pixel by pixel.
 */
#include "KORVizFraming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "KORViz3DViewer.h"
#include "KORVizRenderer.h"
#include "RenderTestSupport.h"

namespace {

using Projection = KORVizCamera::Projection;

// The default box is empty, so these two corners alone set its extent.
KORMathBox3f Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  KORMathBox3f box;
  box.Extend(x0, y0, z0);
  box.Extend(x1, y1, z1);
  return box;
}

bool Finite(const KORVizCamera::Matrix& m) {
  for (double v : m)
    if (!std::isfinite(v)) return false;
  return true;
}

// The frame positions of the box's corners through `camera`.
std::vector<std::pair<double, double>> Corners(const KORVizCamera& camera, const KORMathBox3f& box) {
  std::vector<std::pair<double, double>> points;
  // Each bit of k chooses the maximum or minimum on one axis: k = 5 (binary 101) is maximum x,
  // minimum y, maximum z.
  for (int k = 0; k < 8; ++k) {
    const KORMathPointf p(k & 1 ? box.GetMax().x : box.GetMin().x, k & 2 ? box.GetMax().y : box.GetMin().y,
                          k & 4 ? box.GetMax().z : box.GetMin().z);
    double x = 0, y = 0;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(camera.Project(p, x, y));
    points.push_back({x, y});
  }
  return points;
}

TEST(KORVizFraming, EveryViewFitsTheBoxInTheFrameWithAMarginCentredInBothProjections) {
  // Close to the largest float, about 3.4e38: the box's width of 6e38 no longer fits in a float,
  // so sizes worked out in float would become infinite.
  const float big = 3e38f;
  const struct {
    const char* what;
    KORMathBox3f box;
  } boxes[] = {
      {"a plate away from the origin", Box(10, 20, 30, 14, 22, 30.5f)},
      {"a point", Box(5, 5, 5, 5, 5, 5)},
      {"near the float range's ends", Box(-big, -big, -big, big, big, big)},
      {"a flat one at the end of the range", Box(big, -big, -1e37f, big, big, 1e37f)},
  };
  for (const auto& row : boxes)
    for (const std::string& view : KORVizFraming::ViewNames())
      for (Projection projection : {Projection::kPerspective, Projection::kOrthographic}) {
        SCOPED_TRACE(std::string(row.what) + ", " + view +
                     (projection == Projection::kPerspective ? ", perspective" : ", orthographic"));
        KORVizCamera::View3D fitted;
        ASSERT_TRUE(KORVizFraming::Fit(view, row.box, projection, 400, 300, fitted));
        for (double c : fitted.eye) ASSERT_TRUE(std::isfinite(c));
        const KORVizCamera camera = KORVizCamera::Make3D(fitted, projection, 400, 300, row.box);
        ASSERT_TRUE(Finite(camera.GetViewProjection()));
        // Starting from reversed infinities lets the first corner set all four limits.
        double left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
        for (const auto& [x, y] : Corners(camera, row.box)) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
        // Within 0.9 of the frame, reaching it on one side, centred.
        EXPECT_GE(left, 20 - 0.5);
        EXPECT_LE(right, 380 + 0.5);
        EXPECT_GE(top, 15 - 0.5);
        EXPECT_LE(bottom, 285 + 0.5);
        const bool point = row.box.GetMin() == row.box.GetMax();
        // One full side is enough, as the box's proportions seldom match the frame's; a point has
        // no extent and can reach neither.
        EXPECT_TRUE(point || std::fabs(right - left - 360) < 1 || std::fabs(bottom - top - 270) < 1)
            << left << " " << right << " " << top << " " << bottom;
        EXPECT_NEAR((left + right) / 2, 200, 1);
        EXPECT_NEAR((top + bottom) / 2, 150, 1);
      }
}

TEST(KORVizFraming, NoCameraForAnEmptyOrNonFiniteBoxOrAnUnknownView) {
  KORVizCamera::View3D fitted;
  EXPECT_FALSE(KORVizFraming::Fit("Iso", KORMathBox3f(), Projection::kPerspective, 10, 10, fitted));
  EXPECT_FALSE(KORVizFraming::Fit("Diagonal", Box(0, 0, 0, 1, 1, 1), Projection::kPerspective, 10, 10, fitted));
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(KORVizFraming::Fit("Iso", Box(0, 0, 0, inf, 1, 1), Projection::kPerspective, 10, 10, fitted));
  EXPECT_FALSE(KORVizFraming::Fit("Iso", Box(nan, 0, 0, 1, 1, 1), Projection::kOrthographic, 10, 10, fitted));
  KORVizCamera::View2D plane;
  EXPECT_FALSE(KORVizFraming::Fit2D(Box(0, 0, 0, inf, 1, 0), 10, 10, plane));
  ASSERT_TRUE(KORVizFraming::Fit2D(Box(-10, 0, 0, 10, 5, 0), 200, 100, plane));
  EXPECT_DOUBLE_EQ(plane.eye[0], 0);
  EXPECT_DOUBLE_EQ(plane.eye[1], 2.5);
  // The height alone would allow 0.9 x 100 / 5 = 18; the smaller of the two zooms is the one that
  // fits both ways.
  EXPECT_DOUBLE_EQ(plane.zoom, 9);  // 0.9 x 200 pixels over 20 units
}

TEST(KORVizFraming, TurnsAboutTheVerticalAxisThroughTheBoxCentre) {
  const KORMathBox3f box = Box(1, 1, 0, 3, 3, 2);  // centred on (2, 2, 1)
  KORVizCamera::View3D camera;
  camera.eye = {2, -8, 1};
  camera.sight = {0, 1, 0};
  camera.up = {0, 0, 1};
  // The eye lies at (0,-10,0) from the centre. A quarter turn about z takes that to (10,0,0), so
  // the eye ends at (12,2,1), and the sight turns along to (-1,0,0), still facing the centre. Up
  // is parallel to the axis and stays.
  const KORVizCamera::View3D turned = KORVizFraming::Turn(camera, box, {0, 0, 1}, 90);
  EXPECT_NEAR(turned.eye[0], 12, 1e-9);
  EXPECT_NEAR(turned.eye[1], 2, 1e-9);
  EXPECT_NEAR(turned.sight[0], -1, 1e-12);
  EXPECT_NEAR(turned.up[2], 1, 1e-12);
  // The turntable box holds the box in every turn.
  const KORMathBox3f round = KORVizFraming::TurntableBox(box);
  // The 2 x 2 base has corners √2 from its centre, so a full turn sweeps a circle 2√2 wide, while
  // the height is untouched.
  EXPECT_NEAR(round.GetMax().x - round.GetMin().x, 2 * std::sqrt(2.0), 1e-5);
  EXPECT_EQ(round.GetMin().z, 0);
}

TEST(KORVizFraming, SaysWhyACameraCannotShowAnything) {
  // Starts from a camera that passes and applies one change, so each message below has a single
  // cause.
  const auto with = [](auto change) {
    KORVizCamera::View3D camera;
    camera.sight = {0, 1, 0};
    camera.up = {0, 0, 1};
    change(camera);
    return camera;
  };
  EXPECT_EQ(KORVizFraming::Degenerate(with([](auto&) {}), 1), "");
  EXPECT_EQ(KORVizFraming::Degenerate(with([](auto& c) { c.sight = {0, 0, 0}; }), 1), "its sight has no direction");
  // Opposite and longer than the sight: neither the sign nor the length of up may hide that the
  // two are parallel.
  EXPECT_EQ(KORVizFraming::Degenerate(with([](auto& c) { c.up = {0, -3, 0}; }), 1), "its up is parallel to its sight");
  EXPECT_EQ(KORVizFraming::Degenerate(with([](auto&) {}), 0), "its focus is 0");
  for (double angle : {0.0, 180.0, -5.0})
    EXPECT_EQ(KORVizFraming::Degenerate(with([&](auto& c) { c.angle = angle; }), 1),
              "its angle is not between 0 and 180 degrees");
  // NaN compares false with everything, so a plain test for zoom <= 0 would let it through.
  for (double zoom : {0.0, -3.0, std::nan("")})
    EXPECT_EQ(KORVizFraming::Degenerate(with([&](auto& c) { c.zoom = zoom; }), 1), "its zoom is not above 0");
}

TEST(KORVizFraming, TheIdentifierPictureAgreesWithPicksOnTheSameSettings) {
  RENDER_TEST_RENDERER(renderer);
  auto viewer = KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer());
  KORRep* root = viewer->GetMain3DViewpoint()->GetRootRep();
  // The gap from x = -1 to 1 leaves background between the boxes, so the samples meet both
  // identifiers and 0.
  render_test::AddBox(root, -3, -.5f, -.5f, -1, .5f, .5f);
  render_test::AddBox(root, 1, -.5f, -.5f, 3, .5f, .5f);
  KORVizRenderer::Settings settings;
  settings.width = 160;
  settings.height = 120;
  settings.projection = Projection::kOrthographic;
  settings.useCamera3D =
      KORVizFraming::Fit("Front", KORVizFraming::SceneBox(viewer.Get(), viewer->GetMain3DViewpoint()),
                         settings.projection, 160, 120, settings.camera3D);
  ASSERT_TRUE(settings.useCamera3D);
  KORVizRenderer::Image ids;
  std::vector<std::vector<KORRep*>> paths;
  ASSERT_EQ(renderer->Identify(viewer.Get(), settings, ids, paths), S_OK) << renderer->GetError();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_TRUE(ids.showsGeometry);
  int seen[3] = {};
  // A step of 7 gives 23 x 18 = 414 samples, each with a pick of its own, instead of 19200.
  for (int y = 0; y < 120; y += 7)
    for (int x = 0; x < 160; x += 7) {
      const std::uint32_t id = ids.At(x, y)[0];
      // Stops the test before a stray identifier could index past the three counters.
      ASSERT_LE(id, 2u);
      ++seen[id];
      KORPickPath* picked = nullptr;
      ASSERT_EQ(renderer->Pick(viewer.Get(), settings, x, y, picked), S_OK);
      // Takes over the path that Pick hands out, so it is released at the end of each round.
      KORPtr<KORPickPath> hold = KORPtr<KORPickPath>::Adopt(picked);
      if (id == 0) {
        EXPECT_EQ(picked, nullptr) << x << "," << y;
      } else {
        ASSERT_NE(picked, nullptr) << x << "," << y;
        // GetRep counts from 1, so Size() names the last rep of the path; identifiers also start
        // at 1, with 0 for the background, hence id - 1.
        EXPECT_EQ(picked->GetRep(picked->Size()), paths[id - 1].back());
      }
    }
  // Agreement would mean little on an empty picture. The six units across fill 144 pixels, 24 per
  // unit, so each box covers about 48 x 24 pixels and gets well over 10 samples.
  EXPECT_GT(seen[1], 10);
  EXPECT_GT(seen[2], 10);
  EXPECT_GT(seen[0], 10);
}

}  // namespace
