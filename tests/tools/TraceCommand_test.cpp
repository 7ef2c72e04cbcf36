// Runs the built pelmweb tool's "trace" subcommands: the key and code table,
// decoding trace files (written here from the cipher alone, and by the tool
// itself), tracing one message, and the items of the settings file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "PELMWebTraceCipher.h"
#include "PelmwebRunner.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::ReadTextFile;
using pelmweb_test::RunPelmweb;
using pelmweb_test::RunResult;
using pelmweb_test::ScopedEnv;
using pelmweb_test::ShellQuote;
using pelmweb_test::TempFolder;
using pelmweb_test::WriteTextFile;
using Key = PELMWebTraceCipher::Key;

// Builds one enciphered record: the marker, the length in decimal, a colon, the code text and a
// line feed. The length counts the plain bytes, not the code text, which is padded to whole blocks
// of 8 bytes at two characters a byte: 5 bytes give 16 characters and 9 give 32. Taking size()
// keeps zero bytes inside a message.
std::string Line(const std::string& plain, const Key& key = PELMWebTraceCipher::DefaultKey()) {
  return "@#$" + std::to_string(plain.size()) + ":" + PELMWebTraceCipher::Encode(plain.data(), plain.size(), key) +
         "\n";
}

// Runs a shell command line around the tool ("PELMWEB" stands for it) and
// gives its exit code and standard error.
RunResult RunShell(const std::string& commandLine) {
  TempFolder scratch;
  std::string command = commandLine;
  const std::string tool = ShellQuote(std::string(PELMWEB_TEST_BINARY_DIR) + "/tools/pelmweb");
  // Only the first "PELMWEB" is replaced, so the command has to name the tool before any path that
  // might contain the word. Without the word, find gives npos and replace throws.
  command.replace(command.find("PELMWEB"), 7, tool);
  // Added at the end of the line, so it applies to the last command there. The standard output is
  // left to the caller's own redirections.
  command += " 2>" + ShellQuote(scratch / "err");
  const int status = std::system(command.c_str());
  RunResult result;
  // If the shell could not be started or was killed by a signal, exitCode keeps the value
  // RunResult starts with.
  if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.err = ReadTextFile(scratch / "err").value_or("");
  return result;
}

// Gives each test a folder of its own and a known environment, which the tool inherits. A test
// that needs another value declares a further ScopedEnv in its body or in an inner block. When the
// tool has not been built, the tests are skipped instead of failing.
class TraceCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access((std::string(PELMWEB_TEST_BINARY_DIR) + "/tools/pelmweb").c_str(), X_OK) != 0)
      GTEST_SKIP() << "pelmweb is not built";
  }
  // Has to stay above `_settings`: members are initialised in the order they are declared, and
  // `_settings` takes this folder's path.
  TempFolder _folder;
  // Every run: a settings folder of the test's own and no trace variables.
  ScopedEnv _settings{"KORUserSettingPath", _folder.Path().c_str()};
  ScopedEnv _kobal{"KOBALOUTPUT", nullptr};
  ScopedEnv _rzv{"RZV_LOG_NAME", nullptr};
  ScopedEnv _key{PELMWebTraceCipher::kKeyVariable, nullptr};
};

