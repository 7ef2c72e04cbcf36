// pelmweb run on the products it loads: the product tree (--tree and the
// report's "product"), --select by name path and --click on the picture,
// in text and JSON, on a glTF assembly made here; and what a run without
// models, or with a hostile assembly, does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "KORPngFile.h"
#include "PELMWebGltfFixture.h"
#include "PelmwebRunner.h"
#include "RenderTestSupport.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::GltfFixture;
using pelmweb_test::RunPelmweb;
using pelmweb_test::RunResult;
using pelmweb_test::TempFolder;
using pelmweb_test::WriteTextFile;
using json = nlohmann::json;

// The folder that holds examples/. The run without models passes it along because its script path
// is relative to it.
const std::string kSource = PELMWEB_TEST_SOURCE_DIR;

// Car -> FrontAxle -> Wheel.1 (x 0) and an unnamed node3 (x 2), both
// instances of the red part Wheel; Car -> Body (x 0 to 3, y 1.5 to 2.5), an
// instance of the green part Shell. Seen from the top.
GltfFixture CarModel() {
  // Nodes, meshes and materials refer to each other by position. Car's children 1 and 4 are
  // FrontAxle and Body, and FrontAxle's 2 and 3 are the two wheels. A node inserted in the middle
  // would shift these numbers, the name node3 that the tests expect, and the nodes[1] that
  // BadInput replaces.
  GltfFixture car;
  car.nodes = {R"({"name":"Car","children":[1,4]})", R"({"name":"FrontAxle","children":[2,3]})",
               R"({"name":"Wheel.1","mesh":0})", R"({"mesh":0,"translation":[2,0,0]})",
               R"({"name":"Body","mesh":1,"translation":[0,1.5,0],"scale":[3,1,1]})"};
  // Appended, not assigned: the fixture's own mesh must stay number 0, the one both wheels use.
  // Shell reads the same positions (accessor 0) and differs by its material alone; Body's scale of
  // 3 and shift of 1.5 turn that unit square into x 0 to 3, y 1.5 to 2.5.
  car.meshes.push_back(R"({"name":"Shell","primitives":[{"attributes":{"POSITION":0},"material":1}]})");
  // glTF gives these factors in linear light, while the tree prints sRGB bytes. So 0.8 becomes 231
  // (e7), 0.02 becomes 39 (27), 0.6 becomes 203 (cb) and 0.05 becomes 63 (3f), which gives the
  // #e72727 and #27cb3f expected below.
  car.materials = {R"({"name":"Red","pbrMetallicRoughness":{"baseColorFactor":[0.8,0.02,0.02,1]}})",
                   R"({"name":"Green","pbrMetallicRoughness":{"baseColorFactor":[0.02,0.6,0.05,1]}})"};
  return car;
}

// A model and a script that loads it, in a folder of their own. One Scene can be run several times
// with other options on the same files, as the click test does to find its pixels first and click
// on them afterwards.
struct Scene {
  TempFolder folder;
  std::string script;
  explicit Scene(const std::string& model, const std::string& file = "car.gltf") {
    WriteTextFile(folder / file, model);
    script = folder / "script.xml";
    // The load path is relative and goes with the --container-url that Run passes. The models here
    // lie flat in the XY plane, so the Top view shows them face on.
    WriteTextFile(script, "<Script><Load>./" + file + "</Load><PredefinedViews>Top</PredefinedViews></Script>");
  }
  RunResult Run(std::vector<std::string> args) const {
    // The fixed arguments go in front, so a test adds its own options alone. The size is part of
    // them because pixel positions carry over from one run to the next, and because (200,150) has
    // to be the middle of the picture.
    args.insert(args.begin(), {"run", script, "--container-url", folder.Path() + "/", "--size", "400x300"});
    return RunPelmweb(args);
  }
  KORVizRenderer::Image Picture(const std::string& path) const {
    KORVizRenderer::Image image;
    std::string error;
    // An ASSERT cannot be used in a function that returns a value, so a failed read is recorded
    // and the test goes on with whatever the image holds.
    EXPECT_TRUE(KORPngFile::Read(path, image.width, image.height, image.rgba, error)) << error;
    return image;
  }
};

