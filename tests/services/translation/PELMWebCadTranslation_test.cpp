// The reading, meshing and GLB writing of the translation service's worker,
// called directly on models made by the test.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include <Interface_Static.hxx>
#include <STEPCAFControl_Controller.hxx>

#include "PELMWebCadReader.h"
#include "PELMWebGlbWriter.h"
#include "PELMWebStepFixture.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::TempFolder;

// Takes a bracket made by the test through the worker's own steps without starting a service: it
// is written as STEP or IGES, read and meshed into a PELMWebCadProduct and, for the assembly,
// written as GLB and parsed again by tinygltf, so the checks see what an independent loader sees.
// Lengths come out in millimetres whatever unit the file uses, while fileUnit keeps the file's
// own. A failed read answers false with a code and a readable reason. The node lookup answers null
// for an unknown name, and its pointer is valid only as long as the loaded model.
const tinygltf::Node* NodeNamed(const tinygltf::Model& model, const std::string& name) {
  for (const tinygltf::Node& node : model.nodes)
    if (node.name == name) return &node;
  return nullptr;
}

TEST(PELMWebCadTranslationTest, StepAssemblyKeepsNamesPlacementsAndColoursInTheGlb) {
  TempFolder folder;
  const std::string step = folder / "bracket.step";
  ASSERT_TRUE(pelmweb_test::WriteStep(pelmweb_test::MakeBracket(), step));

  PELMWebCadProduct product;
  PELMWebCadReader::Failure failure;
  ASSERT_TRUE(PELMWebCadReader::Read(step, PELMWebCadReader::Format::kStep, 0.2, product, failure)) << failure.info;
  // Two parts but three instances: the plate is used once and the pin twice.
  EXPECT_EQ(product.parts.size(), 2u);
  EXPECT_EQ(product.CountInstances(), 3u);
  EXPECT_EQ(product.fileUnit, "millimetre");

  std::stringstream glb;
  std::string why;
  ASSERT_TRUE(PELMWebGlbWriter::Write(product, glb, why)) << why;
  // str() returns a copy, so it is kept in a variable; the loader is handed a pointer into it.
  const std::string bytes = glb.str();
  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string error, warning;
  ASSERT_TRUE(loader.LoadBinaryFromMemory(&model, &error, &warning,
                                          reinterpret_cast<const unsigned char*>(bytes.data()),
                                          static_cast<unsigned>(bytes.size())))
      << error;

  ASSERT_EQ(model.scenes.size(), 1u);
  ASSERT_EQ(model.scenes[0].nodes.size(), 1u);
  // glTF refers to nodes and meshes by integer index, with -1 for none in tinygltf, hence the
  // casts and the check on the mesh index below.
  const tinygltf::Node& root = model.nodes[static_cast<std::size_t>(model.scenes[0].nodes[0])];
  EXPECT_EQ(root.name, "Bracket");
  EXPECT_EQ(root.children.size(), 3u);
  const tinygltf::Node* plate = NodeNamed(model, "Plate.1");
  const tinygltf::Node* pin1 = NodeNamed(model, "Pin.1");
  const tinygltf::Node* pin2 = NodeNamed(model, "Pin.2");
  // Fatal on purpose, as all three pointers are dereferenced from here on.
  ASSERT_TRUE(plate && pin1 && pin2);
  // Every instance of one part shows the one mesh named by the part.
  ASSERT_GE(pin1->mesh, 0);
  EXPECT_EQ(pin1->mesh, pin2->mesh);
  EXPECT_EQ(model.meshes[static_cast<std::size_t>(pin1->mesh)].name, "Pin");
  EXPECT_EQ(model.meshes[static_cast<std::size_t>(plate->mesh)].name, "Plate");
  // Placements as node matrices (by columns): Pin.2 turned a quarter about
  // z and moved to (80, 30, 10).
  ASSERT_EQ(pin1->matrix.size(), 16u);
  // Stored by columns, the matrix has its translation in elements 12, 13 and 14, so Pin.1 stands
  // at x 20, y 30.
  EXPECT_NEAR(pin1->matrix[12], 20, 1e-9);
  EXPECT_NEAR(pin1->matrix[13], 30, 1e-9);
  ASSERT_EQ(pin2->matrix.size(), 16u);
  EXPECT_NEAR(pin2->matrix[12], 80, 1e-9);
  EXPECT_NEAR(pin2->matrix[14], 10, 1e-9);
  // Column 0 is the image of x, here (0,1,0), so element 1 is 1; column 1 is the image of y, here
  // (-1,0,0), so element 4 is -1.
  EXPECT_NEAR(pin2->matrix[1], 1, 1e-9);  // x turns into y
  EXPECT_NEAR(pin2->matrix[4], -1, 1e-9);
  // Colours: the plate red, the pin blue with one green face (a primitive
  // per colour).
  const auto colours = [&](int mesh) {
    std::vector<std::vector<double>> found;
    for (const tinygltf::Primitive& primitive : model.meshes[static_cast<std::size_t>(mesh)].primitives)
      found.push_back(model.materials[static_cast<std::size_t>(primitive.material)].pbrMetallicRoughness.baseColorFactor);
    return found;
  };
  EXPECT_EQ(colours(plate->mesh), (std::vector<std::vector<double>>{{1, 0, 0, 1}}));
  const auto pinColours = colours(pin1->mesh);
  // Two primitives for all the pin's faces: those of one colour share a primitive. Their order is
  // left open, so each colour is searched for.
  EXPECT_EQ(pinColours.size(), 2u);
  EXPECT_NE(std::find(pinColours.begin(), pinColours.end(), std::vector<double>{0, 0, 1, 1}), pinColours.end());
  EXPECT_NE(std::find(pinColours.begin(), pinColours.end(), std::vector<double>{0, 1, 0, 1}), pinColours.end());
}

