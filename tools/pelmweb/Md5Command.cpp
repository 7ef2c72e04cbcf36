// pelmweb md5 [TEXT | -f FILE]: the MD5 key of a text, as the viewer computes
// its authentication keys, or the MD5 digest of a file's bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "KORUnicodeString.h"
#include "PELMWebMD5.h"
#include "PELMWebProgress.h"
#include "PelmwebCommand.h"
#include "ToolIo.h"

namespace {

constexpr const char* kFooter =
    "With TEXT: the key of the text as the viewer computes it, the MD5 digest of the\n"
    "text's UTF-8 bytes (up to any zero byte; invalid UTF-8 in the argument becomes\n"
    "U+FFFD first), as 32 lower-case hexadecimal digits.\n"
    "With -f FILE: the digest of the file's bytes in the same form (\"-\" reads the\n"
    "standard input). With neither, the standard input is hashed.";

// Prints `line` and a line break; exit 1 with a message when the standard
// output cannot take it.
int PrintLine(const char* line) {
  if (std::printf("%s\n", line) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "pelmweb md5: cannot write the standard output: %s\n", std::strerror(errno));
    return kExitFailure;
  }
  return kExitOk;
}

// Blocks small enough to stay in the processor's nearest caches between the
// copy out of the page cache and the digest: of 32 KiB to 512 KiB, 64 KiB
// gave the fastest whole runs.
constexpr std::size_t kBlock = 1u << 16;

int PrintFileDigest(const std::string& path) {
  const bool standardInput = path.empty() || path == "-";
  const int fd = standardInput ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "pelmweb md5: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return kExitFailure;
  }
  if (!standardInput) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  PELMWebMD5 md5;
  md5.Init();
  const auto chunk = std::make_unique<char[]>(kBlock);
  struct stat st {};
  const std::int64_t size = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
  PELMWebProgress progress("md5", standardInput ? "standard input" : path, size);
  std::int64_t done = 0;
  long n;
  while ((n = tool_io::ReadFull(fd, chunk.get(), kBlock)) > 0) {
    md5.Update(chunk.get(), static_cast<int>(n));
    done += n;
    if (!progress.Report(done)) {
      if (!standardInput) ::close(fd);
      return kExitFailure;
    }
  }
  const int error = errno;
  if (!standardInput) ::close(fd);
  if (n < 0) {
    std::fprintf(stderr, "pelmweb md5: cannot read %s: %s\n", standardInput ? "the standard input" : path.c_str(),
                 std::strerror(error));
    return kExitFailure;
  }
  progress.Finish(true);
  unsigned char digest[16];
  md5.Final(digest);
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return PrintLine(hex);
}

int RunMd5(bool hasText, const std::string& text, const std::string& path) {
  if (!hasText) return PrintFileDigest(path);
  // "-": the key of the text on the standard input (bounded, as every text
  // read whole).
  std::string input = text;
  if (text == "-") {
    std::string error;
    if (!ReadInputFile("-", input, error)) {
      std::fprintf(stderr, "pelmweb md5: %s\n", error.c_str());
      return kExitFailure;
    }
  }
  const KORUnicodeString key = PELMWebMD5::ComputeMD5Key(KORUnicodeString(input.c_str()));
  return PrintLine(key.ConvertToChar());
}

const PelmwebCommand command("md5", "Print the MD5 key of a text or the MD5 digest of a file", [](CLI::App& app) {
  auto text = std::make_shared<std::string>();
  auto path = std::make_shared<std::string>();
  CLI::Option* textOption =
      app.add_option("TEXT", *text, "text whose key to print (\"-\": the text on the standard input)");
  app.add_option("-f,--file", *path, "file whose digest to print (\"-\": the standard input)")->excludes(textOption);
  app.footer(kFooter);
  return [text, path, textOption] { return RunMd5(textOption->count() > 0, *text, *path); };
});

}  // namespace