// Ratios between the channels are tested, not exact bytes, which leaves room for shading. The
// plain red 231,39,39 passes, since 39 is below 231 / 3 = 77.
bool IsRed(const std::uint8_t* p) { return p[0] > 120 && p[1] < p[0] / 3 && p[2] < p[0] / 3; }
bool IsGreen(const std::uint8_t* p) { return p[1] > 100 && p[0] < p[1] / 2 && p[2] < p[1] / 2; }

// The leftmost and the rightmost pixel of a colour, on the row where it is
// widest... simply: the first and the last pixel found, row by row.
struct Spot {
  int x = -1, y = -1;
};
// Looks at one pixel in four both ways, 100 x 75 samples of a 400x300 picture, so a patch narrower
// than 4 pixels can be missed. The result is ordered by y, then by x; the click test relies on
// that order when it takes the middle and the last entry.
template <class Test>
std::vector<Spot> Spots(const KORVizRenderer::Image& image, Test test) {
  std::vector<Spot> spots;
  for (int y = 0; y < image.height; y += 4)
    for (int x = 0; x < image.width; x += 4)
      if (test(image.At(x, y))) spots.push_back({x, y});
  return spots;
}

// Gives the lines from the first one that starts with `first` to the end of the output, or nothing
// if no line does. Comparing the whole list therefore also fails on an extra line after the
// expected ones.
std::vector<std::string> LinesFrom(const std::string& out, const std::string& first) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  bool on = false;
  for (std::string line; std::getline(in, line);) {
    on = on || line.rfind(first, 0) == 0;
    if (on) lines.push_back(line);
  }
  return lines;
}

}  // namespace

