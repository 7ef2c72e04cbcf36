// pelmweb run on a script that loads a STEP assembly: the model goes
// through the translation service (one started for the run, or one named
// by PELMARWebServerURL) and is shown by the GLB document type.
#include <gtest/gtest.h>

#include <fstream>

#include "PELMWebStepFixture.h"
#include "PELMWebTestTranslationService.h"
#include "PelmwebRunner.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::RunPelmweb;
using pelmweb_test::ScopedEnv;
using pelmweb_test::TempFolder;

// Runs pelmweb with real command lines and judges it by its exit code, its output and the file it
// writes. For each test the fixture writes the bracket, an unreadable model and a script for each
// into one temporary folder, and names a second one as the translation cache through the
// environment. Runs within a test therefore share translations, while separate tests start with an
// empty cache.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class RunTranslationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running without its model.
    ASSERT_TRUE(pelmweb_test::WriteStep(pelmweb_test::MakeBracket(), _folder / "bracket.step"));
    std::ofstream(_folder / "words.stp") << "no STEP file\n";
    std::ofstream(_folder / "script.xml") << "<Script><Load>./bracket.step</Load></Script>";
    std::ofstream(_folder / "bad.xml") << "<Script><Load>./words.stp</Load></Script>";
  }
  TempFolder _folder;
  TempFolder _cache;
  // Has to stay declared after _cache, whose path it reads; being destroyed first, it also lets go
  // of the variable before the folder disappears.
  ScopedEnv _cacheEnv{"PELMWEB_TRANSLATION_CACHE", _cache.Path().c_str()};
};

TEST_F(RunTranslationTest, ANativeModelIsTranslatedByAServiceStartedForTheRun) {
  const auto first = RunPelmweb({"run", _folder / "script.xml", "-q", "--tree", "--select", "Root,!Bracket,!Pin.2"});
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_TRUE(Contains(first.out, "translated by the embedded service: query \"./bracket.step\", status OK, "
                                  "conversion GLB, assembly yes, cache hit no"))
      << first.out;
  EXPECT_TRUE(Contains(first.out, "from the translation service")) << first.out;
  EXPECT_TRUE(Contains(first.out, "shown by PELMWebGLBDocType: ")) << first.out;
  EXPECT_TRUE(Contains(first.out, "(0,0,0)-(100,60,40)")) << first.out;
  // The STEP file's own structure and names, selectable.
  EXPECT_TRUE(Contains(first.out, "Plate.1 -> Plate: ")) << first.out;
  // The instance name comes first, then the part it shows: Pin.2 is one of two instances of Pin.
  EXPECT_TRUE(Contains(first.out, "Pin.2 -> Pin: ")) << first.out;
  EXPECT_TRUE(Contains(first.out, "selected: Root,!Bracket,!Pin.2")) << first.out;

  // Same script and same cache folder, so the first run's translation is found again; there it was
  // reported as a miss.
  const auto second = RunPelmweb({"run", _folder / "script.xml", "-q", "--json"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_TRUE(Contains(second.out, "\"cacheHit\": true")) << second.out;
}

TEST_F(RunTranslationTest, ASeparateServiceNamedByThePropertyIsUsed) {
  pelmweb_test::TestTranslationService service({"--models", _folder.Path(), "--cache", _cache.Path()});
  // Without a port there is no address to hand to the run, so the test stops here.
  ASSERT_GT(service.Port(), 0);
  const auto run =
      RunPelmweb({"run", _folder / "script.xml", "-q", "--property", "PELMARWebServerURL=" + service.Url()});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // The service's address stands where the other test finds "embedded", which shows which service
  // did the work.
  EXPECT_TRUE(Contains(run.out, "translated by the " + service.Url() + " service")) << run.out;
}

TEST_F(RunTranslationTest, PelmwebTranslateTalksToTheSameService) {
  pelmweb_test::TestTranslationService service({"--models", _folder.Path(), "--cache", _cache.Path()});
  ASSERT_GT(service.Port(), 0);
  // The model is named relative to the service's --models folder, not by a path on the client's
  // side.
  const auto run =
      RunPelmweb({"translate", "bracket.step", "--native", "--server", service.Url(), "-o", _folder / "out.glb", "-q"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "data type: GLB")) << run.out;
  EXPECT_TRUE(Contains(run.out, "assembly: yes")) << run.out;
  // A GLB file begins with the four characters glTF; a missing file reads as empty and fails the
  // comparison.
  EXPECT_EQ(pelmweb_test::ReadTextFile(_folder / "out.glb").value_or("").substr(0, 4), "glTF");
}

TEST_F(RunTranslationTest, AModelTheServiceCannotTranslateFailsTheRunWithItsMessage) {
  const auto run = RunPelmweb({"run", _folder / "bad.xml", "-q"});
  // The script itself is well formed, so the exit code reflects the model that could not be
  // translated.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.out, "status error (ERROR_TRANSLATION_FAILED)")) << run.out;
  EXPECT_TRUE(Contains(run.out, "could not translate the model")) << run.out;
}

}  // namespace
