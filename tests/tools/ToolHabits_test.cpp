// Habits every subcommand shares: a failed write of the output is a failure,
// "-" is the standard input, and what is read is bounded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PelmwebRunner.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::RunPelmweb;
using pelmweb_test::RunResult;

const std::string kSource = PELMWEB_TEST_SOURCE_DIR;

TEST(ToolHabits, AFailedWriteOfTheOutputIsAFailure) {
  const std::vector<std::vector<std::string>> rows = {
      {"uid", "http://srv/a/m.vzm"},    {"url", "UID/http/srv/a/m.vzm"},   {"catalog", "PELMWebViewer", "OPEN_FAILED"},
      {"xml", "examples/toolbars.xml"}, {"run", "examples/camera-3d.xml"}, {"run", "examples/camera-3d.xml", "--json"},
  };
  for (const auto& args : rows) {
    SCOPED_TRACE(args.front() + " " + args.back());
    const RunResult r = RunPelmweb(args, kSource, "/dev/full");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
  }
}

TEST(ToolHabits, InputIsBoundedAndFoldersAreRefused) {
  pelmweb_test::ScopedEnv limit("PELMWEB_MAX_INPUT_BYTES", "4096");
  for (const char* subcommand : {"xml", "run"}) {
    SCOPED_TRACE(subcommand);
    const RunResult zero = RunPelmweb({subcommand, "/dev/zero"});
    EXPECT_EQ(zero.exitCode, 1);
    EXPECT_NE(zero.err.find("larger than 4096 bytes"), std::string::npos) << zero.err;
    const RunResult folder = RunPelmweb({subcommand, kSource + "/examples"});
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_NE(folder.err.find("it is a folder"), std::string::npos) << folder.err;
  }
}

TEST(ToolHabits, ADashIsTheStandardInput) {
  pelmweb_test::TempFolder folder;
  pelmweb_test::WriteTextFile(folder / "in.xml",
                              "<Script><VIEWPOINT type=\"3D\"><Zoom value=\"2\"/></VIEWPOINT></Script>");
  const std::string input = pelmweb_test::ShellQuote(folder / "in.xml");
  for (const char* subcommand : {"xml", "run"}) {
    SCOPED_TRACE(subcommand);
    const std::string command = "cd " + pelmweb_test::ShellQuote(folder.Path()) + " && " +
                                pelmweb_test::ShellQuote(std::string(PELMWEB_TEST_BINARY_DIR) + "/tools/pelmweb") +
                                " " + subcommand + " - < " + input + " > out 2> err";
    EXPECT_EQ(std::system(command.c_str()), 0) << pelmweb_test::ReadTextFile(folder / "err").value_or("");
    const std::string out = pelmweb_test::ReadTextFile(folder / "out").value_or("");
    EXPECT_NE(out.find(std::string(subcommand) == "xml" ? "<Zoom value=\"2\"/>" : "zoom=2"), std::string::npos) << out;
  }
}

}  // namespace