TEST_F(TraceCommand, KeyPrintsTheKeyAndTheCodeTable) {
  // With no key set, the built-in key is printed. The second row gives its key with spaces and
  // capital letters, and it comes back in lower case, in four groups of eight digits.
  struct Row {
    const char* setting;
    std::string first;
  } rows[] = {
      {nullptr, "6b8f2c71 d43a95e0 1f7c3b2a 98e46d05"},
      {"00010203 04050607 08090A0B 0C0D0E0F", "00010203 04050607 08090a0b 0c0d0e0f"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.first);
    ScopedEnv key(PELMWebTraceCipher::kKeyVariable, row.setting);
    const RunResult result = RunPelmweb({"trace", "key"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, row.first);
    for (int byte = 0; byte < 256; ++byte) {
      ASSERT_TRUE(std::getline(lines, line)) << byte;
      EXPECT_EQ(line, PELMWebTraceCipher::CodeOf(static_cast<unsigned char>(byte))) << byte;
    }
    EXPECT_FALSE(std::getline(lines, line));
  }
  // The printed table and key are enough to read a line: the published XTEA
  // vector through the tool's key setting.
  ScopedEnv key(PELMWebTraceCipher::kKeyVariable, "000102030405060708090a0b0c0d0e0f");
  const std::string out = RunPelmweb({"trace", "key"}).out;
  std::vector<std::string> table;
  // Skips the key's line, so that an index into `table` is the byte value itself.
  std::istringstream lines(out.substr(out.find('\n') + 1));
  for (std::string line; std::getline(lines, line);) table.push_back(line);
  // Has to stop the test on a mismatch, since the table is indexed with any byte value below.
  ASSERT_EQ(table.size(), 256u);
  const unsigned char cipher[8] = {0x49, 0x7d, 0xf3, 0xd0, 0x72, 0x61, 0x2c, 0xb5};
  std::string text;
  // The record is put together from the printed table and not with Encode, so this checks the
  // table against a known result. Eight bytes are exactly one block, which leaves no padding to
  // think of.
  for (const unsigned char byte : cipher) text += table[byte];
  WriteTextFile(_folder / "vector", "@#$8:" + text + "\n");
  const RunResult decoded = RunPelmweb({"trace", "decode", _folder / "vector"});
  EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
  EXPECT_EQ(decoded.out, "[priority != 1] ABCDEFGH\n");
}

TEST_F(TraceCommand, DecodePrintsEveryMessageInOrder) {
  const std::string trace = std::string("plain start ") + Line("first secret\n") + "plain\nmiddle" + Line("") +
                            Line(std::string("bytes\0and \xC3\xA9", 12)) + "end";
  WriteTextFile(_folder / "trace", trace);
  const std::string expected = std::string("plain start \n[priority != 1] first secret\nplain\nmiddle\n") +
                               "[priority != 1] \n" + "[priority != 1] " + std::string("bytes\0and \xC3\xA9", 12) +
                               "\nend";
  const RunResult file = RunPelmweb({"trace", "decode", _folder / "trace"});
  EXPECT_EQ(file.exitCode, 0) << file.err;
  EXPECT_EQ(file.out, expected);
  const RunResult input =
      RunShell("PELMWEB trace decode - <" + ShellQuote(_folder / "trace") + " >" + ShellQuote(_folder / "out"));
  EXPECT_EQ(input.exitCode, 0) << input.err;
  EXPECT_EQ(ReadTextFile(_folder / "out").value_or(""), expected);

  // Another key reads nothing of it, and says that the key is not the one
  // the trace was written with; the plain messages are printed all the same.
  ScopedEnv key(PELMWebTraceCipher::kKeyVariable, "ffffffffffffffffffffffffffffffff");
  const RunResult other = RunPelmweb({"trace", "decode", _folder / "trace"});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_EQ(other.out.find("first secret"), std::string::npos);
  EXPECT_NE(other.out.find("plain start "), std::string::npos) << other.out;
  EXPECT_NE(other.err.find("line 1 (byte 12): does not decipher to text under the key"), std::string::npos)
      << other.err;
  EXPECT_NE(other.err.find("is PELMWEB_TRACE_KEY the key of the process that wrote the trace?"), std::string::npos);
}

// Many short records decode in one pass over the file.
TEST_F(TraceCommand, DecodeReadsLargeTracesInOnePass) {
  constexpr int kRecords = 100000;
  std::string trace;
  std::string expected;
  for (int i = 0; i < kRecords; ++i) {
    const std::string message(1, static_cast<char>('a' + i % 26));
    trace += Line(message);
    expected += "[priority != 1] " + message + "\n";
  }
  trace += "@#$1:!\n";  // the last record is broken: its line number is reported
  WriteTextFile(_folder / "large", trace);
  const RunResult result = RunPelmweb({"trace", "decode", _folder / "large"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("line " + std::to_string(kRecords + 1) + " "), std::string::npos) << result.err;
  EXPECT_EQ(result.out, expected);  // the good lines before it
  WriteTextFile(_folder / "large", trace.substr(0, trace.size() - 7));
  const RunResult good = RunPelmweb({"trace", "decode", _folder / "large"});
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_EQ(good.out, expected);
}

TEST_F(TraceCommand, DecodeFailsOnLinesThatDoNotDecode) {
  const std::string good = Line("hello");
  struct Row {
    const char* label;
    std::string trace;
    const char* message;
    const char* out = "";  // what decodes is printed all the same
  } rows[] = {
      {"no length", "ok\n@#$:abc\n", "line 2", "ok\n"},
      {"letters as length", "@#$x5:" + good.substr(5), "bad length"},
      {"short text", good.substr(0, good.size() - 3) + "\n", "characters where a length of 5 needs 16"},
      {"wrong length", "@#$9:" + good.substr(5), "needs 32"},
      {"bad characters", "@#$5:" + std::string(16, '@') + "\n", "not in the code table"},
      {"no line feed", good.substr(0, good.size() - 1), "no line feed"},
      {"huge length", "@#$9999999999:x\n", "bad length"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    WriteTextFile(_folder / "bad", row.trace);
    const RunResult result = RunPelmweb({"trace", "decode", _folder / "bad"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, row.out);
    EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
  }
  const RunResult missing = RunPelmweb({"trace", "decode", _folder / "missing"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;

  // Inputs are bounded.
  WriteTextFile(_folder / "huge", "");
  ASSERT_EQ(::truncate((_folder / "huge").c_str(), (64 << 20) + 1), 0);
  const RunResult huge = RunPelmweb({"trace", "decode", _folder / "huge"});
  EXPECT_EQ(huge.exitCode, 1);
  EXPECT_NE(huge.err.find("larger than 64 MiB"), std::string::npos) << huge.err;

  ScopedEnv key(PELMWebTraceCipher::kKeyVariable, "short");
  const RunResult badKey = RunPelmweb({"trace", "decode", _folder / "bad"});
  EXPECT_EQ(badKey.exitCode, 1);
  EXPECT_NE(badKey.err.find("PELMWEB_TRACE_KEY is not a key"), std::string::npos) << badKey.err;
}

TEST_F(TraceCommand, WriteTracesThroughTheFacility) {
  const std::string prefix = _folder / "w";
  const std::string file = prefix + "_Trace_D7.txt";
  {
    // With no output named, writing a trace is not an error: the tool says so and exits with 0.
    const RunResult off = RunPelmweb({"trace", "write", "Item", "1", "text"});
    EXPECT_EQ(off.exitCode, 0);
    EXPECT_EQ(off.out, "tracing off\n");
  }
  ScopedEnv kobal("KOBALOUTPUT", prefix.c_str());
  const RunResult filtered = RunPelmweb({"trace", "write", "Item", "1", "text"});
  EXPECT_EQ(filtered.exitCode, 0) << filtered.err;
  EXPECT_EQ(filtered.out, "filtered out\n");
  // A message that is filtered out does not even create the file.
  EXPECT_FALSE(ReadTextFile(file));

  const RunResult plain = RunPelmweb({"trace", "write", "Item", "1", "plain text", "--select"});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.out, "written\n");
  // Priority 1 is written as it stands, with no marker and no line feed added.
  EXPECT_EQ(ReadTextFile(file).value_or("missing"), "plain text");

  // The file is emptied by each new process; an enciphered message decodes back.
  const RunResult secret = RunPelmweb({"trace", "write", "Item", "5", "%s %d: not a format", "--select"});
  EXPECT_EQ(secret.exitCode, 0) << secret.err;
  // Any other priority is enciphered. Comparing the whole file also shows that the "plain text" of
  // the run before is gone, and that the percent signs were not taken as a format.
  EXPECT_EQ(ReadTextFile(file).value_or("missing"), Line("%s %d: not a format"));
  EXPECT_EQ(RunPelmweb({"trace", "decode", file}).out, "[priority != 1] %s %d: not a format\n");

  // The settings file selects the item without --select.
  WriteTextFile(_folder / "PELMARWebViewerTrace.xml",
                "<PELMARWebViewerTrace><Item Selected=\"yes\" Priority=\"3\"/></PELMARWebViewerTrace>");
  // The limit is inclusive: with Priority="3" a message of priority 3 is written and one of
  // priority 4 is not.
  EXPECT_EQ(RunPelmweb({"trace", "write", "Item", "3", "by the settings"}).out, "written\n");
  EXPECT_EQ(RunPelmweb({"trace", "write", "Item", "4", "above"}).out, "filtered out\n");

  {
    ScopedEnv console("KOBALOUTPUT", "console");
    // On the console only the priority 1 message is shown, on the standard error. The priority 2
    // one is dropped, which still counts as success.
    const RunResult dropped = RunPelmweb({"trace", "write", "Item", "2", "hidden", "--select"});
    EXPECT_EQ(dropped.exitCode, 0);
    EXPECT_EQ(dropped.out.rfind("dropped", 0), 0u) << dropped.out;
    EXPECT_EQ(dropped.err, "");
    const RunResult shown = RunPelmweb({"trace", "write", "Item", "1", "shown", "--select"});
    EXPECT_EQ(shown.out, "written\n");
    EXPECT_EQ(shown.err, "shown");
  }
  {
    ScopedEnv key(PELMWebTraceCipher::kKeyVariable, "bad");
    // Priority 2 has to be enciphered, so a key that cannot be read makes the write fail.
    const RunResult noKey = RunPelmweb({"trace", "write", "Item", "2", "text", "--select"});
    EXPECT_EQ(noKey.exitCode, 1);
    EXPECT_NE(noKey.err.find("is not a key"), std::string::npos) << noKey.err;
  }

  // The folder does not exist, so the output cannot be opened. Unlike an output that was never
  // asked for, this exits with 1.
  ScopedEnv nowhere("KOBALOUTPUT", (_folder / "no/folder/w").c_str());
  const RunResult failed = RunPelmweb({"trace", "write", "Item", "1", "text", "--select"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find("the trace output is off"), std::string::npos) << failed.err;
}

TEST_F(TraceCommand, ItemsListsTheSettingsFile) {
  const RunResult none = RunPelmweb({"trace", "items"});
  EXPECT_EQ(none.exitCode, 0);
  // Without a settings file the defaults are listed and the exit code is 0; the note about the
  // missing file goes to the standard error.
  EXPECT_EQ(none.out, "AutoSelect=no AutoPriority=1\n");
  EXPECT_NE(none.err.find("no readable settings file"), std::string::npos);

  WriteTextFile(_folder / "PELMARWebViewerTrace.xml",
                "<PELMARWebViewerTrace AutoSelect=\"YES\" AutoPriority=\"12\">"
                "<B Selected=\"no\" Priority=\"4\"/><A Priority=\"0\"/><B Selected=\"yes\"/>"
                "</PELMARWebViewerTrace>");
  const RunResult listed = RunPelmweb({"trace", "items"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  // AutoPriority 12 is brought down to 9. The first "B" counts and the repeated one is ignored.
  // "A" has no Selected and takes AutoSelect's yes, and its priority of 0 comes out as 9.
  EXPECT_EQ(listed.out, "AutoSelect=yes AutoPriority=9\nB Selected=no Priority=4\nA Selected=yes Priority=9\n");
}

TEST_F(TraceCommand, UsageAndOutputErrors) {
  // Wrong usage gives 2, while a command that was understood but failed gives 1, as in the last
  // check here.
  EXPECT_EQ(RunPelmweb({"trace"}).exitCode, 2);
  EXPECT_EQ(RunPelmweb({"trace", "write", "Item", "high", "text"}).exitCode, 2);
  EXPECT_EQ(RunPelmweb({"trace", "write", "Item"}).exitCode, 2);
  EXPECT_EQ(RunPelmweb({"trace", "frobnicate"}).exitCode, 2);
  // On Linux every write to /dev/full fails for lack of space, so this shows that a lost output is
  // noticed.
  const RunResult full = RunShell("PELMWEB trace key >/dev/full");
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_NE(full.err.find("cannot write the standard output"), std::string::npos) << full.err;
}

}  // namespace
