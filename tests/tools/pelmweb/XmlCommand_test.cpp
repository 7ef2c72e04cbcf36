// Runs the built pelmweb tool: `pelmweb xml FILE`.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct ToolRun {
  int exitCode;
  std::string out;
  std::string err;
};

class XmlCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _tool = std::string(PELMWEB_TEST_BINARY_DIR) + "/tools/pelmweb";
    if (::access(_tool.c_str(), X_OK) != 0) GTEST_SKIP() << "pelmweb is not built at " << _tool;
    char folder[] = "/tmp/pelmweb-xml-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    _folder = folder;
  }

  void TearDown() override {
    if (!_folder.empty()) (void)std::system(("rm -rf '" + _folder + "'").c_str());
  }

  std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = _folder + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  ToolRun Xml(const std::string& file) {
    const std::string out = _folder + "/stdout";
    const std::string err = _folder + "/stderr";
    const std::string command = "'" + _tool + "' xml '" + file + "' >'" + out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
  }

  std::string _tool;
  std::string _folder;
};

TEST_F(XmlCommandTest, PrintsTheParsedTreeBack) {
  const std::string path =
      WriteFile("in.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- c --><Script><Load url=\"a&amp;b\"/>"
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
  const struct {
    const char* what;
    std::string path;
  } rows[] = {
      {"missing file", _folder + "/absent.xml"},
      {"directory", _folder},
      {"malformed", WriteFile("bad.xml", "<a><b></a>")},
      {"empty", WriteFile("empty.xml", "")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const ToolRun run = Xml(row.path);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(row.path), std::string::npos) << run.err;
  }
}

}  // namespace
