#include "KORVizRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "KOR2DRep.h"
#include "KORViz2DViewer.h"
#include "KORViz3DViewer.h"
#include "KORVizCamera.h"
#include "PELMWebViewCmd.h"
#include "RenderTestSupport.h"

namespace {

using render_test::AddBag;
using render_test::AddBox;
using render_test::Coverage;
using render_test::IsBackground;
using render_test::Measure;

constexpr int kWidth = 400;
constexpr int kHeight = 300;

KORPtr<KORVizViewer> Make3DViewer() { return KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer()); }

KORRep* Root(KORVizViewer* viewer) { return viewer->GetMain3DViewpoint()->GetRootRep(); }

// The area of the convex hull of `points`, in square pixels.
double HullArea(std::vector<std::pair<double, double>> points) {
  std::sort(points.begin(), points.end());
  std::vector<std::pair<double, double>> hull;
  const auto cross = [](auto o, auto a, auto b) {
    return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
  };
  for (int pass = 0; pass < 2; ++pass) {
    const std::size_t start = hull.size();
    for (const auto& p : points) {
      while (hull.size() >= start + 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0) hull.pop_back();
      hull.push_back(p);
    }
    hull.pop_back();
    std::reverse(points.begin(), points.end());
  }
  double area = 0;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const auto& a = hull[i];
    const auto& b = hull[(i + 1) % hull.size()];
    area += a.first * b.second - b.first * a.second;
  }
  return std::fabs(area) / 2;
}

TEST(KORVizRenderer, UnitCubeFromEachStandardViewFillsItsSilhouetteAtTheCentre) {
  RENDER_TEST_RENDERER(renderer);
  KORPtr<KORVizViewer> viewer = Make3DViewer();
  AddBox(Root(viewer.Get()), -0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
  // A view along an axis shows a square: the front face at 3.35 - 0.5 from
  // the eye (the view fits the cube's sphere, radius 0.866, in 30 degrees)
  // is 2 x 0.5 / (2.846 x tan 15) = 1.311 of the frame's 2 units of height:
  // 196.7 pixels of 300, 0.3225 of the frame.
  const struct {
    const char* view;
    double handFraction;  // 0: none worked out by hand
  } rows[] = {{"Front", 0.3225}, {"Back", 0.3225},   {"Left", 0.3225}, {"Right", 0.3225},
              {"Top", 0.3225},   {"Bottom", 0.3225}, {"Iso", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.view);
    ASSERT_EQ(PELMWebViewCmd::ApplyView(viewer.Get(), row.view), S_OK);
    KORVizRenderer::Image image;
    ASSERT_EQ(renderer->Render(viewer.Get(), kWidth, kHeight, image), S_OK) << renderer->GetError();
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.rgba.size(), std::size_t(kWidth) * kHeight * 4);
    const Coverage c = Measure(image);

    // The silhouette the camera gives the cube's corners.
    KORMathBox3f box;
    box.Extend(-0.5f, -0.5f, -0.5f);
    box.Extend(0.5f, 0.5f, 0.5f);
    const KORVizCamera camera = KORVizCamera::Make3D(*viewer->GetMain3DViewpoint(), kWidth, kHeight, box);
    std::vector<std::pair<double, double>> corners;
    for (int i = 0; i < 8; ++i) {
      double x = 0, y = 0;
      ASSERT_TRUE(camera.Project(KORMathPointf(i & 1 ? .5f : -.5f, i & 2 ? .5f : -.5f, i & 4 ? .5f : -.5f), x, y));
      corners.emplace_back(x, y);
    }
    const double expected = HullArea(corners) / (kWidth * kHeight);
    if (row.handFraction > 0) {
      EXPECT_NEAR(expected, row.handFraction, 0.002);
    }
    EXPECT_NEAR(c.fraction, expected, 0.01);
    // The silhouette spans the corners' projections, to a pixel; along an
    // axis it sits at the middle of the frame.
    const auto [minX, maxX] = std::minmax_element(corners.begin(), corners.end());
    const auto [minY, maxY] =
        std::minmax_element(corners.begin(), corners.end(), [](auto a, auto b) { return a.second < b.second; });
    EXPECT_NEAR(c.left, minX->first, 1.0);
    EXPECT_NEAR(c.right + 1, maxX->first, 1.0);
    EXPECT_NEAR(c.top, minY->second, 1.0);
    EXPECT_NEAR(c.bottom + 1, maxY->second, 1.0);
    if (row.handFraction > 0) {
      EXPECT_NEAR(c.centreX(), kWidth / 2.0, 1.0);
      EXPECT_NEAR(c.centreY(), kHeight / 2.0, 1.0);
    }
    // The cube's middle is drawn lit, in the surface's hue.
    EXPECT_TRUE(render_test::IsSurfaceHue(image.At(kWidth / 2, kHeight / 2)));
  }
}