TEST(PELMWebCadTranslationTest, AFileInInchesComesInMillimetres) {
  TempFolder folder;
  const std::string step = folder / "bracket-in.step";
  // Registers the STEP parameters; before that, Interface_Static has no "write.step.unit" to set.
  STEPCAFControl_Controller::Init();
  Interface_Static::SetCVal("write.step.unit", "INCH");
  const bool written = pelmweb_test::WriteStep(pelmweb_test::MakeBracket(), step);
  // The parameter is global to the process, so it is put back before the first assertion, which
  // could leave the test early and keep inches for later tests.
  Interface_Static::SetCVal("write.step.unit", "MM");
  ASSERT_TRUE(written);
  // Makes sure the setting reached the file; an unreadable file counts as empty and fails here
  // too.
  ASSERT_NE(pelmweb_test::ReadTextFile(step).value_or("").find("INCH"), std::string::npos);
  PELMWebCadProduct product;
  PELMWebCadReader::Failure failure;
  ASSERT_TRUE(PELMWebCadReader::Read(step, PELMWebCadReader::Format::kStep, 0.2, product, failure)) << failure.info;
  EXPECT_EQ(product.fileUnit, "inch");
  float largest = 0;
  for (const auto& patch : product.parts.at(static_cast<std::size_t>(product.nodes.at(1).part)).patches)
    for (std::size_t i = 0; i < patch.positions.size(); i += 3) largest = std::max(largest, patch.positions[i]);
  // Left in inches, the length would read 100 / 25.4, about 3.94, far outside the tolerance.
  EXPECT_NEAR(largest, 100, 0.01);  // the plate is 100 mm long
}

TEST(PELMWebCadTranslationTest, IgesModelsAreRead) {
  TempFolder folder;
  const std::string iges = folder / "bracket.igs";
  ASSERT_TRUE(pelmweb_test::WriteIges(pelmweb_test::MakeBracket(), iges));
  PELMWebCadProduct product;
  PELMWebCadReader::Failure failure;
  ASSERT_TRUE(PELMWebCadReader::Read(iges, PELMWebCadReader::Format::kIges, 0.2, product, failure)) << failure.info;
  // IGES has no assembly structure: the shapes come as one part.
  EXPECT_GT(product.CountTriangles(), 0u);
  EXPECT_EQ(product.fileUnit, "millimetre");
}

TEST(PELMWebCadTranslationTest, BadFilesFailWithTheirReason) {
  TempFolder folder;
  // The first text fails while being parsed. The second is a well-formed file with an empty DATA
  // section, so it parses and fails only when no shape comes out of it.
  const struct {
    const char* content;
    const char* info;
  } cases[] = {
      {"this is no STEP file at all\n", "no readable STEP file"},
      {"ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('x'),'2;1');\nFILE_NAME('a','',(''),(''),'','','');\n"
       "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n",
       "makes no shape"},
  };
  for (const auto& c : cases) {
    const std::string path = folder / "bad.step";
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the read; opening it again for the next case truncates the file.
    std::ofstream(path) << c.content;
    PELMWebCadProduct product;
    PELMWebCadReader::Failure failure;
    EXPECT_FALSE(PELMWebCadReader::Read(path, PELMWebCadReader::Format::kStep, 0.2, product, failure));
    // Both cases share this code, so only the info text tells them apart.
    EXPECT_EQ(failure.code, "ERROR_TRANSLATION_FAILED");
    EXPECT_NE(failure.info.find(c.info), std::string::npos) << failure.info;
  }
}

TEST(PELMWebCadTranslationTest, DeflectionFollowsTheSagWithinThePartsSize) {
  // For a diagonal of 100 the limits are 100 / 2000 = 0.05 and 100 / 50 = 2. With a diagonal of 0
  // both limits would be 0, so the sag has to pass unlimited. NaN has its own case because every
  // ordered comparison with it is false.
  const struct {
    double diagonal, sag, expected;
  } cases[] = {
      {100, 0.2, 0.2},        // the sag itself
      {100, 0.001, 0.05},     // at least 1/2000 of the size
      {100, 10, 2},           // at most 1/50 of the size
      {100, -1, 0.2},         // no sag: 0.2 mm
      {0, 0.3, 0.3},          // no size: the sag
      {100, std::nan(""), 0.2},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(PELMWebCadReader::Deflection(c.diagonal, c.sag), c.expected) << c.diagonal << " " << c.sag;
}

}  // namespace
