// Runs the built pelmweb tool's "archive" subcommand: pack, list and unpack,
// and its refusal of file names that would leave the target folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "KORListValKORUnicodeString.h"
#include "KORRawCollPV.h"
#include "PELMWebHuffmanDecoder.h"
#include "PELMWebHuffmanEncoder.h"
#include "PELMWebViewerArchiver.h"
#include "PelmwebRunner.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::RunResult;

// Drives the tool as a separate process, so the tests see only exit codes, the two output streams
// and the files left on disk. GoogleTest builds a new fixture object for each test, which gives
// each one an empty scratch folder and lets the same file names be used again.
class ArchiveCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a build without the tool reports skips
    // and not a row of failures.
    if (::access(Tool().c_str(), X_OK) != 0) GTEST_SKIP() << "pelmweb is not built";
  }

  static std::string Tool() { return std::string(PELMWEB_TEST_BINARY_DIR) + "/tools/pelmweb"; }

  // The arguments are taken by value, so putting "archive" in front leaves the caller's list as it
  // was. A caller that puts -q first therefore runs "archive -q pack ...", with the option before
  // the subcommand.
  RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), "archive");
    return pelmweb_test::RunPelmweb(args);
  }

  std::string Path(const std::string& name) const { return _scratch / name; }

  pelmweb_test::TempFolder _scratch;
};