TEST(KORVizRenderer, TheFrontViewShowsRightAsRightAndUpAsUp) {
  RENDER_TEST_RENDERER(renderer);
  KORPtr<KORVizViewer> viewer = Make3DViewer();
  // A cube with a small block on its +x side and one on its top.
  AddBox(Root(viewer.Get()), -0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
  AddBox(Root(viewer.Get()), 0.5f, -0.1f, -0.1f, 0.9f, 0.1f, 0.1f);
  AddBox(Root(viewer.Get()), -0.1f, -0.1f, 0.5f, 0.1f, 0.1f, 0.7f);
  ASSERT_EQ(PELMWebViewCmd::ApplyView(viewer.Get(), "Front"), S_OK);
  KORVizRenderer::Image image;
  ASSERT_EQ(renderer->Render(viewer.Get(), kWidth, kHeight, image), S_OK) << renderer->GetError();
  // Seen from the front (looking along +y, z up), +x is to the right and +z
  // upwards: the blocks show there and not on the opposite sides.
  const KORVizCamera camera = KORVizCamera::Make3D(*viewer->GetMain3DViewpoint(), kWidth, kHeight, KORMathBox3f());
  const struct {
    const char* where;
    KORMathPointf point;
    bool drawn;
  } rows[] = {{"the side block", {0.8f, -0.1f, 0.f}, true},
              {"opposite the side block", {-0.8f, -0.1f, 0.f}, false},
              {"the top block", {0.f, -0.1f, 0.65f}, true},
              {"opposite the top block", {0.f, -0.1f, -0.65f}, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.where);
    double x = 0, y = 0;
    ASSERT_TRUE(camera.Project(row.point, x, y));
    EXPECT_EQ(!IsBackground(image.At(int(x), int(y))), row.drawn);
  }
  double x = 0, y = 0;
  ASSERT_TRUE(camera.Project(KORMathPointf(0.8f, -0.1f, 0.f), x, y));
  EXPECT_GT(x, kWidth / 2 + 50);
  ASSERT_TRUE(camera.Project(KORMathPointf(0.f, -0.1f, 0.65f), x, y));
  EXPECT_LT(y, kHeight / 2 - 50);
}

TEST(KORVizRenderer, MovingTheCameraMovesTheSilhouetteTheOtherWay) {
  RENDER_TEST_RENDERER(renderer);
  KORPtr<KORVizViewer> viewer = Make3DViewer();
  AddBox(Root(viewer.Get()), -0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
  ASSERT_EQ(PELMWebViewCmd::ApplyView(viewer.Get(), "Front"), S_OK);
  KOR3DViewpoint* camera = viewer->GetMain3DViewpoint();
  const KORMathPointf eye = camera->GetEye();
  KORVizRenderer::Image image;
  ASSERT_EQ(renderer->Render(viewer.Get(), kWidth, kHeight, image), S_OK);
  const Coverage before = Measure(image);
  // The front face lies 2.846 from the eye: a move of 0.2 across the sight
  // shifts it by 0.2 / (2.846 x tan 15) x 150 = 39.3 pixels the other way; a
  // move of 0.5 closer makes it 2.846 / 2.346 = 1.213 times as large.
  const struct {
    const char* move;
    KORMathPointf eye;
    double dx, dy, scale;
  } rows[] = {{"right (+x)", {eye.x + 0.2f, eye.y, eye.z}, -39.3, 0, 1},
              {"left (-x)", {eye.x - 0.2f, eye.y, eye.z}, 39.3, 0, 1},
              {"up (+z)", {eye.x, eye.y, eye.z + 0.2f}, 0, 39.3, 1},
              {"closer (+y)", {eye.x, eye.y + 0.5f, eye.z}, 0, 0, 1.213}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.move);
    camera->SetEye(row.eye);
    ASSERT_EQ(renderer->Render(viewer.Get(), kWidth, kHeight, image), S_OK);
    const Coverage after = Measure(image);
    EXPECT_NEAR(after.centreX() - before.centreX(), row.dx, 1.5);
    EXPECT_NEAR(after.centreY() - before.centreY(), row.dy, 1.5);
    EXPECT_NEAR(after.right - after.left + 1, (before.right - before.left + 1) * row.scale, 2.0);
  }
  // A zoom of 1.5 makes the silhouette's side 1.5 times as long.
  camera->SetEye(eye);
  camera->SetZoom(1.5f);
  ASSERT_EQ(renderer->Render(viewer.Get(), kWidth, kHeight, image), S_OK);
  const Coverage zoomed = Measure(image);
  EXPECT_NEAR(zoomed.right - zoomed.left + 1, (before.right - before.left + 1) * 1.5, 2.0);
  EXPECT_NEAR(zoomed.centreX(), before.centreX(), 1.0);
}

TEST(KORVizRenderer, RenderStylesDrawFacesAndEdgesAsNamed) {
  RENDER_TEST_RENDERER(renderer);
  KORPtr<KORVizViewer> viewer = Make3DViewer();
  AddBox(Root(viewer.Get()), -0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
  ASSERT_EQ(PELMWebViewCmd::ApplyView(viewer.Get(), "Iso"), S_OK);
  // A point in the middle of the top face, away from every edge.
  double fx = 0, fy = 0;
  const KORVizCamera camera = KORVizCamera::Make3D(*viewer->GetMain3DViewpoint(), kWidth, kHeight, KORMathBox3f());
  ASSERT_TRUE(camera.Project(KORMathPointf(0.f, 0.f, 0.5f), fx, fy));
  const int x = static_cast<int>(fx), y = static_cast<int>(fy);
  const struct {
    const char* style;
    bool faceBackground;  // the inside of a face is the background
    bool edges;           // dark edge pixels are drawn
  } rows[] = {{"Shading", false, false},
              {"ShadingWithEdges", false, true},
              {"Wireframe", true, true},
              {"HiddenLines", true, true}};
  long long edgePixels[4] = {};
  int index = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.style);
    viewer->SetRenderStyle(row.style);
    KORVizRenderer::Image image;
    ASSERT_EQ(renderer->Render(viewer.Get(), kWidth, kHeight, image), S_OK);
    EXPECT_EQ(IsBackground(image.At(x, y)), row.faceBackground);
    EXPECT_EQ(IsBackground(image.At(x + 3, y + 2)), row.faceBackground);
    long long& edges = edgePixels[index++];
    for (std::size_t i = 0; i < image.rgba.size(); i += 4)
      if (render_test::Is(&image.rgba[i], KORVizRenderer::kEdge)) ++edges;
    if (row.edges)
      EXPECT_GT(edges, 500);
    else
      EXPECT_EQ(edges, 0);
  }
  // Hidden lines take away the three edges behind the cube.
  EXPECT_LT(edgePixels[3], edgePixels[2] * 0.85);
  EXPECT_GT(edgePixels[3], edgePixels[2] * 0.6);
}

