// Habits every subcommand shares: a failed write of the output is a failure,
// "-" is the standard input, what is read is bounded, and the tool loads its
// libraries only from its own folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PelmwebRunner.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::RunPelmweb;
using pelmweb_test::RunResult;

// The folder that holds examples/, for the rows with relative paths and for the test that passes a
// folder as input.
const std::string kSource = PELMWEB_TEST_SOURCE_DIR;

TEST(ToolHabits, AFailedWriteOfTheOutputIsAFailure) {
  // Linux fails each write to /dev/full with "no space left". Output as short as this can sit in a
  // buffer until it is flushed, so a tool that does not check the flush would report success.
  // `run` appears twice because its text and its JSON are both covered.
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

// A run path entry that is empty or relative is read from the current
// folder: a library planted where the tool is run would be loaded.
TEST(ToolHabits, LibrariesAreFoundOnlyBesideTheBinaries) {
  const std::string build = PELMWEB_TEST_BINARY_DIR;
  for (const std::string& binary :
       {build + "/tools/pelmweb", build + "/libPELMWebGroup.so", build + "/platform/libKORFramework.so",
        build + "/container-plugins/libPELMWebSTLDocType.so"}) {
    SCOPED_TRACE(binary);
    // The pointer's deleter is pclose, so the pipe is closed also when an ASSERT leaves the test
    // early.
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("readelf -d '" + binary + "'").c_str(), "r"), ::pclose);
    ASSERT_NE(pipe, nullptr);
    std::string dynamic;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) dynamic.append(buffer, n);
    // Guards the loop below: if readelf were absent or printed nothing, no tag would be found and
    // the test would pass without having checked a thing.
    ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
    // A binary can carry either kind of entry, and having neither is fine.
    for (const char* tag : {"Library runpath: [", "Library rpath: ["}) {
      const std::size_t at = dynamic.find(tag);
      if (at == std::string::npos) continue;
      const std::size_t start = at + std::string(tag).size();
      // The added colon keeps an empty last entry, which getline would otherwise drop: "$ORIGIN:"
      // becomes "$ORIGIN::" and yields "$ORIGIN" and "", and the "" fails the check. An empty list
      // yields one empty entry in the same way.
      std::stringstream entries(dynamic.substr(start, dynamic.find(']', start) - start) + ":");
      for (std::string entry; std::getline(entries, entry, ':');)
        EXPECT_TRUE(entry.starts_with("/") || entry.starts_with("$ORIGIN")) << "entry \"" << entry << "\"";
    }
  }
}

TEST(ToolHabits, InputIsBoundedAndFoldersAreRefused) {
  // Stays set for the whole test, so each run below has the small limit.
  pelmweb_test::ScopedEnv limit("PELMWEB_MAX_INPUT_BYTES", "4096");
  // /dev/zero never ends and tells no size beforehand, so the limit has to be applied to the bytes
  // as they are read.
  const RunResult archive = RunPelmweb({"archive", "list", "/dev/zero"});
  EXPECT_EQ(archive.exitCode, 1);
  EXPECT_NE(archive.err.find("larger than 4096 bytes"), std::string::npos) << archive.err;
  for (const char* subcommand : {"xml", "run"}) {
    SCOPED_TRACE(subcommand);
    const RunResult zero = RunPelmweb({subcommand, "/dev/zero"});
    EXPECT_EQ(zero.exitCode, 1);
    EXPECT_NE(zero.err.find("larger than 4096 bytes"), std::string::npos) << zero.err;
    const RunResult folder = RunPelmweb({subcommand, kSource + "/examples"});
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_NE(folder.err.find("it is a folder"), std::string::npos) << folder.err;
  }
  // A regular file over the limit is refused by its size, unread (a sparse
  // file of 1 GiB would take seconds to read); so is a model a script
  // loads.
  pelmweb_test::TempFolder scratch;
  const std::string huge = scratch / "huge.stl";
  pelmweb_test::WriteTextFile(huge, "");
  ASSERT_EQ(::truncate(huge.c_str(), 1LL << 30), 0);
  const RunResult sparse = RunPelmweb({"xml", huge});
  EXPECT_EQ(sparse.exitCode, 1);
  EXPECT_NE(sparse.err.find("larger than 4096 bytes"), std::string::npos) << sparse.err;
  // The script itself is far below 4096 bytes, so the only thing that can be refused here is the
  // model it names.
  pelmweb_test::WriteTextFile(scratch / "load.xml", "<Script><Load>" + huge + "</Load></Script>");
  const RunResult model = RunPelmweb({"run", scratch / "load.xml"});
  EXPECT_EQ(model.exitCode, 1);
  EXPECT_NE(model.err.find("more than the limit of 4096"), std::string::npos) << model.out << model.err;
}

TEST(ToolHabits, ADashIsTheStandardInput) {
  pelmweb_test::TempFolder folder;
  pelmweb_test::WriteTextFile(folder / "in.xml",
                              "<Script><VIEWPOINT type=\"3D\"><Zoom value=\"2\"/></VIEWPOINT></Script>");
  // Makes the archive that the third row feeds to "archive list -".
  const RunResult pack = RunPelmweb({"archive", "pack", "-o", folder / "a.arc", "--name", "A", folder / "in.xml"});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  // The md5 row must stay last: the comparison after the loop reads the output file that the last
  // row leaves behind.
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string expected;
  } rows[] = {
      {{"xml", "-"}, folder / "in.xml", "<Zoom value=\"2\"/>"},
      {{"run", "-"}, folder / "in.xml", "zoom=2"},
      {{"archive", "list", "-"}, folder / "a.arc", "in.xml"},
      {{"md5", "-"}, folder / "in.xml", "0"},  // a key: 32 hexadecimal digits
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.front());
    // Run through a shell, since the input has to come by redirection. After the cd, out and err
    // land in the test's folder, where each row overwrites those of the row before.
    std::string command = "cd " + pelmweb_test::ShellQuote(folder.Path()) + " && " +
                          pelmweb_test::ShellQuote(std::string(PELMWEB_TEST_BINARY_DIR) + "/tools/pelmweb");
    // The arguments are not quoted, so a row may only hold words without spaces or characters
    // special to the shell.
    for (const std::string& a : row.args) command += " " + a;
    command += " < " + pelmweb_test::ShellQuote(row.input) + " > out 2> err";
    EXPECT_EQ(std::system(command.c_str()), 0) << pelmweb_test::ReadTextFile(folder / "err").value_or("");
    const std::string out = pelmweb_test::ReadTextFile(folder / "out").value_or("");
    EXPECT_NE(out.find(row.expected), std::string::npos) << out;
  }
  // The key of the text read is the key of the same text given as TEXT.
  const std::string text = pelmweb_test::ReadTextFile(folder / "in.xml").value_or("");
  const std::string fromStdin = pelmweb_test::ReadTextFile(folder / "out").value_or("");
  // Compared whole, line end included.
  EXPECT_EQ(fromStdin, RunPelmweb({"md5", text}).out);
}

TEST(ToolHabits, PackingNothingIsAUsageError) {
  pelmweb_test::TempFolder folder;
  const RunResult r = RunPelmweb({"archive", "pack", "-o", folder / "a.arc", "--name", "A"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("no FILE to pack"), std::string::npos) << r.err;
  // The error must come before the archive is created: not even an empty file may be left.
  EXPECT_FALSE(pelmweb_test::ReadTextFile(folder / "a.arc").has_value());
}

}  // namespace