TEST_F(ArchiveCommand, PackListUnpackGivesTheFilesBack) {
  // The fixed seed gives the same bytes on every run. The three inputs cover arbitrary binary
  // data, text with characters that XML must escape, and a file of no bytes; their sizes, 70000 +
  // 28 + 0, make the 70028 expected in the summaries.
  std::mt19937 rng(99);
  std::string binary(70000, '\0');
  for (char& c : binary) c = static_cast<char>(rng());
  const std::vector<std::pair<std::string, std::string>> files = {
      {"mesh.bin", binary}, {"notes.txt", "line one\nline two & <three>\n"}, {"empty", ""}};
  std::filesystem::create_directory(Path("in"));
  std::vector<std::string> args = {"pack", "-o", Path("models.arc"), "--name", "Models & co"};
  for (const auto& [name, bytes] : files) {
    pelmweb_test::WriteTextFile(Path("in/" + name), bytes);
    args.push_back(Path("in/" + name));
  }
  RunResult result = Run(args);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // A one-line summary on the standard error, unless -q.
  EXPECT_EQ(result.err.rfind("pelmweb archive: packed 3 files (70028 bytes) into " + Path("models.arc") + " (", 0), 0u)
      << result.err;
  // The same pack runs again over the existing models.arc, so this also covers writing onto an
  // archive that is already there.
  args.insert(args.begin(), "-q");
  EXPECT_EQ(Run(args).err, "");

  result = Run({"list", Path("models.arc")});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The archive's name comes first, with its "&" given back unescaped, then the files in the order
  // they were packed. Sizes are right-aligned in ten columns, followed by two spaces.
  EXPECT_EQ(result.out, "Models & co\n     70000  mesh.bin\n        28  notes.txt\n         0  empty\n");

  result = Run({"unpack", Path("models.arc"), "-C", Path("out")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "pelmweb archive: unpacked 3 files (70028 bytes) into " + Path("out") + "\n");
  // Comparing inside EXPECT_TRUE keeps a failure from printing 70000 binary bytes; only the name
  // is shown. A file that is missing reads as nullopt, which equals no string, so it fails too,
  // even for the empty one.
  for (const auto& [name, bytes] : files) EXPECT_TRUE(pelmweb_test::ReadTextFile(Path("out/" + name)) == bytes) << name;
}

TEST_F(ArchiveCommand, UnpackRefusesNamesThatLeaveTheFolder) {
  // An archive made by the library, with names that no pack would give.
  const std::vector<std::string> names = {
      "../evil", "/tmp/pelmweb-absolute-evil", "sub/evil", "sub\\evil", "..", ".", "", "good.txt", "good.txt", "link"};
  KORRawCollPV files;
  KORListValKORUnicodeString nameList;
  static char kBytes[] = "payload";
  // The sizes run parallel to the names and the contents, one entry for each. Seven is the length
  // of "payload" without the null that ends the array.
  const auto sizes = std::make_unique<std::int32_t[]>(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    files.Append(kBytes);
    sizes[i] = 7;
    nameList.Append(names[i].c_str());
  }
  char* archive = nullptr;
  ULONG size = 0;
  PELMWebViewerArchiver archiver;
  // The archive comes back in a buffer that the caller releases with free. Its length is in size,
  // which is why the string below is built from both and not from a terminator.
  archiver.ArchiveFiles(files, sizes.get(), "evil", nameList, archive, size);
  ASSERT_NE(archive, nullptr);
  pelmweb_test::WriteTextFile(Path("evil.arc"), std::string(archive, size));
  std::free(archive);
  // A link planted in the target folder must not be followed out of it.
  std::filesystem::create_directories(Path("deep/out"));
  // With the target one level down, "../evil" would land in deep/evil, still inside the scratch
  // folder, where the test can look for it and the cleanup removes it.
  pelmweb_test::WriteTextFile(Path("deep/target"), "untouched");
  std::filesystem::create_symlink(Path("deep/target"), Path("deep/out/link"));

  const RunResult result = Run({"unpack", Path("evil.arc"), "-C", Path("deep/out")});
  // Refusal goes name by name: good.txt is still written, but one refused name is enough to make
  // the exit code 1.
  EXPECT_EQ(result.exitCode, 1);
  for (const char* mention : {"../evil", "/tmp/pelmweb-absolute-evil", "sub/evil", "sub\\evil", "absolute path",
                              "path separator", "already unpacked", "link"})
    EXPECT_NE(result.err.find(mention), std::string::npos) << mention << "\n" << result.err;
  // The second good.txt is the one reported as already unpacked; the first keeps its content.
  EXPECT_EQ(pelmweb_test::ReadTextFile(Path("deep/out/good.txt")), "payload");
  EXPECT_EQ(pelmweb_test::ReadTextFile(Path("deep/target")), "untouched");
  EXPECT_FALSE(std::filesystem::exists(Path("deep/evil")));
  EXPECT_FALSE(std::filesystem::exists("/tmp/pelmweb-absolute-evil"));
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(Path("deep/out")))
    written.push_back(entry.path().filename().string());
  std::sort(written.begin(), written.end());
  // The iterator lists the planted link itself and does not follow it. Any other entry, such as a
  // "sub" folder or a file named "sub\evil", would break the equality.
  EXPECT_EQ(written, (std::vector<std::string>{"good.txt", "link"}));
}

