// Runs the built pelmweb tool's "md5" subcommand: digests of files larger
// than its blocks, keys of texts, and failures to read or write.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "PelmwebRunner.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::ShellQuote;

// Drives the built binary from outside and compares its output, exit code and error text with
// expected values. Hex computes the expected digests with OpenSSL inside the test process. Both
// tests skip when the path from Tool cannot be executed, so a build without the tool does not fail
// here.
std::string Tool() { return std::string(PELMWEB_TEST_BINARY_DIR) + "/tools/pelmweb"; }

// Formats each byte as two digits, so a byte of 0x0a gives "0a" and an MD5 digest gives 32
// characters; the third char of the buffer holds the terminating NUL.
std::string Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

TEST(Md5Command, DigestsFilesAndTexts) {
  if (::access(Tool().c_str(), X_OK) != 0) GTEST_SKIP() << "pelmweb is not built";
  pelmweb_test::TempFolder scratch;
  std::mt19937 rng(5);
  // The sizes cover the empty file, one byte, and one below, at and above 131072; the fixed seed
  // gives the same bytes on each run.
  for (const std::size_t n : {0u, 1u, 131071u, 131072u, 131073u, 1000000u}) {
    SCOPED_TRACE(n);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    pelmweb_test::WriteTextFile(scratch / "in", bytes);
    EXPECT_EQ(pelmweb_test::RunPelmweb({"md5", "-f", scratch / "in"}).out, Hex(bytes) + "\n");
  }
  EXPECT_EQ(pelmweb_test::RunPelmweb({"md5", "abc"}).out, Hex("abc") + "\n");
  const pelmweb_test::RunResult missing = pelmweb_test::RunPelmweb({"md5", "-f", scratch / "missing"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos);
}

TEST(Md5Command, FailsWhenTheOutputCannotBeWritten) {
  if (::access(Tool().c_str(), X_OK) != 0) GTEST_SKIP() << "pelmweb is not built";
  pelmweb_test::TempFolder scratch;
  pelmweb_test::WriteTextFile(scratch / "in", "abc");
  for (const std::string& args : {std::string("abc"), "-f " + ShellQuote(scratch / "in")}) {
    SCOPED_TRACE(args);
    // Writes to /dev/full fail with "no space left", while the error text still reaches a real
    // file.
    const std::string command = ShellQuote(Tool()) + " md5 " + args + " >/dev/full 2>" + ShellQuote(scratch / "err");
    const int status = std::system(command.c_str());
    // WEXITSTATUS has a meaning only after a normal exit, hence the fatal check first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(pelmweb_test::ReadTextFile(scratch / "err").value_or("").find("cannot write the standard output"),
              std::string::npos);
  }
}

}  // namespace
