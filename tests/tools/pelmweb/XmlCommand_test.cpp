// Runs the built pelmweb tool: `pelmweb xml FILE`.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "PelmwebRunner.h"

namespace {

using ToolRun = pelmweb_test::RunResult;

// Fixture that gives each test its own folder for input files and skips the test when the tool
// cannot be executed.
class XmlCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access((std::string(PELMWEB_TEST_BINARY_DIR) + "/tools/pelmweb").c_str(), X_OK) != 0)
      GTEST_SKIP() << "pelmweb is not built";
  }

  // Returns the full path, ready to be passed to the tool or looked for in its messages.
  std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = _folder / name;
    pelmweb_test::WriteTextFile(path, content);
    return path;
  }

  ToolRun Xml(const std::string& file) { return pelmweb_test::RunPelmweb({"xml", file}); }

  pelmweb_test::TempFolder _folder;
};

// The input has a byte order mark, a comment and no line breaks. The output drops the first two
// and indents by two spaces, and the ampersand in the attribute must come out escaped again.
TEST_F(XmlCommandTest, PrintsTheParsedTreeBack) {
  const std::string path = WriteFile("in.xml",
                                     "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- c --><Script><Load url=\"a&amp;b\"/>"
                                     "<StartCommand>PELMWebMeasure</StartCommand></Script>");
  const ToolRun run = Xml(path);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Script>\n"
            "  <Load url=\"a&amp;b\"/>\n"
            "  <StartCommand>PELMWebMeasure</StartCommand>\n"
            "</Script>\n");
  EXPECT_EQ(run.err, "");
  // Its own output reads back to the same text.
  EXPECT_EQ(Xml(WriteFile("again.xml", run.out)).out, run.out);
}

TEST_F(XmlCommandTest, MissingOrMalformedFilesFailWithAMessage) {
  // The two files are written while this table is being built, so they exist before the first run.
  const struct {
    const char* what;
    std::string path;
  } rows[] = {
      {"missing file", _folder / "absent.xml"},
      {"directory", _folder.Path()},
      {"malformed", WriteFile("bad.xml", "<a><b></a>")},
      {"empty", WriteFile("empty.xml", "")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const ToolRun run = Xml(row.path);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    // The message has to name the file that failed; its other wording is left open.
    EXPECT_NE(run.err.find(row.path), std::string::npos) << run.err;
  }
}

}  // namespace
