// Our own OBJ reader against the reader process (the model parser, then the
// nesting of its nodes by the file's structure): the same product for the
// same bytes, the parser's statements left to it, bad data refused.
#include "PELMWebOBJReader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PELMWebMTLLibrary.h"
#include "PELMWebMeshDocTypeTestSupport.h"
#include "PELMWebMeshImport.h"
#include "PELMWebMeshReaderProcess.h"
#include "PELMWebOBJPolygonCutter.h"
#include "PELMWebOBJStructure.h"

namespace {

using Result = PELMWebOBJReader::Result;

// The product as the reader process gives it today.
HRESULT ParserProduct(const std::string& text, PELMWebMeshProduct& product, std::string& error) {
  PELMWebMeshReaderProcess::Result result;
  const HRESULT rc = PELMWebMeshReaderProcess::Read(text.data(), text.size(), "obj",
                                                    PELMWebMeshReaderProcess::CurrentLimits(), {}, result, error);
  if (FAILED(rc)) return rc;
  product = result.TakeProduct();
  PELMWebOBJStructure::Nest(PELMWebOBJStructure::Scan(text.data(), text.size()), product);
  return S_OK;
}

void ExpectSameProduct(const PELMWebMeshProduct& ours, const PELMWebMeshProduct& parser) {
  ASSERT_EQ(ours.materials.size(), parser.materials.size());
  for (std::size_t m = 0; m < ours.materials.size(); ++m) {
    EXPECT_EQ(ours.materials[m].name, parser.materials[m].name) << "material " << m;
    EXPECT_EQ(ours.materials[m].baseColor, parser.materials[m].baseColor) << "material " << m;
  }
  ASSERT_EQ(ours.meshes.size(), parser.meshes.size());
  for (std::size_t m = 0; m < ours.meshes.size(); ++m) {
    const auto& a = ours.meshes[m];
    const auto& b = parser.meshes[m];
    EXPECT_EQ(a.positions, b.positions) << "mesh " << m;
    EXPECT_EQ(a.indices, b.indices) << "mesh " << m;
    EXPECT_EQ(a.normals, b.normals) << "mesh " << m;
    EXPECT_EQ(a.binding, b.binding) << "mesh " << m;
    EXPECT_EQ(a.vertexColors, b.vertexColors) << "mesh " << m;
    EXPECT_EQ(a.material, b.material) << "mesh " << m;
  }
  ASSERT_EQ(ours.nodes.size(), parser.nodes.size());
  for (std::size_t n = 0; n < ours.nodes.size(); ++n) {
    const auto& a = ours.nodes[n];
    const auto& b = parser.nodes[n];
    EXPECT_EQ(a.name, b.name) << "node " << n;
    EXPECT_EQ(a.matrix, b.matrix) << "node " << n;
    EXPECT_EQ(a.meshes, b.meshes) << "node " << n;
    EXPECT_EQ(a.children, b.children) << "node " << n;
    EXPECT_EQ(a.reference, b.reference) << "node " << n;
  }
  EXPECT_EQ(ours.notes, parser.notes);
}

// Reads `text` with our reader, which must take it, and compares with the
// reader process.
void ExpectSameAsParser(const std::string& text) {
  PELMWebMeshProduct ours, parser;
  std::string error;
  ASSERT_EQ(PELMWebOBJReader::Read(text.data(), text.size(), ours, error), Result::kRead) << error;
  ASSERT_EQ(ParserProduct(text, parser, error), S_OK) << error;
  ExpectSameProduct(ours, parser);
}

const char* const kSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

// Reads in the reader process leave no spare reader behind.
class PELMWebOBJReaderTest : public ::testing::Test {
 private:
  pelmweb_test::ScopedEnv _noSpare{"PELMWEB_MESH_READER_SPARE", "0"};
};

TEST_F(PELMWebOBJReaderTest, SameProductAsTheParser) {
  const std::string cases[] = {
      // Objects, groups nested under them, a group before any object, faces
      // before any name, empty groups, an object named again.
      std::string(kSquare) + "o A\nf 1 2 3\no B\nf 1 3 4\n",
      std::string(kSquare) + "o Car\ng Body\nf 1 2 3\ng Wheel\nf 1 3 4\ng Empty\no Lamp\ng Bulb\nf 2 3 4\n",
      std::string(kSquare) + "g Loose\nf 1 2 3\no A\nf 1 3 4\ng G\nf 2 3 4\no B\ng G\ng H\nf 1 2 4\n",
      std::string(kSquare) + "f 1 2 3\no A\ng Empty\ng Full\nf 1 3 4\no A\nf 2 3 4\n",
      std::string(kSquare) + "o Only\ng one\ng two  \ng one\nf 1 2 3\n",
      // Polygons: a convex and a concave quad, a pentagon, an L-shaped
      // hexagon, a polygon out of its plane, one that crosses itself.
      std::string(kSquare) + "v 0.2 0.2 0\nf 1 2 3 4\nf 1 2 5 4\n",
      "v 0 0 0\nv 10 0 0\nv 10 8 0\nv 0 8 0\nv 5 12 0\nf 1 2 3 5 4\n",
      "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\nf 1 2 3 4 5 6\nf 6 5 4 3 2 1\n",
      "v 0 0 0\nv 1 0 0.3\nv 1 1 -0.2\nv 0 1 0.5\nv -0.5 0.5 0\nv 0.5 -0.5 1\nf 1 6 2 3 4 5\n",
      "v 0 0 0\nv 1 1 0\nv 1 0 0\nv 0 1 0\nv 0.5 2 0\nf 1 2 3 4 5\nf 1 2 3\n",
      // A polygon without an ear: the parser's mesh of it is left empty.
      "v 0 0 0\nv 8 0 0\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\no earless\nf 1 3 2 4 6 5\no whole\nf 1 2 3\n",
      // Negative and forward indices; v/vt/vn forms; "v/n" without texture
      // coordinates; normals missing for some corners, or out of range.
      "f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n",
      std::string(kSquare) + "vt 0 0\nvt 1 0 0\nvn 0 0 2\nvn 0 0 1\nf 1/1 2/2 3/1\nf 1//1 3//2 4//1\n"
                             "f 1/1/1 2/2/2 3/1/2 4/2/1\nf -4/-1/-1 -3/-2/-2 -2/-1/-1\n",
      std::string(kSquare) + "vn 0 0 1\nvn 0 3 4\nf 1/1 2/2 3/1\nf 1//1 2 3//2 4\nf 1 2//1 3\n",
      std::string(kSquare) + "vn 0 0 1\no Bad\nf 1//1 2//3 3//1\no Back\nf 1//-2 2//1 3//1\no Later\nf 1//2 2//2 3//2\nvn 1 0 0\n",
      // Materials: switched within a group, set before any object, named
      // again, the same again.
      std::string(kSquare) + "usemtl red\nf 1 2 3\ng G\nf 1 3 4\nusemtl blue\nf 2 3 4\nusemtl red\nf 1 2 4\n"
                             "usemtl red\nf 1 2 3\no O\nusemtl  green \nusemtl DefaultMaterial\nf 1 3 4\n",
      std::string(kSquare) + "o A\nusemtl m\ng G\nusemtl n\nf 1 2 3\n",
      // Comments, blank lines, CRLF, tabs, smoothing groups, libraries, the
      // forms of numbers.
      "# a model\r\n\r\nmtllib a.mtl b.mtl\r\nv\t1.5e1  -2.25E-2\t+3.\r\nv 0.1234567890123456789 -.5 7\r\n"
      "v 123456789012.5 1e-40 3.4e38\r\n  \r\ns 1\r\nvt 0.5 0.5\r\nf\t1 2\t3\r\ns off\r\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    ExpectSameAsParser(text);
  }
}

TEST_F(PELMWebOBJReaderTest, FixturesAndSeedsLoadAsBefore) {
  namespace fs = std::filesystem;
  const fs::path source = PELMWEB_TEST_SOURCE_DIR;
  std::vector<fs::path> files;
  for (const char* folder : {"fuzz/corpus/obj", "fuzz/corpus/objstructure", "examples/models"})
    for (const auto& entry : fs::directory_iterator(source / folder))
      if (entry.path().extension() == ".obj") files.push_back(entry.path());
  ASSERT_GE(files.size(), 4u);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string text = pelmweb_test::FileBytes(file.string());
    PELMWebMeshProduct loaded, parser;
    std::string loadError, parserError;
    // The import as a load makes it (our reader first), against the reader
    // process alone.
    const HRESULT rc = PELMWebMeshImport::ProductFromBuffer(text.data(), text.size(), "obj", loaded, loadError);
    ASSERT_EQ(rc, ParserProduct(text, parser, parserError)) << loadError << " / " << parserError;
    if (SUCCEEDED(rc)) ExpectSameProduct(loaded, parser);
  }
  // The example house is ours to read.
  PELMWebMeshProduct house;
  std::string error;
  const std::string text = pelmweb_test::FileBytes(pelmweb_test::kExampleModelDir + "/house.obj");
  EXPECT_EQ(PELMWebOBJReader::Read(text.data(), text.size(), house, error), Result::kRead) << error;
}

