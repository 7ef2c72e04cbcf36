// Runs the built pelmweb tool's "catalog" subcommand against the shipped
// catalogs (the test main points PELMWEB_CATALOG_PATH at them).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "PelmwebRunner.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::RunPelmweb;
using pelmweb_test::RunResult;

// These tests run the tool with catalog arguments and compare its exit code, standard output and
// error text with a table of expected rows. A successful lookup prints the message and a line end
// with nothing on the error stream; a failed one prints only to the error stream. SetUp skips each
// test when the executable is absent.
class CatalogCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access((std::string(PELMWEB_TEST_BINARY_DIR) + "/tools/pelmweb").c_str(), X_OK) != 0)
      GTEST_SKIP() << "pelmweb is not built";
  }
};

TEST_F(CatalogCommand, PrintsTheBuiltMessage) {
  // A parameter that is not given leaves its placeholder in the text: with only "bolt.korpart" the
  // second line stays "/p2".
  const struct {
    std::vector<std::string> args;
    const char* out;
  } rows[] = {
      {{"catalog", "PELMWebTranslationMessages", "ERROR_LOAD_FAILED", "bolt.korpart", "It's broken"},
       "Loading of bolt.korpart failed:\nIt's broken\n"},
      {{"catalog", "PELMWebTranslationMessages", "ERROR_LOAD_FAILED", "bolt.korpart"},
       "Loading of bolt.korpart failed:\n/p2\n"},
      {{"catalog", "PELMWebViewer", "OPEN_FAILED"}, "Error while loading : \n"},
      {{"catalog", "PELMWebUnitsSettingsFrame", "SYMBOL_INCH"}, "in\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args[2]);
    const RunResult result = RunPelmweb(row.args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(CatalogCommand, MissingCatalogOrKeyFails) {
  // Exit code 1 stands for a lookup that fails, 2 for a missing argument.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* errMentions;
  } rows[] = {
      {{"catalog", "PELMWebViewer", "NO_SUCH_KEY"}, 1, "NO_SUCH_KEY"},
      {{"catalog", "NoSuchCatalog", "OPEN_FAILED"}, 1, "NoSuchCatalog"},
      {{"catalog", "../catalogs/PELMWebViewer", "OPEN_FAILED"}, 1, "../catalogs/PELMWebViewer"},
      {{"catalog", "PELMWebViewer"}, 2, "KEY"},
  };
  for (const auto& row : rows) {
    // The last row has two arguments, so args[2] would read past its end.
    SCOPED_TRACE(row.args.back());
    const RunResult result = RunPelmweb(row.args);
    EXPECT_EQ(result.exitCode, row.exitCode);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(row.errMentions), std::string::npos) << result.err;
  }
}

}  // namespace