TEST(RunSelection, TheTreeGivesNamesReferencesTrianglesAndColours) {
  const Scene scene(CarModel().Text());
  const RunResult r = scene.Run({"--tree"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The unnamed node is called after its index, node3. Both wheels show the part they share,
  // Wheel, after the arrow.
  EXPECT_EQ(LinesFrom(r.out, "product tree:"),
            (std::vector<std::string>{"product tree:", "  Root", "    Car", "      FrontAxle",
                                      "        Wheel.1 -> Wheel: 2 triangles, colour #e72727",
                                      "        node3 -> Wheel: 2 triangles, colour #e72727",
                                      "      Body -> Shell: 2 triangles, colour #27cb3f"}))
      << r.out;
  // Three instances of 2 triangles make 6. The box reaches x 3 through the right wheel and the
  // body, and y 2.5 through the body.
  EXPECT_NE(r.out.find("shown by PELMWebGLTFDocType: 6 triangles in (0,0,0)-(3,2.5,0)"), std::string::npos) << r.out;

  const RunResult j = scene.Run({"--json"});
  ASSERT_EQ(j.exitCode, 0) << j.err;
  const json product = json::parse(j.out).at("product");
  EXPECT_EQ(product["name"], "Root");
  // Root's first child is Car, and Car's second child is Body.
  const json& body = product["children"][0]["children"][1];
  // The whole object is compared, so a field added to a part's entry fails here too.
  EXPECT_EQ(body, json::parse(R"({"name":"Body","reference":"Shell","triangles":2,"colours":["#27cb3f"]})"));
}

TEST(RunSelection, ANamePathThreeLevelsDeepHighlightsThatPartAlone) {
  RENDER_TEST_RENDERER(renderer);
  const Scene scene(CarModel().Text());
  const std::string out = scene.folder / "out.png";
  const RunResult r = scene.Run({"--select", "Root,!Car,!FrontAxle,!Wheel.1", "--snapshot", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The order counts: the selection event comes before the status bar, and the picture after both.
  // The status bar gives the path from the inside out and starts with the part's name, Wheel,
  // where the selection has the instance's name, Wheel.1.
  EXPECT_EQ(LinesFrom(r.out, "selection in "),
            (std::vector<std::string>{"selection in the models \"Car\" and the product \"Root\"", "select \"Root,!Car,!FrontAxle,!Wheel.1\"",
                                      "selection event PELMWebCSOADD_ELEMENTEvt: Root,!Car,!FrontAxle,!Wheel.1",
                                      "status bar: \"Wheel/FrontAxle/Car/Root\"",
                                      "selected: Root,!Car,!FrontAxle,!Wheel.1",
                                      "highlighted: Root,!Car,!FrontAxle,!Wheel.1", "picture " + out}))
      << r.out;
  // The left wheel in the highlight colour, the other one still red, the
  // body green.
  const KORVizRenderer::Image image = scene.Picture(out);
  const auto highlighted = Spots(image, render_test::IsHighlightHue);
  const auto red = Spots(image, IsRed);
  ASSERT_FALSE(highlighted.empty());
  ASSERT_FALSE(red.empty());
  EXPECT_FALSE(Spots(image, IsGreen).empty());
  // The wheels span x 0 to 1 and 2 to 3, so each highlighted sample must lie left of each red one.
  // Red left over on the chosen wheel, or highlight on the other, breaks this. ASSERT stops at the
  // first bad pair instead of reporting thousands.
  for (const Spot& h : highlighted)
    for (const Spot& w : red) ASSERT_LT(h.x, w.x) << "the highlighted wheel is the left one";
}

TEST(RunSelection, AClickReportsTheFullNamePathAndFaceAndSelectsTheInstance) {
  RENDER_TEST_RENDERER(renderer);
  const Scene scene(CarModel().Text());
  const std::string before = scene.folder / "before.png";
  // This run only draws the picture. The places to click are searched in it by colour, so the test
  // does not depend on how the Top view frames the car.
  ASSERT_EQ(scene.Run({"--snapshot", before}).exitCode, 0);
  const KORVizRenderer::Image image = scene.Picture(before);
  const auto green = Spots(image, IsGreen);
  const auto red = Spots(image, IsRed);
  ASSERT_FALSE(green.empty());
  ASSERT_FALSE(red.empty());
  const Spot body = green[green.size() / 2];
  // Both wheels cover the same rows, so the last red sample, the one furthest right on the lowest
  // row, belongs to the right wheel, node3.
  const Spot rightWheel = red.back();
  const std::string at = std::to_string(body.x) + "," + std::to_string(body.y);
  const std::string wheelAt = std::to_string(rightWheel.x) + "," + std::to_string(rightWheel.y);

  // The shift on the second click adds to the selection; the body chosen by the first click stays
  // selected.
  const RunResult r = scene.Run({"--json", "--click", at, "--click", wheelAt + ",shift"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json s = json::parse(r.out).at("selection");
  EXPECT_EQ(s["actions"][0]["target"], "Root,!Car,!Body (face 0 of Shell)");
  EXPECT_EQ(s["actions"][1]["target"], "Root,!Car,!FrontAxle,!node3 (face 0 of Wheel)");
  // Arrays compare in order: the selection is listed as clicked, the highlighted parts the other
  // way round. The status bar follows the last click.
  EXPECT_EQ(s["selected"], json::parse(R"(["Root,!Car,!Body", "Root,!Car,!FrontAxle,!node3"])"));
  EXPECT_EQ(s["highlighted"], json::parse(R"(["Root,!Car,!FrontAxle,!node3", "Root,!Car,!Body"])"));
  EXPECT_EQ(s["statusBar"], "Wheel/FrontAxle/Car/Root");
}

TEST(RunSelection, WithoutModelsNothingIsSelected) {
  const RunResult r = RunPelmweb({"run", "examples/camera-3d.xml", "--json", "--select", "Root"}, kSource);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("--select \"Root\" names no object: no model is loaded"), std::string::npos) << r.err;
  // The report is still complete JSON when the run fails: the product is null, and the selection
  // is an empty array instead of a missing key.
  const json report = json::parse(r.out);
  EXPECT_TRUE(report["product"].is_null());
  EXPECT_EQ(report["selection"]["selected"], json::array());
  EXPECT_FALSE(report["selection"].contains("product"));
}

TEST(RunSelection, BadInput) {
  const Scene scene(CarModel().Text());
  // In turn: a missing Y, an empty Y, a word for X, a fourth part, an unknown modifier, an X too
  // large for a 32-bit integer, and nothing at all. Each is a usage error with exit code 2, unlike
  // the failures below, which give 1.
  for (const char* click : {"7", "7,", "x,1", "1,2,3,4", "1,2,alt", "99999999999,1", ""}) {
    SCOPED_TRACE(click);
    const RunResult r = scene.Run({"--click", click});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("X,Y[,MODIFIER]"), std::string::npos) << r.err;
  }
  // Actions run in the order given, so the failed --select keeps the click after it from running.
  const RunResult unknown = scene.Run({"--select", "Root,!Car,!Nope", "--click", "70,60"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.err.find("--select \"Root,!Car,!Nope\" names no object of the loaded models"), std::string::npos)
      << unknown.err;
  EXPECT_EQ(unknown.out.find("click 70,60"), std::string::npos);  // nothing after the failure

  // A node under two parents: the load fails, naming the model.
  GltfFixture shared = CarModel();
  // Node 4, Body, is still a child of Car as well. glTF requires the nodes to form strict trees,
  // with at most one parent each.
  shared.nodes[1] = R"({"name":"FrontAxle","children":[2,3,4]})";
  const Scene hostile(shared.Text(), "shared.gltf");
  const RunResult h = hostile.Run({"--tree"});
  EXPECT_EQ(h.exitCode, 1);
  EXPECT_NE(h.err.find("shared.gltf could not be loaded: cannot read the GLTF model: node 4 is shared"),
            std::string::npos)
      << h.err;
}

TEST(RunSelection, EachFormatIsDrawnInItsFilesColours) {
  RENDER_TEST_RENDERER(renderer);
  // A square from (0,0,0) to (1,1,0) in each format, seen from the top.
  const std::string objSquare = "mtllib c.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nusemtl Red\nf 1 2 3 4\n";
  const std::string plySquare =
      "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
      "property uchar red\nproperty uchar green\nproperty uchar blue\nelement face 1\n"
      "property list uchar int vertex_indices\nend_header\n0 0 0 0 200 0\n1 0 0 0 200 0\n1 1 0 0 200 0\n"
      "0 1 0 0 200 0\n4 0 1 2 3\n";
  std::string stlSquare = "solid s\n";
  // Each string starts with the first corner's numbers and brings the next two vertex lines with
  // it; the text around it supplies the first "vertex" and closes the facet.
  for (const char* t : {"0 0 0\nvertex 1 0 0\nvertex 1 1 0", "0 0 0\nvertex 1 1 0\nvertex 0 1 0"})
    stlSquare += std::string("facet normal 0 0 1\nouter loop\nvertex ") + t + "\nendloop\nendfacet\n";
  stlSquare += "endsolid s\n";
  // One row for each way a file can carry colour: OBJ through a material file, PLY on its
  // vertices, and this STL not at all, so it must show the renderer's plain surface hue.
  const struct {
    const char* file;
    std::string model;
    bool (*colour)(const std::uint8_t*);
  } rows[] = {
      {"square.obj", objSquare, IsRed},
      {"square.ply", plySquare, IsGreen},
      {"square.stl", stlSquare, render_test::IsSurfaceHue},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const Scene scene(row.model, row.file);
    // Needed before the run, as square.obj names it in its mtllib line. The other two formats do
    // not refer to it.
    WriteTextFile(scene.folder / "c.mtl", "newmtl Red\nKd 0.8 0.02 0.02\n");
    const std::string out = scene.folder / "out.png";
    const RunResult r = scene.Run({"--snapshot", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const KORVizRenderer::Image image = scene.Picture(out);
    // The middle of the 400x300 picture, where the framed square must be. The bytes are printed as
    // int because a stream would write them as characters.
    EXPECT_TRUE(row.colour(image.At(200, 150))) << int(image.At(200, 150)[0]) << "," << int(image.At(200, 150)[1])
                                                << "," << int(image.At(200, 150)[2]);
  }
}