TEST_F(PELMWebOBJReaderTest, StatementsLeftToTheParserStillLoad) {
  const std::string tail = std::string(kSquare) + "f 1 2 3\n";
  const std::string cases[] = {
      tail + "l 1 2 3\n",                                     // lines
      tail + "p 1 2\n",                                       // points
      tail + "vp 0.5 0.5\n",                                  // parameter space vertices
      tail + "cstype bezier\ndeg 3\nend\n",                   // free-form geometry
      "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nf 1 2 3\n",  // vertex colours
      "v 0 0 0 1\nv 1 0 0 2\nv 0 1 0 1\nf 1 2 3\n",           // weights
      tail + "g a\\\nb\nf 1 3 4\n",                           // a continued line
      tail + "  f 1 3 4\n",                                   // an indented statement
      tail + "f 1 3 4 # the parser's index\n",               // a comment after a face
      tail + "v 0 0 0 # n 0 0 1\n",                          // numbers the parser counts in a comment
      tail + "f 01 3 4\n",                                    // leading zeros
      tail + "v 1,5 2 3\n",                                   // a decimal comma
      tail + "v nan 0 0\n",                                   // not a number
      tail + "f 1 2\n",                                       // a face of two corners
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    PELMWebMeshProduct ours, loaded, parser;
    std::string error, loadError, parserError;
    EXPECT_EQ(PELMWebOBJReader::Read(text.data(), text.size(), ours, error), Result::kNotOurs);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(ours.nodes.empty());
    const HRESULT rc = PELMWebMeshImport::ProductFromBuffer(text.data(), text.size(), "obj", loaded, loadError);
    ASSERT_EQ(rc, ParserProduct(text, parser, parserError)) << loadError << " / " << parserError;
    if (SUCCEEDED(rc)) ExpectSameProduct(loaded, parser);
  }
}