// Two unit cubes side by side, each in a bag that places it (at x = -1 and
// x = 1), seen from the front.
struct TwoCubes {
  KOR3DBagRep* left;
  KOR3DBagRep* right;
  KORSurfacicRep* rightCube;
};
TwoCubes AddTwoCubes(KORVizViewer* viewer) {
  TwoCubes cubes{AddBag(Root(viewer), -1.f, 0.f, 0.f), AddBag(Root(viewer), 1.f, 0.f, 0.f), nullptr};
  AddBox(cubes.left, -0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
  cubes.rightCube = AddBox(cubes.right, -0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
  EXPECT_EQ(PELMWebViewCmd::ApplyView(viewer, "Front"), S_OK);
  return cubes;
}

TEST(KORVizRenderer, HighlightedAndFurtivePartsShowTheirColours) {
  RENDER_TEST_RENDERER(renderer);
  KORPtr<KORVizViewer> viewer = Make3DViewer();
  const auto [left, right, rightCube] = AddTwoCubes(viewer.Get());
  const KORVizCamera camera = KORVizCamera::Make3D(*viewer->GetMain3DViewpoint(), kWidth, kHeight, KORMathBox3f());
  double lx, ly, rx, ry;
  ASSERT_TRUE(camera.Project(KORMathPointf(-1.f, -0.5f, 0.f), lx, ly));
  ASSERT_TRUE(camera.Project(KORMathPointf(1.f, -0.5f, 0.f), rx, ry));

  right->SetHighlightMode(1, 0);  // the bag's highlight covers what is under it
  KORVizRenderer::Image image;
  ASSERT_EQ(renderer->Render(viewer.Get(), kWidth, kHeight, image), S_OK);
  EXPECT_TRUE(render_test::IsHighlightHue(image.At(int(rx), int(ry))));
  EXPECT_TRUE(render_test::IsSurfaceHue(image.At(int(lx), int(ly))));
  // Every pixel of the right cube's face has the highlight's hue.
  for (int dy = -20; dy <= 20; dy += 5)
    for (int dx = -20; dx <= 20; dx += 5)
      EXPECT_TRUE(render_test::IsHighlightHue(image.At(int(rx) + dx, int(ry) + dy))) << dx << "," << dy;

  // A furtive drawing of the left cube shows it pre-highlighted.
  right->SetHighlightMode(0, 0);
  auto path = KORPtr<KORRepPath>::Adopt(new KORRepPath());
  path->AddRep(left);
  path->SetFurtive(1);
  viewer->DrawFurtive(*path);
  ASSERT_EQ(renderer->Render(viewer.Get(), kWidth, kHeight, image), S_OK);
  const std::uint8_t* p = image.At(int(lx), int(ly));
  EXPECT_TRUE(p[2] > p[0] + 60 && p[1] > p[0] + 60) << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
  EXPECT_TRUE(render_test::IsSurfaceHue(image.At(int(rx), int(ry))));
  viewer->EraseFurtive(*path);
  (void)rightCube;
}

// Colours per vertex are drawn by a program of their own: the part shows
// them, while highlights and edges keep theirs, and parts without any stay
// as they were.
TEST(KORVizRenderer, ColoursPerVertexShowUnderTheirPartOnly) {
  RENDER_TEST_RENDERER(renderer);
  KORPtr<KORVizViewer> viewer = Make3DViewer();
  const TwoCubes cubes = AddTwoCubes(viewer.Get());
  KOR3DBagRep* right = cubes.right;
  auto* set = dynamic_cast<KORTriangleSet*>(cubes.rightCube->GetFace(0));
  ASSERT_NE(set, nullptr);
  std::vector<std::uint8_t> green;
  for (int v = 0; v < 8; ++v) green.insert(green.end(), {0, 255, 0, 255});
  ASSERT_TRUE(set->SetVertexColours(green));
  const KORVizCamera camera = KORVizCamera::Make3D(*viewer->GetMain3DViewpoint(), kWidth, kHeight, KORMathBox3f());
  double lx, ly, rx, ry;
  ASSERT_TRUE(camera.Project(KORMathPointf(-1.f, -0.25f, 0.f), lx, ly));
  ASSERT_TRUE(camera.Project(KORMathPointf(1.f, -0.25f, 0.f), rx, ry));
  const auto isGreen = [](const std::uint8_t* p) { return p[1] > 80 && p[0] < p[1] / 4 && p[2] < p[1] / 4; };
  KORVizRenderer::Image image;
  for (const char* style : {"Shading", "ShadingWithEdges"}) {
    SCOPED_TRACE(style);
    viewer->SetRenderStyle(style);
    ASSERT_EQ(renderer->Render(viewer.Get(), kWidth, kHeight, image), S_OK);
    EXPECT_TRUE(isGreen(image.At(int(rx), int(ry))));
    EXPECT_TRUE(render_test::IsSurfaceHue(image.At(int(lx), int(ly))));
  }
  viewer->SetRenderStyle("Shading");
  right->SetHighlightMode(1, 0);
  ASSERT_EQ(renderer->Render(viewer.Get(), kWidth, kHeight, image), S_OK);
  EXPECT_TRUE(render_test::IsHighlightHue(image.At(int(rx), int(ry))));
  right->SetHighlightMode(0, 0);
  ASSERT_EQ(renderer->Render(viewer.Get(), kWidth, kHeight, image), S_OK);
  EXPECT_TRUE(isGreen(image.At(int(rx), int(ry))));
}

// Arrays made ahead (Stage) give the picture a Render makes alone, also
// when the scene changed after them: a set added later is made then, and
// one taken away is not drawn.
TEST(KORVizRenderer, StagedArraysDrawWhatTheSceneShowsAtRender) {
  RENDER_TEST_RENDERER(renderer);
  KORPtr<KORVizViewer> viewer = Make3DViewer();
  KOR3DBagRep* left = AddBag(Root(viewer.Get()), -1.f, 0.f, 0.f);
  AddBox(left, -0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
  ASSERT_EQ(PELMWebViewCmd::ApplyView(viewer.Get(), "Iso"), S_OK);
  // What a renderer of its own, which has uploaded nothing yet, draws.
  const auto alone = [&] {
    KORVizRenderer fresh;
    KORVizRenderer::Image image;
    EXPECT_EQ(fresh.Render(viewer.Get(), kWidth, kHeight, image), S_OK) << fresh.GetError();
    return image.rgba;
  };
  KORVizRenderer staging;
  KORVizRenderer::Image image;
  staging.Stage(viewer.Get());
  ASSERT_EQ(staging.Render(viewer.Get(), kWidth, kHeight, image), S_OK) << staging.GetError();
  EXPECT_EQ(image.rgba, alone());
  const std::vector<std::uint8_t> one = image.rgba;

  staging.Stage(viewer.Get());
  KOR3DBagRep* right = AddBag(Root(viewer.Get()), 1.f, 0.f, 0.f);
  AddBox(right, -0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
  ASSERT_EQ(staging.Render(viewer.Get(), kWidth, kHeight, image), S_OK);
  EXPECT_EQ(image.rgba, alone());
  EXPECT_NE(image.rgba, one);

  staging.Stage(viewer.Get());
  ASSERT_EQ(Root(viewer.Get())->RemoveChild(right), S_OK);
  ASSERT_EQ(staging.Render(viewer.Get(), kWidth, kHeight, image), S_OK);
  EXPECT_EQ(image.rgba, one);
}

TEST(KORVizRenderer, PickGivesThePathUnderThePixelAndNothingOverTheBackground) {
  RENDER_TEST_RENDERER(renderer);
  KORPtr<KORVizViewer> viewer = Make3DViewer();
  KOR3DBagRep* left = AddBag(Root(viewer.Get()), -1.f, 0.f, 0.f);
  KOR3DBagRep* right = AddBag(Root(viewer.Get()), 1.f, 0.f, 0.5f);
  KORSurfacicRep* leftCube = AddBox(left, -0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
  // The right part has two faces; its second is the one in front.
  KORSurfacicRep* rightPart = AddBox(right, -0.5f, 0.2f, -0.5f, 0.5f, 0.5f, 0.5f);
  KORPtr<KORTriangleSet> front = render_test::Box(-0.4f, -0.5f, -0.4f, 0.4f, -0.3f, 0.4f);
  rightPart->AddFace(front.Get());
  ASSERT_EQ(PELMWebViewCmd::ApplyView(viewer.Get(), "Front"), S_OK);
  const KORVizCamera camera = KORVizCamera::Make3D(*viewer->GetMain3DViewpoint(), kWidth, kHeight, KORMathBox3f());
  double lx, ly, rx, ry;
  ASSERT_TRUE(camera.Project(KORMathPointf(-1.f, -0.5f, 0.2f), lx, ly));
  ASSERT_TRUE(camera.Project(KORMathPointf(1.f, -0.5f, 0.5f), rx, ry));

  const struct {
    const char* what;
    int x, y;
    std::vector<KORRep*> path;  // empty: nothing
    int subElement;
    KORMathPointf hit;
  } rows[] = {
      {"the left cube", int(lx), int(ly), {left, leftCube}, 0, {-1.f, -0.5f, 0.2f}},
      {"the right part's front face", int(rx), int(ry), {right, rightPart}, 1, {1.f, -0.5f, 0.5f}},
      {"the top left corner", 0, 0, {}, -1, {}},
      {"the bottom right corner", kWidth - 1, kHeight - 1, {}, -1, {}},
      {"outside the picture", kWidth, 10, {}, -1, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    KORPickPath* raw = nullptr;
    ASSERT_EQ(renderer->Pick(viewer.Get(), kWidth, kHeight, row.x, row.y, raw), S_OK) << renderer->GetError();
    auto picked = KORPtr<KORPickPath>::Adopt(raw);
    if (row.path.empty()) {
      EXPECT_FALSE(picked);
      continue;
    }
    ASSERT_TRUE(picked);
    ASSERT_EQ(picked->Size(), static_cast<int>(row.path.size()));
    for (int i = 0; i < picked->Size(); ++i) EXPECT_EQ(picked->GetRep(i + 1), row.path[i]);
    EXPECT_EQ(picked->GetViewpoint(), viewer->GetMain3DViewpoint());
    EXPECT_EQ(picked->GetCurrentSubElement(), row.subElement);
    // The hit lies on the front, within a pixel's width of the point aimed at.
    EXPECT_NEAR(picked->GetGlobalIntersection().x, row.hit.x, 0.02);
    EXPECT_NEAR(picked->GetGlobalIntersection().y, row.hit.y, 0.001);
    EXPECT_NEAR(picked->GetGlobalIntersection().z, row.hit.z, 0.02);
    EXPECT_NEAR(picked->GetGlobalNormal().y, -1.f, 1e-5);
    EXPECT_EQ(picked->GetMatrix().Get(0, 3), row.path[0] == left ? -1.f : 1.f);
  }
}

TEST(KORVizRenderer, OddScenesAndSizesGiveAPictureOrAClearError) {
  RENDER_TEST_RENDERER(renderer);
  KORPtr<KORVizViewer> viewer = Make3DViewer();
  KORVizRenderer::Image image;
  // No geometry: the background.
  ASSERT_EQ(renderer->Render(viewer.Get(), 64, 48, image), S_OK);
  EXPECT_EQ(Measure(image).fraction, 0.0);

  // The camera inside a box sees its walls all around.
  AddBox(Root(viewer.Get()), -5.f, -5.f, -5.f, 5.f, 5.f, 5.f);
  ASSERT_EQ(renderer->Render(viewer.Get(), 64, 48, image), S_OK);
  EXPECT_EQ(Measure(image).fraction, 1.0);

  // A degenerate camera (no sight, up along nothing, zero angle and zoom) still draws.
  KOR3DViewpoint* camera = viewer->GetMain3DViewpoint();
  camera->SetSight(KORMathDirectionf(0, 0, 0));
  camera->SetUp(KORMathDirectionf(0, 0, 0));
  camera->SetAngle(0.f);
  camera->SetZoom(0.f);
  ASSERT_EQ(renderer->Render(viewer.Get(), 64, 48, image), S_OK);
  EXPECT_EQ(Measure(image).fraction, 1.0);

  const struct {
    int width, height;
  } bad[] = {{0, 48}, {64, 0}, {-1, -1}, {KORVizRenderer::kMaxSide + 1, 10}, {10, 1 << 30}};
  for (const auto& size : bad) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    EXPECT_EQ(renderer->Render(viewer.Get(), size.width, size.height, image), E_FAIL);
    EXPECT_NE(renderer->GetError().find("is outside 1x1 to 8192x8192"), std::string::npos) << renderer->GetError();
    EXPECT_TRUE(image.rgba.empty());
  }
  // A picture of one pixel, then the renderer still draws at a normal size.
  ASSERT_EQ(renderer->Render(viewer.Get(), 1, 1, image), S_OK);
  EXPECT_EQ(image.rgba.size(), 4u);
  EXPECT_EQ(renderer->Render(nullptr, 64, 48, image), E_FAIL);
  ASSERT_EQ(renderer->Render(viewer.Get(), 64, 48, image), S_OK);
}

TEST(KORVizRenderer, A2DViewerShowsItsPlaneAroundTheEyeAtZoomPixelsPerUnit) {
  RENDER_TEST_RENDERER(renderer);
  auto viewer = KORPtr<KORVizViewer>::Adopt(new KORViz2DViewer());
  KOR2DViewpoint* plane = viewer->GetMain2DViewpoint();
  ASSERT_NE(plane, nullptr);
  // A 40 x 20 rectangle from (100, 50).
  KORSurfacicRep* sheet = AddBox(plane->GetRootRep(), 100.f, 50.f, 0.f, 140.f, 70.f, 0.f);
  plane->SetEye(KORMathPoint2Df(120.f, 60.f));
  plane->SetZoom(2.f);
  KORVizRenderer::Image image;
  ASSERT_EQ(renderer->Render(viewer.Get(), 200, 100, image), S_OK) << renderer->GetError();
  const Coverage c = Measure(image);
  EXPECT_EQ(c.left, 60);
  EXPECT_EQ(c.right, 139);
  EXPECT_EQ(c.top, 30);
  EXPECT_EQ(c.bottom, 69);
  KORPickPath* raw = nullptr;
  ASSERT_EQ(renderer->Pick(viewer.Get(), 200, 100, 62, 68, raw), S_OK);
  auto picked = KORPtr<KORPickPath>::Adopt(raw);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->GetRep(1), sheet);
  EXPECT_NEAR(picked->GetGlobalIntersection().x, 101.25f, 0.01);
  EXPECT_NEAR(picked->GetGlobalIntersection().y, 50.75f, 0.01);
  ASSERT_EQ(renderer->Pick(viewer.Get(), 200, 100, 10, 10, raw), S_OK);
  EXPECT_EQ(raw, nullptr);
}

}  // namespace