// The files of the folder, sorted.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every output goes through a temporary file renamed over its target: a
// write that fails (here past a file size limit) leaves the old file and no
// temporary one, and a hard link in the target folder is replaced, not
// written through.
TEST_F(ArchiveCommand, OutputsReplaceTheirTargetsOnlyWhenWhole) {
  // Random bytes hardly compress, so both the archive and the unpacked file are far larger than
  // the limit set below, and each write is sure to hit it.
  std::mt19937 rng(3);
  std::string big(200000, '\0');
  for (char& c : big) c = static_cast<char>(rng());
  std::filesystem::create_directories(Path("in"));
  std::filesystem::create_directories(Path("out"));
  pelmweb_test::WriteTextFile(Path("in/f"), big);
  ASSERT_EQ(Run({"pack", "-o", Path("big.arc"), Path("in/f")}).exitCode, 0);

  // Fails past 64 KB, a signal for the overrun ignored so that the write
  // reports it.
  const auto limited = [&](const std::string& args) {
    // The limit and the ignored signal are set in the shell that std::system starts and are
    // inherited by the tool, so the test process itself stays unlimited. Without the trap, the
    // signal would end the tool before it could report anything. The args are pasted in as they
    // are, so callers must quote their paths first.
    const std::string command = "trap '' XFSZ; ulimit -f 64; " + pelmweb_test::ShellQuote(Tool()) + " archive " + args +
                                " 2>" + pelmweb_test::ShellQuote(Path("err"));
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  pelmweb_test::WriteTextFile(Path("out/old.arc"), "old archive");
  EXPECT_EQ(limited("pack -o " + pelmweb_test::ShellQuote(Path("out/old.arc")) + " " +
                    pelmweb_test::ShellQuote(Path("in/f"))),
            1);
  EXPECT_NE(pelmweb_test::ReadTextFile(Path("err")).value_or("").find("cannot write"), std::string::npos);
  EXPECT_EQ(pelmweb_test::ReadTextFile(Path("out/old.arc")), "old archive");
  pelmweb_test::WriteTextFile(Path("out/f"), "old file");
  EXPECT_EQ(
      limited("unpack " + pelmweb_test::ShellQuote(Path("big.arc")) + " -C " + pelmweb_test::ShellQuote(Path("out"))),
      1);
  EXPECT_EQ(pelmweb_test::ReadTextFile(Path("out/f")), "old file");
  // Exactly the two old names: a temporary file left by either failed command would be a third.
  EXPECT_EQ(Listing(Path("out")), (std::vector<std::string>{"f", "old.arc"}));

  // A hard link to a file outside the folder.
  std::filesystem::remove(Path("out/f"));
  pelmweb_test::WriteTextFile(Path("outside"), "outside");
  // Both names now stand for one file on disk. Opening out/f and writing to it would change
  // "outside" as well, whereas a rename over out/f only detaches that name.
  std::filesystem::create_hard_link(Path("outside"), Path("out/f"));
  const RunResult unpacked = Run({"unpack", Path("big.arc"), "-C", Path("out")});
  EXPECT_EQ(unpacked.exitCode, 0) << unpacked.err;
  EXPECT_TRUE(pelmweb_test::ReadTextFile(Path("out/f")) == big);
  EXPECT_EQ(pelmweb_test::ReadTextFile(Path("outside")), "outside");
  EXPECT_EQ(Listing(Path("out")), (std::vector<std::string>{"f", "old.arc"}));

  // An input that cannot be read twice (a pipe) is packed too.
  const std::string piped = "printf 'piped bytes' | " + pelmweb_test::ShellQuote(Tool()) + " archive pack -o " +
                            pelmweb_test::ShellQuote(Path("piped.arc")) + " /dev/stdin";
  // A pipeline's status is that of its last command, here the tool. The listing then shows 11, the
  // length of "piped bytes", and the name "stdin", the last part of the input's path.
  ASSERT_EQ(std::system(piped.c_str()), 0);
  const RunResult listed = Run({"list", Path("piped.arc")});
  EXPECT_NE(listed.out.find("11  stdin"), std::string::npos) << listed.out;

  // The listing on a full standard output.
  const std::string command = pelmweb_test::ShellQuote(Tool()) + " archive list " +
                              pelmweb_test::ShellQuote(Path("big.arc")) + " >/dev/full 2>/dev/null";
  // Every write to /dev/full fails for lack of space. With buffered output the error may appear
  // only at the flush, so the tool has to check its output before it exits.
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

TEST_F(ArchiveCommand, BadInputFailsWithAMessage) {
  pelmweb_test::WriteTextFile(Path("a"), "one");
  std::filesystem::create_directory(Path("other"));
  pelmweb_test::WriteTextFile(Path("other/a"), "two");
  pelmweb_test::WriteTextFile(Path("junk.arc"), "HUF\x00\x02junk");
  // Code 1 is for a command that was understood but failed, 2 for a command line that is
  // incomplete. The first row gives two different files whose last path part is the same, "a".
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* errMentions;
  } rows[] = {
      {{"pack", "-o", Path("x.arc"), Path("a"), Path("other/a")}, 1, "already packed"},
      {{"pack", "-o", Path("x.arc"), Path("missing")}, 1, "missing"},
      {{"list", Path("junk.arc")}, 1, "not an archive"},
      {{"unpack", Path("missing.arc")}, 1, "missing.arc"},
      {{"pack", Path("a")}, 2, "--output"},
      {{}, 2, "subcommand"},
  };
  for (const auto& row : rows) {
    // Traced by the expected message, since the last row has no arguments to show.
    SCOPED_TRACE(row.errMentions);
    const RunResult result = Run(row.args);
    EXPECT_EQ(result.exitCode, row.exitCode);
    EXPECT_NE(result.err.find(row.errMentions), std::string::npos) << result.err;
  }
  // Both failing pack rows name x.arc as their output, and neither may leave it behind.
  EXPECT_FALSE(std::filesystem::exists(Path("x.arc")));
}

// The document of a Huffman stream, and a document as a stream.
std::string Unhuff(const std::string& stream) {
  char* text = nullptr;
  ULONG length = 0;
  if (PELMWebHuffmanDecoder().Decompress(stream.data(), static_cast<ULONG>(stream.size()), text, length) != S_OK)
    return {};
  std::string document(text, length);
  std::free(text);
  return document;
}

// The counterpart of Unhuff: an edited document is compressed again into a valid stream, so that
// the tool's refusal comes from the document and not from the compression.
std::string Huff(const std::string& document) {
  char* stream = nullptr;
  ULONG length = 0;
  if (PELMWebHuffmanEncoder().Compress(document.data(), static_cast<int>(document.size()), stream, length) != S_OK)
    return {};
  std::string bytes(stream, length);
  std::free(stream);
  return bytes;
}

// Archives that are refused only after their first files were written out:
// unpack then changes nothing in the target folder (the old files stay, no
// temporary file is left, a folder made for the archive goes), and says why
// as list does.
TEST_F(ArchiveCommand, UnpackOfAnArchiveRefusedAtItsEndChangesNothing) {
  std::mt19937 rng(8);
  std::string big(300000, '\0');
  for (char& c : big) c = static_cast<char>(rng());
  std::filesystem::create_directories(Path("in"));
  pelmweb_test::WriteTextFile(Path("in/first"), big);
  pelmweb_test::WriteTextFile(Path("in/last"), "last file");
  ASSERT_EQ(Run({"pack", "-o", Path("good.arc"), Path("in/first"), Path("in/last")}).exitCode, 0);
  // The dereference relies on the pack asserted just above, which guarantees that the file exists.
  const std::string document = Unhuff(*pelmweb_test::ReadTextFile(Path("good.arc")));
  ASSERT_FALSE(document.empty());
  // The last "> in the document ends the start tag of the last file, so this is the index where
  // its Base64 text begins. The nine bytes of "last file" make 12 characters; the first row keeps
  // 5 of them and drops the other 7, and 5 is not a multiple of four.
  const std::size_t lastText = document.rfind("\">") + 2;
  const struct {
    const char* what;
    std::string document;
    const char* reason;
  } rows[] = {
      {"the last file's Base64 cut", document.substr(0, lastText + 5) + document.substr(lastText + 12),
       "a file text that is not Base64"},
      {"the root left open", document.substr(0, document.rfind("</XmlBase64>")), "malformed XML"},
      {"an element after the files", document.substr(0, document.rfind("</XmlBase64>")) + "<Other/></XmlBase64>\n",
       "an element that is not a file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    pelmweb_test::WriteTextFile(Path("bad.arc"), Huff(row.document));
    // Each row starts again from a folder that holds only the old file, so nothing from the row
    // before can hide a change.
    std::filesystem::remove_all(Path("out"));
    std::filesystem::create_directories(Path("out"));
    pelmweb_test::WriteTextFile(Path("out/first"), "old first");
    const RunResult listed = Run({"list", Path("bad.arc")});
    EXPECT_EQ(listed.exitCode, 1);
    // Nothing may be listed, not even the first file, whose entry is intact: the names can be
    // printed only once the whole archive has been accepted.
    EXPECT_EQ(listed.out, "");
    EXPECT_NE(listed.err.find(row.reason), std::string::npos) << listed.err;
    const RunResult unpacked = Run({"unpack", Path("bad.arc"), "-C", Path("out")});
    EXPECT_EQ(unpacked.exitCode, 1);
    EXPECT_EQ(unpacked.err, listed.err);
    EXPECT_EQ(Listing(Path("out")), (std::vector<std::string>{"first"}));
    EXPECT_EQ(pelmweb_test::ReadTextFile(Path("out/first")), "old first");
    // Two missing levels are asked for. Both have to go again after the failure, and checking the
    // upper one covers the lower.
    EXPECT_EQ(Run({"unpack", Path("bad.arc"), "-C", Path("out/new/deeper")}).exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(Path("out/new")));
  }

  // The good archive from a regular file and from the standard input.
  const RunResult listed = Run({"list", Path("good.arc")});
  // Packed without --name, the archive takes its own file name as its title.
  EXPECT_EQ(listed.out, "good.arc\n    300000  first\n         9  last\n");
  const std::string command = pelmweb_test::ShellQuote(Tool()) + " archive unpack - -C " +
                              pelmweb_test::ShellQuote(Path("piped")) + " <" +
                              pelmweb_test::ShellQuote(Path("good.arc"));
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(pelmweb_test::ReadTextFile(Path("piped/first")) == big);
  EXPECT_EQ(pelmweb_test::ReadTextFile(Path("piped/last")), "last file");
}

// list and unpack report their reading of the archive: "unpack" of its
// path, its size as total, the files counted up.
TEST_F(ArchiveCommand, ListAndUnpackReportProgress) {
  std::filesystem::create_directories(Path("in"));
  pelmweb_test::WriteTextFile(Path("in/a"), std::string(400000, 'a'));
  pelmweb_test::WriteTextFile(Path("in/b"), "b");
  ASSERT_EQ(Run({"pack", "-o", Path("p.arc"), Path("in/a"), Path("in/b")}).exitCode, 0);
  // The expected total is the size of the archive on disk, not the 400001 bytes of its contents.
  const auto size = static_cast<long long>(std::filesystem::file_size(Path("p.arc")));
  // The first element names its type so that the list's element type can be deduced; the bare
  // braces of the second cannot provide one.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list", Path("p.arc"), "--progress=json"},
                                               {"unpack", Path("p.arc"), "-C", Path("out"), "--progress=json"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult result = Run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    // Takes the standard error apart line by line, moving start past each newline. The parser
    // throws on anything that is not JSON, so a plain summary line among the reports would fail
    // the test.
    for (std::size_t end; (end = result.err.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(nlohmann::json::parse(result.err.substr(start, end - start)));
    ASSERT_FALSE(lines.empty()) << result.err;
    for (const nlohmann::json& line : lines) {
      EXPECT_EQ(line["operation"], "unpack");
      EXPECT_EQ(line["subject"], Path("p.arc"));
      EXPECT_EQ(line["total"], size);
    }
    // The last line closes the report: all bytes read and both files counted, for list as well,
    // although it writes no files.
    EXPECT_TRUE(lines.back()["ok"].get<bool>());
    EXPECT_EQ(lines.back()["done"], size);
    EXPECT_EQ(lines.back()["files_done"], 2);
    EXPECT_EQ(lines.back()["files_total"], 2);
  }
  EXPECT_EQ(pelmweb_test::ReadTextFile(Path("out/b")), "b");
}

}  // namespace