TEST_F(PELMWebOBJReaderTest, BadDataIsRefusedAsTheParserRefusesIt) {
  const struct {
    std::string text;
    const char* reason;
    // The parser reads an index past 32 bits as its low bits: a corrupt
    // face it keeps.
    bool parserRefuses = true;
  } cases[] = {
      {std::string(kSquare) + "f 1 2 0\n", "index of 0"},
      {std::string(kSquare) + "f 1 2 -0\n", "index of 0"},
      {std::string(kSquare) + "f 1 2 5\n", "names vertex 5, but the model has 4"},
      {std::string(kSquare) + "f 1 2 -5\n", "counts back past the first vertex"},
      {std::string(kSquare) + "f 1 2 -2147483648\n", "counts back past the first vertex"},
      {std::string(kSquare) + "f 1 2 2147483648\n", "out of range"},
      {std::string(kSquare) + "f 1 2 4294967296\n", "out of range"},
      {std::string(kSquare) + "f 1 2 99999999999999999999999\n", "out of range", false},
      {std::string(kSquare) + "f 1 2 x\n", "not an index"},
      {std::string(kSquare) + "f 1 2 3.5\n", "not an index"},
      {std::string(kSquare) + "v 1e39 0 0\nf 1 2 5\n", "not a finite number"},
      {std::string(kSquare) + "o Nothing\ng Empty\n", "holds no triangle"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    PELMWebMeshProduct ours, parser;
    std::string error, parserError;
    EXPECT_EQ(PELMWebOBJReader::Read(row.text.data(), row.text.size(), ours, error), Result::kBad);
    EXPECT_NE(error.find(row.reason), std::string::npos) << error;
    EXPECT_TRUE(ours.nodes.empty());
    if (row.parserRefuses) {
      EXPECT_EQ(ParserProduct(row.text, parser, parserError), E_FAIL) << "the parser reads it";
    }
  }
}

TEST_F(PELMWebOBJReaderTest, LargeAndHostileInputsStayLinear) {
  // A polygon of 6M corners: a fan, as the parser would cut it if it could.
  {
    std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nf";
    const std::size_t corners = 6'000'000;
    text.reserve(text.size() + 2 * corners + 1);
    for (std::size_t k = 0; k < corners; ++k) text += k % 3 == 0 ? " 1" : k % 3 == 1 ? " 2" : " 3";
    text += '\n';
    PELMWebMeshProduct product;
    std::string error;
    ASSERT_EQ(PELMWebOBJReader::Read(text.data(), text.size(), product, error), Result::kRead) << error;
    ASSERT_EQ(product.meshes.size(), 1u);
    EXPECT_EQ(product.meshes[0].positions.size(), 3 * corners);
    EXPECT_EQ(product.meshes[0].indices.size(), 3 * (corners - 2));
  }
  // A polygon whose ear search would pass its budget goes to the parser.
  {
    std::string text;
    const int corners = 20'000;
    for (int k = 0; k < corners; ++k) {
      const double a = 6.283185307179586 * k / corners;
      text += "v " + std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " 0\n";
    }
    text += "f";
    for (int k = 1; k <= corners; ++k) text += " " + std::to_string(k);
    text += '\n';
    PELMWebMeshProduct product;
    std::string error;
    EXPECT_EQ(PELMWebOBJReader::Read(text.data(), text.size(), product, error), Result::kNotOurs) << error;
  }
  // The last line of a model past 16 MiB without a line end after it (the
  // parser reads such a file in blocks and loses that line): read.
  {
    std::string text = std::string(kSquare) + "o First\nf 1 2 3\n";
    const std::string comment = "# " + std::string(1000, '-') + "\n";
    while (text.size() <= (std::size_t{16} << 20)) text += comment;
    text += "o Last\nf 1 3 4";
    PELMWebMeshProduct product;
    std::string error;
    ASSERT_EQ(PELMWebOBJReader::Read(text.data(), text.size(), product, error), Result::kRead) << error;
    ASSERT_EQ(product.meshes.size(), 2u);
    EXPECT_EQ(product.nodes.back().name, "Last");
  }
  // Many objects, groups and materials.
  {
    std::string text = kSquare;
    for (int k = 0; k < 1000; ++k) text += "o o" + std::to_string(k) + "\ng g" + std::to_string(k % 7) +
                                            "\nusemtl m" + std::to_string(k % 13) + "\nf 1 2 3\n";
    ExpectSameAsParser(text);
  }
}

TEST_F(PELMWebOBJReaderTest, MaterialColoursFromTheModelsLibrary) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("obj-reader-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "colours.mtl") << "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\nd 0.5\n";
  const std::string text = std::string("mtllib colours.mtl\n") + kSquare +
                           "o Box\ng Side\nusemtl red\nf 1 2 3\nusemtl blue\nf 1 3 4\nusemtl plain\nf 2 3 4\n";
  PELMWebMeshProduct ours, parser;
  std::string error;
  ASSERT_EQ(PELMWebOBJReader::Read(text.data(), text.size(), ours, error), Result::kRead) << error;
  ASSERT_EQ(ParserProduct(text, parser, error), S_OK) << error;
  const std::string file = (folder / "model.obj").string();
  PELMWebMTLLibrary::Apply(text.data(), text.size(), file, ours);
  PELMWebMTLLibrary::Apply(text.data(), text.size(), file, parser);
  ExpectSameProduct(ours, parser);
  // Three meshes in the group: red, blue, and one without a library colour.
  ASSERT_EQ(ours.meshes.size(), 3u);
  EXPECT_EQ(ours.materials[static_cast<std::size_t>(ours.meshes[0].material)].baseColor,
            (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(ours.materials[static_cast<std::size_t>(ours.meshes[1].material)].baseColor,
            (std::array<float, 4>{0, 0, 1, 0.5f}));
  EXPECT_EQ(ours.meshes[2].material, -1);
  fs::remove_all(folder);
}

}  // namespace
