// The pictures a user keeps, through the built pelmweb tool: framing when
// the script set no camera, smoothed edges, backgrounds, the orthographic
// projection, one picture per step, the view/style/turntable matrix, the
// identifier map against clicks, thumbnails, comparisons and bad input.
// Every picture is read back and checked by what it shows.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "KOR3DViewpoint.h"
#include "KORPngFile.h"
#include "KORPtr.h"
#include "KORVizCamera.h"
#include "PelmwebRunner.h"
#include "RenderTestSupport.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::RunPelmweb;
using pelmweb_test::RunResult;
using pelmweb_test::TempFolder;
using pelmweb_test::WriteTextFile;
using json = nlohmann::json;

// A box from (x0, y0, z0) to (x1, y1, z1) as ASCII STL; the numbers are
// written as given, so that huge ones stay exact.
std::string BoxStl(const std::string c[6]) {
  const int t[12][3] = {{0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}, {0, 1, 5}, {0, 5, 4},
                        {2, 6, 7}, {2, 7, 3}, {0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}};
  std::string text = "solid box\n";
  for (const auto& tri : t) {
    text += " facet normal 0 0 0\n  outer loop\n";
    for (int k : tri) text += "   vertex " + c[k & 1 ? 3 : 0] + " " + c[k & 2 ? 4 : 1] + " " + c[k & 4 ? 5 : 2] + "\n";
    text += "  endloop\n endfacet\n";
  }
  return text + "endsolid box\n";
}

std::string BoxStl(double x0, double y0, double z0, double x1, double y1, double z1) {
  const std::string c[6] = {std::to_string(x0), std::to_string(y0), std::to_string(z0),
                            std::to_string(x1), std::to_string(y1), std::to_string(z1)};
  return BoxStl(c);
}

// A folder with models and a script of `body`.
struct Scene {
  TempFolder folder;
  std::string script;
  explicit Scene(const std::string& body) {
    script = folder / "script.xml";
    WriteTextFile(script, "<Script>" + body + "</Script>");
  }
  void Model(const std::string& name, const std::string& text) const { WriteTextFile(folder / name, text); }
  std::string Path(const std::string& name) const { return folder / name; }
  RunResult Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"run", script, "--container-url", folder.Path() + "/"});
    return RunPelmweb(args);
  }
};

// A unit cube around the origin, loaded by a script of `rest` after it.
struct CubeScene : Scene {
  explicit CubeScene(const std::string& rest = "") : Scene("<Load>./cube.stl</Load>" + rest) {
    Model("cube.stl", BoxStl(-.5, -.5, -.5, .5, .5, .5));
  }
};

KORVizRenderer::Image Read(const std::string& path) {
  KORVizRenderer::Image image;
  std::string error;
  EXPECT_TRUE(KORPngFile::Read(path, image.width, image.height, image.rgba, error)) << error;
  return image;
}

// What differs from the top-left pixel (the background, whatever it is).
render_test::Coverage MeasureAgainstCorner(const KORVizRenderer::Image& image) {
  render_test::Coverage c;
  long long count = 0;
  const std::uint8_t* corner = image.At(0, 0);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      if (std::equal(corner, corner + 4, image.At(x, y))) continue;
      ++count;
      if (c.left < 0 || x < c.left) c.left = x;
      c.right = std::max(c.right, x);
      if (c.top < 0) c.top = y;
      c.bottom = y;
    }
  c.fraction = static_cast<double>(count) / (static_cast<double>(image.width) * image.height);
  return c;
}

std::set<std::uint32_t> Colours(const KORVizRenderer::Image& image) {
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
    colours.insert(image.rgba[i] | (image.rgba[i + 1] << 8) | (image.rgba[i + 2] << 16));
  return colours;
}

