// Runs the built pelmweb tool's "base64" subcommand: texts and bytes larger
// than its blocks, from a file and from the standard input, the strict
// reading of texts, and failures to write.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

#include "PelmwebRunner.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::ShellQuote;

struct Result {
  int exitCode = -1;
  std::string out, err;
};

class Base64Command : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(Tool().c_str(), X_OK) != 0) GTEST_SKIP() << "pelmweb is not built";
  }
  static std::string Tool() { return std::string(PELMWEB_TEST_BINARY_DIR) + "/tools/pelmweb"; }
  std::string Path(const std::string& name) const { return _scratch / name; }

  // Runs `pelmweb base64 ARGS` with the shell redirections `redirect`
  // (default: the output to a file of the scratch folder).
  // `pipeFrom` names a file to pipe into the standard input.
  Result Run(const std::string& args, std::string redirect = "", const std::string& pipeFrom = "") {
    if (redirect.empty()) redirect = ">" + ShellQuote(Path("out"));
    const std::string command = (pipeFrom.empty() ? "" : "cat " + ShellQuote(pipeFrom) + " | ") + ShellQuote(Tool()) +
                                " base64 " + args + " " + redirect + " 2>" + ShellQuote(Path("err"));
    const int status = std::system(command.c_str());
    Result r;
    if (status != -1 && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    r.out = pelmweb_test::ReadTextFile(Path("out")).value_or("");
    r.err = pelmweb_test::ReadTextFile(Path("err")).value_or("");
    return r;
  }

  pelmweb_test::TempFolder _scratch;
};

std::string Reference(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  out.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                                      static_cast<int>(bytes.size()))));
  return out;
}

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST_F(Base64Command, EncodesAndDecodesAcrossBlocks) {
  // Around the tool's block sizes (768 KiB of bytes, 1 MiB of text).
  for (const std::size_t n : {0u, 1u, 2u, 3u, 786431u, 786432u, 786433u, 2u * 786432u, 3000000u}) {
    SCOPED_TRACE(n);
    const std::string bytes = RandomBytes(n, static_cast<unsigned>(n));
    pelmweb_test::WriteTextFile(Path("in"), bytes);
    const std::string text = n ? Reference(bytes) + "\n" : "";
    for (const std::string& source : {ShellQuote(Path("in")), std::string("< ") + ShellQuote(Path("in"))}) {
      const bool standardInput = source[0] == '<';
      const Result encoded = Run(standardInput ? "encode" : "encode " + source,
                                 standardInput ? source + " >" + ShellQuote(Path("out")) : "");
      ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
      ASSERT_TRUE(encoded.out == text);
    }
    pelmweb_test::WriteTextFile(Path("text"), text);
    Result decoded = Run(ShellQuote(Path("text")).insert(0, "decode "));
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    ASSERT_TRUE(decoded.out == bytes);
    decoded = Run("decode", "< " + ShellQuote(Path("text")) + " >" + ShellQuote(Path("out")));
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    ASSERT_TRUE(decoded.out == bytes);
  }
}

TEST_F(Base64Command, DecodesWrappedAndConcatenatedTexts) {
  const std::string bytes = RandomBytes(2000000, 9);
  const std::string text = Reference(bytes);
  std::string wrapped;
  for (std::size_t i = 0; i < text.size(); i += 76) wrapped += text.substr(i, 76) + "\r\n";
  pelmweb_test::WriteTextFile(Path("text"), wrapped + Reference("ab") + " \t" + Reference("c"));
  const Result r = Run("decode " + ShellQuote(Path("text")));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out == bytes + "abc");
}

// A bad text gives exit 1 and leaves the output file empty, whether the
// problem is found before decoding (a file) or while decoding (a pipe), and
// far past the first block.
TEST_F(Base64Command, RefusesTextsThatAreNotStrictBase64) {
  const std::string good = Reference(RandomBytes(1500000, 4));
  const struct {
    std::string text;
    const char* message;
  } rows[] = {
      {good + "*", "invalid character 0x2a at offset 2000000"},
      {good + "QQ=A", "character after \"=\" at offset 2000003"},
      {good + "Q===", "misplaced \"=\" at offset 2000001"},
      {good + "QUJ", "incomplete last group (3 characters)"},
      {"QU\xc3\xa9", "invalid character 0xc3 at offset 2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    pelmweb_test::WriteTextFile(Path("text"), row.text);
    Result r = Run("decode " + ShellQuote(Path("text")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.size(), 0u);
    // From a pipe, the output file is cut back to where it was.
    pelmweb_test::WriteTextFile(Path("out"), "kept");
    r = Run("decode", ">>" + ShellQuote(Path("out")), Path("text"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "kept");
    r = Run("decode", "", Path("text"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.size(), 0u);
  }
}

TEST_F(Base64Command, FailsWhenTheOutputCannotBeWritten) {
  pelmweb_test::WriteTextFile(Path("in"), RandomBytes(100, 1));
  pelmweb_test::WriteTextFile(Path("text"), "YWJj\n");
  for (const std::string& args : {"encode " + ShellQuote(Path("in")), "decode " + ShellQuote(Path("text"))}) {
    SCOPED_TRACE(args);
    const Result r = Run(args, ">/dev/full");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot write the standard output"), std::string::npos) << r.err;
  }
  const Result missing = Run("encode " + ShellQuote(Path("missing")));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
}

}  // namespace
