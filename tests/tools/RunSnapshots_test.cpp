// The pictures of the built pelmweb tool's "run" subcommand: --snapshot,
// --snapshots and --size, on a unit cube, read back and checked by what
// they show.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "KORPngFile.h"
#include "PelmwebRunner.h"
#include "RenderTestSupport.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::RunPelmweb;
using pelmweb_test::RunResult;
using pelmweb_test::ScopedEnv;
using pelmweb_test::TempFolder;
using pelmweb_test::WriteTextFile;

// A unit cube around the origin, as ASCII STL.
std::string CubeStl() {
  // A corner's index spells its position in bits: bit 0 set means x is +.5, bit 1 the same for y,
  // bit 2 for z. Corner 5 (binary 101) is thus (.5, -.5, .5).
  const float c[8][3] = {{-.5f, -.5f, -.5f}, {.5f, -.5f, -.5f}, {-.5f, .5f, -.5f}, {.5f, .5f, -.5f},
                         {-.5f, -.5f, .5f},  {.5f, -.5f, .5f},  {-.5f, .5f, .5f},  {.5f, .5f, .5f}};
  // Two triangles for each side, in the order -x, +x, -y, +y, -z, +z. The corners run
  // counter-clockwise seen from outside: 0, 4, 6 goes up z and then along y, which gives a normal
  // towards -x. Keep that order when editing.
  const int t[12][3] = {{0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}, {0, 1, 5}, {0, 5, 4},
                        {2, 6, 7}, {2, 7, 3}, {0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}};
  std::string text = "solid cube\n";
  for (const auto& tri : t) {
    // A zero normal leaves the direction to be worked out from the order of the corners.
    text += " facet normal 0 0 0\n  outer loop\n";
    for (int k : tri)
      text +=
          "   vertex " + std::to_string(c[k][0]) + " " + std::to_string(c[k][1]) + " " + std::to_string(c[k][2]) + "\n";
    text += "  endloop\n endfacet\n";
  }
  return text + "endsolid cube\n";
}

// A folder with cube.stl and a script that loads it and applies `body`.
struct CubeScene {
  TempFolder folder;
  std::string script;
  // `body` follows the Load element, so it acts on a cube that has been loaded. It may be empty,
  // as in the test of bad sizes.
  explicit CubeScene(const std::string& body) {
    WriteTextFile(folder / "cube.stl", CubeStl());
    script = folder / "script.xml";
    WriteTextFile(script, "<Script><Load>./cube.stl</Load>" + body + "</Script>");
  }
  RunResult Run(std::vector<std::string> args) const {
    // No --size here, unlike the container URL: each test gives the size it needs or leaves it to
    // the tool.
    args.insert(args.begin(), {"run", script, "--container-url", folder.Path() + "/"});
    return RunPelmweb(args);
  }
};

KORVizRenderer::Image ReadPicture(const std::string& path) {
  KORVizRenderer::Image image;
  std::string error;
  EXPECT_TRUE(KORPngFile::Read(path, image.width, image.height, image.rgba, error)) << error;
  return image;
}