TEST(RunPictures, ALoadOnlyScriptIsFramedFromTheIsoViewAndSaysSo) {
  RENDER_TEST_RENDERER(renderer);
  CubeScene scene;
  const std::string out = scene.Path("out.png");
  const RunResult r = scene.Run({"--snapshot", out, "--size", "320x240", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json report = json::parse(r.out);
  EXPECT_EQ(report["pictures"]["samples"], 4);
  EXPECT_EQ(report["pictures"]["files"][0]["framed"], true);
  EXPECT_NE(report["notes"].dump().find("the script set no camera: pictures are taken from the Iso view fitted to "
                                        "the scene (--camera script keeps the script's camera)"),
            std::string::npos)
      << report["notes"];
  // The viewpoint itself is left as the script left it.
  EXPECT_EQ(report["cameraAfter"]["eye"], json::parse("[0.0,0.0,0.0]"));
  // The cube's silhouette fills 0.9 of the frame's height, centred.
  const render_test::Coverage c = render_test::Measure(Read(out));
  EXPECT_NEAR(c.bottom - c.top + 1, 216, 3);
  EXPECT_NEAR(c.centreX(), 160, 3);
  EXPECT_NEAR(c.centreY(), 120, 3);

  // --camera script: the viewpoint's camera, at the origin inside the cube.
  const RunResult own = scene.Run({"--snapshot", out, "--size", "320x240", "--camera", "script", "--json"});
  ASSERT_EQ(own.exitCode, 0) << own.err;
  EXPECT_FALSE(json::parse(own.out)["pictures"]["files"][0].contains("framed"));
}

TEST(RunPictures, EachStandardViewIsFittedToTheScene) {
  RENDER_TEST_RENDERER(renderer);
  // A box longer along x than along y and z, away from the origin.
  Scene scene("<Load>./box.stl</Load>");
  scene.Model("box.stl", BoxStl(10, 20, 30, 14, 22, 31));
  const std::string out = scene.Path("out.png");
  // Orthographic, so that the silhouette is the box's extent seen from the
  // view: width x height in the picture, fitted to 0.9 of the tighter side.
  const struct {
    const char* view;
    double across, up;  // the box's extent across and up the picture
  } rows[] = {{"Front", 4, 1}, {"Back", 4, 1}, {"Left", 2, 1}, {"Right", 2, 1}, {"Top", 4, 2}, {"Bottom", 4, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.view);
    const RunResult r = scene.Run(
        {"--snapshot", out, "--size", "400x300", "--view", row.view, "--projection", "orthographic", "--samples", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const render_test::Coverage c = render_test::Measure(Read(out));
    const double scale = std::min(0.9 * 200 / (row.across / 2), 0.9 * 150 / (row.up / 2));
    EXPECT_NEAR(c.right - c.left + 1, row.across * scale, 2);
    EXPECT_NEAR(c.bottom - c.top + 1, row.up * scale, 2);
    EXPECT_NEAR(c.centreX(), 200, 1.5);
    EXPECT_NEAR(c.centreY(), 150, 1.5);
  }
  // Every view, both projections: the whole box within the frame, centred
  // near the middle and filling it well.
  for (const char* projection : {"perspective", "orthographic"})
    for (const char* view : {"Front", "Back", "Left", "Right", "Top", "Bottom", "Iso"}) {
      SCOPED_TRACE(std::string(view) + " " + projection);
      const RunResult r = scene.Run(
          {"--snapshot", out, "--size", "400x300", "--view", view, "--projection", projection, "--samples", "1"});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const render_test::Coverage c = render_test::Measure(Read(out));
      EXPECT_GT(c.left, 0);
      EXPECT_GT(c.top, 0);
      EXPECT_LT(c.right, 399);
      EXPECT_LT(c.bottom, 299);
      EXPECT_GT(std::max((c.right - c.left + 1) / 400.0, (c.bottom - c.top + 1) / 300.0), 0.8);
      EXPECT_NEAR(c.centreX(), 200, 25);
      EXPECT_NEAR(c.centreY(), 150, 25);
    }
}

TEST(RunPictures, SamplesSmoothTheEdgesAndTheBackgroundCanBeAnyColourOrNone) {
  RENDER_TEST_RENDERER(renderer);
  CubeScene scene;
  const std::string out = scene.Path("out.png");
  // On black, the Iso view shows three flat faces: without samples every
  // pixel is black or one of their three shades; with them, the pixels
  // along the edges take shades in between.
  std::size_t shades[2] = {};
  for (int i = 0; i < 2; ++i) {
    const RunResult r =
        scene.Run({"--snapshot", out, "--size", "320x240", "--background", "#000000", "--samples", i ? "4" : "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const KORVizRenderer::Image image = Read(out);
    EXPECT_EQ(image.At(0, 0)[0] + image.At(0, 0)[1] + image.At(0, 0)[2], 0);
    shades[i] = Colours(image).size();
  }
  EXPECT_EQ(shades[0], 4u);
  EXPECT_GT(shades[1], 12u);

  // Transparent: alpha 0 around, 255 on the cube, in between along its
  // edges, and the colours there are the cube's (not darkened by the
  // transparent black they were blended with).
  const RunResult r = scene.Run({"--snapshot", out, "--size", "320x240", "--background", "transparent"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const KORVizRenderer::Image image = Read(out);
  EXPECT_EQ(image.At(0, 0)[3], 0);
  EXPECT_EQ(image.At(160, 120)[3], 255);
  int partial = 0;
  for (std::size_t i = 3; i < image.rgba.size(); i += 4)
    if (image.rgba[i] > 40 && image.rgba[i] < 215) {
      ++partial;
      EXPECT_GT(image.rgba[i - 1], 60) << "a blended edge pixel came out dark";
    }
  EXPECT_GT(partial, 50);

  // A named colour.
  ASSERT_EQ(scene.Run({"--snapshot", out, "--size", "32x24", "--background", "white"}).exitCode, 0);
  EXPECT_EQ(Read(out).At(0, 0)[0], 255);
}

TEST(RunPictures, TheOrthographicProjectionKeepsParallelEdgesParallelAndPicksAgree) {
  RENDER_TEST_RENDERER(renderer);
  // A long bar along x, seen from the Iso view: its far end is smaller in
  // perspective, the same in the orthographic projection.
  Scene scene("<Load>./bar.stl</Load>");
  scene.Model("bar.stl", BoxStl(-4, -.25, -.25, 4, .25, .25));
  const std::string out = scene.Path("out.png");
  double ratios[2] = {};
  int i = 0;
  for (const char* projection : {"perspective", "orthographic"}) {
    SCOPED_TRACE(projection);
    const RunResult r =
        scene.Run({"--snapshot", out, "--size", "400x300", "--projection", projection, "--samples", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const KORVizRenderer::Image image = Read(out);
    const render_test::Coverage c = render_test::Measure(image);
    // The bar's thickness (rows it covers) at a quarter and three quarters
    // along the picture.
    const auto thickness = [&](int x) {
      int rows = 0;
      for (int y = 0; y < image.height; ++y) rows += !render_test::IsBackground(image.At(x, y));
      return rows;
    };
    const int width = c.right - c.left;
    ratios[i++] = static_cast<double>(thickness(c.left + width / 4)) / thickness(c.left + 3 * width / 4);
  }
  EXPECT_GT(std::fabs(ratios[0] - 1.0), 0.15) << ratios[0];
  EXPECT_NEAR(ratios[1], 1.0, 0.05);

  // A click picks on the orthographic picture.
  const RunResult r = scene.Run({"--snapshot", out, "--size", "400x300", "--projection", "orthographic", "--samples",
                                 "1", "--json", "--click", "200,150"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["selection"]["selected"], json::parse(R"(["Root,!box"])"));  // its solid name
}

TEST(RunPictures, AFiveViewTourGivesOnePictureForEachCamera) {
  RENDER_TEST_RENDERER(renderer);
  // Five cameras 4 units before the cube looking at points beside it: the
  // cube appears where each camera's projection puts its centre.
  const double offsets[5][2] = {{0, 0}, {0.6, 0}, {-0.6, 0}, {0, 0.4}, {0.3, -0.3}};
  std::string tour;
  for (const auto& o : offsets)
    tour += "<VIEWPOINT type=\"3D\"><Eye x=\"" + std::to_string(o[0]) + "\" y=\"-4\" z=\"" + std::to_string(o[1]) +
            "\"/><Sight x=\"0\" y=\"1\" z=\"0\"/><Up x=\"0\" y=\"0\" z=\"1\"/><Angle value=\"30\"/></VIEWPOINT>";
  CubeScene scene(tour);
  const std::string folder = scene.Path("tour");
  const RunResult r = scene.Run({"--snapshots", folder, "--size", "320x240", "--samples", "1", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json files = json::parse(r.out)["pictures"]["files"];
  ASSERT_EQ(files.size(), 6u) << files.dump();
  EXPECT_EQ(files[0]["element"], "Load ./cube.stl");
  // Only the first picture, before any camera, is framed; the note says so
  // and does not claim that the script set no camera.
  EXPECT_EQ(files[0].value("framed", false), true);
  const std::string notes = json::parse(r.out)["notes"].dump();
  EXPECT_EQ(notes.find("the script set no camera"), std::string::npos) << notes;
  EXPECT_NE(notes.find("until the script set a camera, pictures were taken from the Iso view"), std::string::npos)
      << notes;
  for (int step = 0; step < 5; ++step) {
    SCOPED_TRACE(step);
    const json& file = files[step + 1];
    EXPECT_EQ(file["element"], "VIEWPOINT 3D");
    EXPECT_EQ(file["step"], step + 2);
    char name[32];
    std::snprintf(name, sizeof name, "/step-%04d.png", step + 2);
    EXPECT_EQ(file["file"], folder + name);
    auto viewpoint = KORPtr<KOR3DViewpoint>::Adopt(new KOR3DViewpoint());
    viewpoint->SetEye(KORMathPointf(float(offsets[step][0]), -4.f, float(offsets[step][1])));
    viewpoint->SetSight(KORMathDirectionf(0, 1, 0));
    viewpoint->SetUp(KORMathDirectionf(0, 0, 1));
    KORMathBox3f box;
    box.Extend(-.5f, -.5f, -.5f);
    box.Extend(.5f, .5f, .5f);
    double x = 0, y = 0;
    // The centre of the front face (y = -0.5), the middle of the silhouette.
    ASSERT_TRUE(KORVizCamera::Make3D(*viewpoint, 320, 240, box).Project(KORMathPointf(0, -.5f, 0), x, y));
    const render_test::Coverage c = render_test::Measure(Read(file["file"]));
    EXPECT_NEAR(c.centreX(), x, 1.5);
    EXPECT_NEAR(c.centreY(), y, 1.5);
  }
}

TEST(RunPictures, TheMatrixOfViewsStylesAndTurnsIsNamedByTheTemplate) {
  RENDER_TEST_RENDERER(renderer);
  Scene scene("<Load>./box.stl</Load>");
  scene.Model("box.stl", BoxStl(-2, -.5, -.5, 2, .5, .5));
  const std::string folder = scene.Path("matrix");
  const RunResult r = scene.Run({"--snapshots", folder, "--views", "Front,Top", "--styles", "Shading,Wireframe",
                                 "--turntable", "4", "--size", "160x120", "--samples", "1", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json files = json::parse(r.out)["pictures"]["files"];
  ASSERT_EQ(files.size(), 16u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names.front(), "Front-Shading-0.png");
  EXPECT_EQ(names.back(), "Top-Wireframe-3.png");
  EXPECT_EQ(files[1]["turn"], 90.0);
  // Wireframe shows edges and no faces; Shading faces.
  int edges = 0, faces = 0;
  const KORVizRenderer::Image wire = Read(folder + "/Front-Wireframe-0.png");
  for (std::size_t i = 0; i < wire.rgba.size(); i += 4) {
    edges += render_test::Is(&wire.rgba[i], KORVizRenderer::kEdge);
    faces += render_test::IsSurfaceHue(&wire.rgba[i]) && !render_test::Is(&wire.rgba[i], KORVizRenderer::kEdge);
  }
  EXPECT_GT(edges, 100);
  EXPECT_EQ(faces, 0);
  // A quarter turn of the long box seen from the front shows its end: much
  // narrower than its side, and the same width it has from the Left view.
  const render_test::Coverage side = render_test::Measure(Read(folder + "/Front-Shading-0.png"));
  const render_test::Coverage end = render_test::Measure(Read(folder + "/Front-Shading-1.png"));
  EXPECT_LT(end.right - end.left, (side.right - side.left) / 2);
  // The turntable keeps its distance: the half turn looks like the start.
  const render_test::Coverage half = render_test::Measure(Read(folder + "/Front-Shading-2.png"));
  EXPECT_NEAR(half.right - half.left, side.right - side.left, 2);
}

TEST(RunPictures, TheIdentifierPictureAndItsLegendAgreeWithClicks) {
  RENDER_TEST_RENDERER(renderer);
  Scene scene("<Load>./left.stl</Load><Load>./right.stl</Load>");
  scene.Model("left.stl", BoxStl(-3, -.5, -.5, -1, .5, .5));
  scene.Model("right.stl", BoxStl(1, -.5, -.5, 3, .5, .5));
  const std::string map = scene.Path("map.png");
  const RunResult r = scene.Run({"--id-map", map, "--size", "320x240", "--view", "Front", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto legendText = pelmweb_test::ReadTextFile(scene.Path("map.json"));
  ASSERT_TRUE(legendText.has_value());
  const json legend = json::parse(*legendText);
  ASSERT_EQ(legend["parts"].size(), 2u) << *legendText;
  const KORVizRenderer::Image image = Read(map);
  EXPECT_EQ(image.At(0, 0)[3], 0);  // the background: black, no alpha
  // Each part's colour, looked up at a pixel, names what a click there selects.
  for (const int x : {80, 240}) {
    SCOPED_TRACE(x);
    const std::uint8_t* p = image.At(x, 120);
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", p[0], p[1], p[2]);
    ASSERT_TRUE(legend["parts"].contains(colour)) << colour;
    const RunResult click = scene.Run({"--snapshot", scene.Path("x.png"), "--size", "320x240", "--view", "Front",
                                       "--json", "--click", std::to_string(x) + ",120"});
    ASSERT_EQ(click.exitCode, 0) << click.err;
    EXPECT_EQ(json::parse(click.out)["selection"]["selected"], json::array({legend["parts"][colour]}));
  }
}

TEST(RunPictures, ThumbnailsOfEachFormatAreSquareFramedAndTransparent) {
  RENDER_TEST_RENDERER(renderer);
  TempFolder folder;
  const std::string models = std::string(PELMWEB_TEST_SOURCE_DIR) + "/examples/models/";
  WriteTextFile(folder / "cube.stl", BoxStl(-.5, -.5, -.5, .5, .5, .5));
  WriteTextFile(folder / "cube.ply",
                "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
                "element face 2\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n1 0 1\n0 0 1\n"
                "3 0 1 2\n3 0 2 3\n");
  for (const std::string& model :
       {folder / "cube.stl", folder / "cube.ply", models + "house.obj", models + "stepped-block.glb",
        models + "bracket.vzm", models + "car.gltf", models + "bracket.step"}) {
    SCOPED_TRACE(model);
    const std::string out = folder / "thumb.png";
    std::filesystem::remove(out);
    const RunResult r = RunPelmweb({"thumbnail", model, out});
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_EQ(r.out, "");
    const KORVizRenderer::Image image = Read(out);
    EXPECT_EQ(image.width, 256);
    EXPECT_EQ(image.height, 256);
    EXPECT_EQ(image.At(0, 0)[3], 0);
    const render_test::Coverage c = MeasureAgainstCorner(image);
    EXPECT_GT(c.left, 5);
    EXPECT_LT(c.right, 250);
    EXPECT_GT(std::max(c.right - c.left, c.bottom - c.top), 180);
  }
  // --size, and the standard output.
  const RunResult small = RunPelmweb({"thumbnail", folder / "cube.stl", "-", "--size", "64"});
  ASSERT_EQ(small.exitCode, 0) << small.err;
  WriteTextFile(folder / "out.png", small.out);
  EXPECT_EQ(Read(folder / "out.png").width, 64);
  // A model that cannot be loaded leaves nothing at the target.
  WriteTextFile(folder / "broken.stl", "solid nothing\nfacet\n");
  const RunResult broken = RunPelmweb({"thumbnail", folder / "broken.stl", folder / "broken.png"});
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(folder / "broken.png"));
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST(RunPictures, CompareMeasuresTheShareOfDifferingPixels) {
  TempFolder folder;
  const int w = 20, h = 10;
  std::vector<std::uint8_t> a(w * h * 4, 200), b = a, c = a;
  for (int i = 0; i < 3; ++i) b[(i * w + 3) * 4] = 0;          // 3 pixels of 200 differ
  for (std::size_t i = 0; i < c.size(); i += 4) c[i + 1] = 0;  // every pixel differs
  a[5 * 4] = 205;                                              // within the threshold
  std::string error;
  for (const auto& [name, pixels] : {std::pair{"a.png", &a}, std::pair{"b.png", &b}, std::pair{"c.png", &c}})
    ASSERT_TRUE(KORPngFile::Write(folder / name, w, h, pixels->data(), pixels->size(), error)) << error;
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* line;
  } rows[] = {
      {{"a.png", "a.png"}, 0, "0 of 200 pixels differ by more than 8 (a share of 0.000000; tolerance 0): same"},
      {{"a.png", "b.png"}, 1, "3 of 200 pixels differ by more than 8 (a share of 0.015000; tolerance 0): different"},
      {{"a.png", "b.png", "--tolerance", "0.02"}, 0, "(a share of 0.015000; tolerance 0.02): same"},
      {{"a.png", "c.png", "--tolerance", "0.5"}, 1, "200 of 200 pixels differ"},
      {{"a.png", "b.png", "--threshold", "255"}, 0, ": same"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    std::vector<std::string> args = {"compare"};
    for (const std::string& arg : row.args) args.push_back(arg.find(".png") != std::string::npos ? folder / arg : arg);
    const RunResult r = RunPelmweb(args);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
    EXPECT_NE(r.out.find(row.line), std::string::npos) << r.out;
  }
  // The difference picture: red where they differ.
  ASSERT_EQ(RunPelmweb({"compare", folder / "a.png", folder / "b.png", "--diff", folder / "d.png"}).exitCode, 1);
  const KORVizRenderer::Image diff = Read(folder / "d.png");
  EXPECT_TRUE(render_test::Is(diff.At(3, 0), {255, 0, 0}));
  EXPECT_FALSE(render_test::Is(diff.At(4, 0), {255, 0, 0}));
  // Other sizes differ; a picture that cannot be read is a usage error.
  std::vector<std::uint8_t> other(4 * 4 * 4, 200);
  ASSERT_TRUE(KORPngFile::Write(folder / "small.png", 4, 4, other.data(), other.size(), error));
  EXPECT_EQ(RunPelmweb({"compare", folder / "a.png", folder / "small.png"}).exitCode, 1);
  const RunResult missing = RunPelmweb({"compare", folder / "a.png", folder / "none.png"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("cannot read the picture " + (folder / "none.png")), std::string::npos) << missing.err;
}

TEST(RunPictures, BadPicturesOptionsAndTargetsAreRefusedAndLeaveNothing) {
  CubeScene scene;
  const std::string out = scene.Path("out.png");
  const std::string folder = scene.Path("pictures");
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  } rows[] = {
      {{"--snapshot", scene.Path("x.jpg")},
       1,
       "cannot write the picture " + scene.Path("x.jpg") +
           ": pictures are written as PNG, and the name ends in \".jpg\" (give a name ending in .png)"},
      {{"--snapshot", scene.Path("sub") + "/"}, 1, "that names a folder, not a file"},
      {{"--snapshot", "/dev/null"},
       1,
       "cannot write the picture /dev/null: it exists and is not a regular file (a character device); pictures "
       "replace regular files only"},
      {{"--snapshots", folder, "--views", "Front,Diagonal"}, 2, "--views: Diagonal is no standard view"},
      {{"--snapshots", folder, "--styles", "Toon"}, 2, "--styles: Toon is no render style"},
      {{"--snapshots", folder, "--turntable", "0"}, 2, "--turntable"},
      {{"--snapshots", folder, "--turntable", "100000"}, 2, "--turntable"},
      {{"--snapshots", folder, "--turntable", "3", "--name", "{view}.png"},
       2,
       "--name {view}.png has no {step} field, and --turntable 3 makes 3 pictures of each view and style"},
      {{"--snapshots", folder, "--views", "Front,Top", "--name", "a-{step}.png"}, 2, "has no {view} field"},
      {{"--snapshots", folder, "--turntable", "2", "--name", "../{step}.png"}, 2, "no \"/\" or \"..\""},
      {{"--snapshots", folder, "--turntable", "2", "--name", "{step}.jpg"}, 2, "must end in .png"},
      {{"--views", "Front"}, 2, "give --snapshots DIR"},
      {{"--snapshot", out, "--samples", "0"}, 2, "--samples"},
      {{"--snapshot", out, "--background", "mauve"}, 2, "the background mauve is not #RRGGBB"},
      {{"--snapshot", out, "--view", "Diagonal"}, 2, "--view"},
      {{"--snapshots", "/proc/pictures"}, 1, "cannot make the pictures folder /proc/pictures"},
      {{"--id-map", "-"}, 2, "--id-map writes a legend beside the picture"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    const RunResult r = scene.Run(row.args);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(folder));
  }
  // An output that exists and is not a regular file is left as it is.
  struct stat before;
  ASSERT_EQ(::stat("/dev/null", &before), 0);
  const std::string device = scene.Path("device.png");
  ASSERT_EQ(::symlink("/dev/null", device.c_str()), 0);
  const RunResult r = scene.Run({"--snapshot", device});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("it exists and is not a regular file (a symbolic link)"), std::string::npos) << r.err;
  ::mkfifo(scene.Path("pipe.png").c_str(), 0600);
  const RunResult fifo = scene.Run({"--snapshot", scene.Path("pipe.png")});
  EXPECT_EQ(fifo.exitCode, 1);
  EXPECT_NE(fifo.err.find("it exists and is not a regular file (a pipe)"), std::string::npos) << fifo.err;
  // A folder that takes no new files is named as such, by the command that
  // was run (the thumbnail runs the run's flow).
  const RunResult proc = RunPelmweb({"thumbnail", scene.Path("cube.stl"), "/proc/thumbnail.png"});
  EXPECT_EQ(proc.exitCode, 1);
  EXPECT_EQ(proc.err.rfind("pelmweb thumbnail: cannot write the picture /proc/thumbnail.png: ", 0), 0u) << proc.err;
  EXPECT_EQ(proc.err.find("is not a folder"), std::string::npos) << proc.err;
}

TEST(RunPictures, StaleTemporariesOfAGoneWriterAreRemovedAndALiveOnesKept) {
  RENDER_TEST_RENDERER(renderer);
  CubeScene scene;
  const std::string out = scene.Path("pic.png");
  // A process that has ended: its number is free.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  int status = 0;
  ::waitpid(gone, &status, 0);
  const std::string stale = out + ".tmp." + std::to_string(gone) + ".AbC123";
  const std::string live = out + ".tmp." + std::to_string(::getpid()) + ".XyZ789";
  WriteTextFile(stale, "half a picture");
  WriteTextFile(live, "being written");
  const RunResult r = scene.Run({"--snapshot", out, "--size", "32x24"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_EQ(Read(out).width, 32);
}

TEST(RunPictures, HugeEmptyAndUnseenScenesGiveFinitePicturesAndNotes) {
  RENDER_TEST_RENDERER(renderer);
  // Coordinates near the float range's ends.
  Scene huge("<Load>./huge.stl</Load>");
  const std::string c[6] = {"-3e38", "-3e38", "-3e38", "3e38", "3e38", "3e38"};
  huge.Model("huge.stl", BoxStl(c));
  const std::string out = huge.Path("out.png");
  for (const char* projection : {"perspective", "orthographic"}) {
    SCOPED_TRACE(projection);
    const RunResult r = huge.Run({"--snapshot", out, "--size", "160x120", "--projection", projection, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["notes"].dump().find("nothing of the scene"), std::string::npos) << r.out;
    const render_test::Coverage coverage = render_test::Measure(Read(out));
    EXPECT_GT(coverage.fraction, 0.3);
    EXPECT_NEAR(coverage.centreX(), 80, 3);
  }
  // No geometry at all.
  Scene empty("<VIEWPOINT type=\"3D\"><Zoom value=\"2\"/></VIEWPOINT>");
  RunResult r = empty.Run({"--snapshot", empty.Path("out.png"), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("the scene is empty: the pictures show the background only"), std::string::npos) << r.out;
  // A camera that looks away, and cameras that cannot show anything.
  const struct {
    const char* viewpoint;
    const char* note;
  } rows[] = {
      {"<Eye x=\"0\" y=\"0\" z=\"10\"/><Sight x=\"0\" y=\"0\" z=\"1\"/>", "nothing of the scene is in view in "},
      {"<Eye x=\"0\" y=\"-5\" z=\"0\"/><Sight x=\"0\" y=\"0\" z=\"0\"/>",
       "the camera cannot show anything: its sight has no direction"},
      {"<Eye x=\"0\" y=\"-5\" z=\"0\"/><Sight x=\"0\" y=\"1\" z=\"0\"/><Up x=\"0\" y=\"2\" z=\"0\"/>",
       "the camera cannot show anything: its up is parallel to its sight"},
      {"<Sight x=\"0\" y=\"1\" z=\"0\"/><Up x=\"0\" y=\"0\" z=\"1\"/><Focus value=\"0\"/>",
       "the camera cannot show anything: its focus is 0"},
      {"<Sight x=\"0\" y=\"1\" z=\"0\"/><Up x=\"0\" y=\"0\" z=\"1\"/><Angle value=\"180\"/>",
       "the camera cannot show anything: its angle is not between 0 and 180 degrees"},
      {"<Sight x=\"0\" y=\"1\" z=\"0\"/><Up x=\"0\" y=\"0\" z=\"1\"/><Zoom value=\"-3\"/>",
       "the camera cannot show anything: its zoom is not above 0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    CubeScene scene(std::string("<VIEWPOINT type=\"3D\">") + row.viewpoint + "</VIEWPOINT>");
    r = scene.Run({"--snapshot", scene.Path("out.png"), "--size", "80x60", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(row.note), std::string::npos) << r.out;
  }
  // The plane's camera too.
  CubeScene plane("<VIEWPOINT type=\"2D\"><Zoom value=\"0\"/></VIEWPOINT>");
  r = plane.Run({"--viewer", "2d", "--snapshot", plane.Path("out.png"), "--size", "80x60", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("the camera cannot show anything: its zoom is not above 0"), std::string::npos) << r.out;
}

TEST(RunPictures, TheFinalPictureGoesToTheStandardOutputAndTheReportToTheStandardError) {
  RENDER_TEST_RENDERER(renderer);
  CubeScene scene;
  const RunResult r = scene.Run({"--snapshot", "-", "--size", "64x48"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_GT(r.out.size(), 8u);
  EXPECT_EQ(r.out.substr(1, 3), "PNG");
  EXPECT_NE(r.err.find("picture -"), std::string::npos) << r.err;
  WriteTextFile(scene.Path("out.png"), r.out);
  EXPECT_GT(render_test::Measure(Read(scene.Path("out.png"))).fraction, 0.2);
}

}  // namespace