std::vector<std::string> FolderNames(const std::string& path) {
  std::vector<std::string> names;
  // The names alone, without the folder. A directory is listed in no particular order, so they are
  // sorted before they can be compared with a fixed list.
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RunSnapshots, WritesTheFinalPictureAndOnePerStepAndListsThem) {
  RENDER_TEST_RENDERER(renderer);
  CubeScene scene("<PredefinedViews>Front</PredefinedViews>");
  const std::string out = scene.folder / "out.png";
  const std::string sequence = scene.folder / "tour";
  // The script has two elements, Load and PredefinedViews. That makes two step pictures and the
  // final one, three files in all.
  const RunResult r =
      scene.Run({"--snapshot", out, "--snapshots", sequence, "--size", "320x240", "--samples", "1", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  const nlohmann::json report = nlohmann::json::parse(r.out);
  const nlohmann::json& pictures = report["pictures"];
  EXPECT_EQ(pictures["size"], "320x240");
  // ASSERT, since the lines below index the three entries.
  ASSERT_EQ(pictures["files"].size(), 3u) << pictures.dump();
  EXPECT_EQ(pictures["files"][0]["file"], sequence + "/step-0001.png");
  EXPECT_EQ(pictures["files"][0]["step"], 1);
  EXPECT_EQ(pictures["files"][0]["element"], "Load ./cube.stl");
  // The load's picture is marked as framed, as no element has set a view yet. The step of the
  // Front view has no such key at all, not even false.
  EXPECT_EQ(pictures["files"][0]["framed"], true);
  EXPECT_EQ(pictures["files"][1]["file"], sequence + "/step-0002.png");
  EXPECT_EQ(pictures["files"][1]["element"], "PredefinedViews Front");
  EXPECT_FALSE(pictures["files"][1].contains("framed"));
  EXPECT_EQ(pictures["files"][2]["file"], out);
  EXPECT_EQ(pictures["files"][2]["final"], true);
  EXPECT_GT(pictures["contextSeconds"].get<double>(), 0.0);
  EXPECT_TRUE(report["ok"].get<bool>());

  // Nothing but the pictures is left beside them.
  EXPECT_EQ(FolderNames(scene.folder.Path()), (std::vector<std::string>{"cube.stl", "out.png", "script.xml", "tour"}));
  EXPECT_EQ(FolderNames(sequence), (std::vector<std::string>{"step-0001.png", "step-0002.png"}));

  // The cube seen from the front: a square of 0.3225 of the frame's area
  // (its side 1.311 of the frame's 2 units of height), in the middle.
  for (const std::string& path : {out, sequence + "/step-0002.png"}) {
    // The final picture and that of the last step must show the same. The side is 1.311 / 2 x 240
    // = 157 pixels, and its square over 320 x 240 gives about 0.322.
    SCOPED_TRACE(path);
    const KORVizRenderer::Image image = ReadPicture(path);
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 240);
    const render_test::Coverage c = render_test::Measure(image);
    EXPECT_NEAR(c.fraction, 0.3225, 0.01);
    EXPECT_NEAR(c.centreX(), 160, 1.0);
    EXPECT_NEAR(c.centreY(), 120, 1.0);
  }

  // The text report names the files.
  const RunResult text = scene.Run({"--snapshot", out});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("\npicture " + out + "\n"), std::string::npos) << text.out;
}

TEST(RunSnapshots, AViewpointMovedToTheRightMovesTheCubeToTheLeft) {
  RENDER_TEST_RENDERER(renderer);
  // The Front view puts the eye 3.346 before the cube's centre; the same
  // camera 0.2 to the right moves the front face (2.846 away) by
  // 0.2 / (2.846 x tan 15) x 120 = 31.5 pixels to the left.
  const auto viewpoint = [](const char* x) {
    // Only the eye's x changes; the camera keeps looking along +y with z up. The distance is that
    // of a sphere around the cube which just fits the 30 degree angle: half the diagonal, 0.8660,
    // over sin 15 (0.2588) is 3.346.
    return std::string("<VIEWPOINT type=\"3D\"><Eye x=\"") + x +
           "\" y=\"-3.34607\" z=\"0\"/><Sight x=\"0\" y=\"1\" z=\"0\"/><Up x=\"0\" y=\"0\" z=\"1\"/>"
           "<Angle value=\"30\"/></VIEWPOINT>";
  };
  double centres[2] = {};
  int row = 0;
  for (const char* x : {"0", "0.2"}) {
    SCOPED_TRACE(x);
    CubeScene scene(viewpoint(x));
    const std::string out = scene.folder / "out.png";
    const RunResult r = scene.Run({"--snapshot", out, "--size", "320x240", "--samples", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const render_test::Coverage c = render_test::Measure(ReadPicture(out));
    // The camera slides parallel to the front face, so the face keeps its size. At x 0.2 the eye
    // is still within the cube's width of -0.5 to 0.5, so no side face comes into view to enlarge
    // the area.
    EXPECT_NEAR(c.fraction, 0.3225, 0.01);
    centres[row++] = c.centreX();
  }
  EXPECT_NEAR(centres[0], 160, 1.0);
  // Compared with the measured first centre and not with 160, so a small offset common to both
  // pictures cancels out.
  EXPECT_NEAR(centres[1] - centres[0], -31.5, 1.5);
}

TEST(RunSnapshots, AClickOnThePictureSelectsWhatIsUnderThePixelAndTheNextPictureShowsIt) {
  RENDER_TEST_RENDERER(renderer);
  CubeScene scene("<PredefinedViews>Front</PredefinedViews>");
  const std::string out = scene.folder / "out.png";
  // The second row shows that a click on the background clears what the first click selected.
  // 319,0 is the last column of the first row, still inside a picture 320 pixels wide.
  const struct {
    const char* what;
    std::vector<std::string> clicks;
    std::vector<std::string> selected;
    bool highlighted;
  } rows[] = {
      {"on the cube", {"160,120"}, {"Root,!cube"}, true},
      {"on the cube, then on the corner", {"160,120", "2,2"}, {}, false},
      {"on the corner", {"319,0"}, {}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> args = {"--snapshot", out, "--size", "320x240", "--json"};
    // The option is repeated for each click, and the clicks are carried out in this order.
    for (const std::string& click : row.clicks) args.insert(args.end(), {"--click", click});
    const RunResult r = scene.Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json report = nlohmann::json::parse(r.out);
    EXPECT_EQ(report["selection"]["selected"], nlohmann::json(row.selected)) << report["selection"].dump();
    // Only the first action is looked at. The cube's 12 triangles count as one face, face 0.
    EXPECT_EQ(report["selection"]["actions"][0]["target"],
              row.clicks[0] == "160,120" ? "Root,!cube (face 0 of cube)" : "background");
    const KORVizRenderer::Image image = ReadPicture(out);
    ASSERT_EQ(image.width, 320);
    // The picture is taken after the clicks: the middle pixel has either the highlight or the
    // plain surface colour, never both.
    EXPECT_EQ(render_test::IsHighlightHue(image.At(160, 120)), row.highlighted);
    EXPECT_EQ(render_test::IsSurfaceHue(image.At(160, 120)), !row.highlighted);
  }
}

TEST(RunSnapshots, BadSizesAndPlacesGiveAClearErrorAndNoFile) {
  CubeScene scene("");
  const std::string out = scene.folder / "out.png";
  // 0x0 and 8193x10 are well formed but just outside the limits, so the message gives the range. A
  // number too long to hold, a word and a minus sign do not count as WxH at all.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } rows[] = {
      {{"--snapshot", out, "--size", "0x0"}, 2, "the picture size 0x0 is outside 1x1 to 8192x8192"},
      {{"--snapshot", out, "--size", "8193x10"}, 2, "the picture size 8193x10 is outside 1x1 to 8192x8192"},
      {{"--snapshot", out, "--size", "99999999999999999x1"}, 2, "is not WxH"},
      {{"--snapshot", out, "--size", "wide"}, 2, "the picture size wide is not WxH"},
      {{"--snapshot", out, "--size", "-3x4"}, 2, "is not WxH"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    const RunResult r = scene.Run(row.args);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.err;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    // Checked after each row, as all of them share the folder and the name out.png.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(RunSnapshots, WithoutAPlaceOrAnEglDisplayTheScriptStillRunsAndTheRunFails) {
  CubeScene scene("<PredefinedViews>Front</PredefinedViews>");
  {
    // A folder that is not there.
    RENDER_TEST_RENDERER(renderer);
    const std::string out = scene.folder / "missing/out.png";
    const RunResult r = scene.Run({"--snapshot", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot write the picture " + out + ": its folder " + scene.folder.Path() +
                         "/missing does not exist"),
              std::string::npos)
        << r.err;
    // The script ran to its end although the picture could not be written, and the tool did not
    // create the missing folder either.
    EXPECT_NE(r.out.find("redraws 1"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(scene.folder / "missing"));
  }
  // No EGL vendor library at all: no display can be had.
  ScopedEnv noVendor("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json");
  const std::string out = scene.folder / "out.png";
  const RunResult r = scene.Run({"--snapshot", out, "--json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("pelmweb run: cannot draw pictures: no EGL display"), std::string::npos) << r.err;
  // With exceptions off, text that is not JSON gives a discarded value, and the assertion can then
  // print what the tool wrote.
  const nlohmann::json report = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << r.out;
  EXPECT_EQ(report["redraws"], 1);
  EXPECT_EQ(report["pictures"]["files"].size(), 0u);
  EXPECT_FALSE(report["ok"].get<bool>());
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
