// pelmweb md5 [TEXT | -f FILE]: the MD5 key of a text, as the viewer computes
// its authentication keys, or the MD5 digest of a file's bytes.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "KORUnicodeString.h"
#include "PELMWebMD5.h"
#include "PelmwebCommand.h"

namespace {

constexpr const char* kFooter =
    "With TEXT: the key of the text as the viewer computes it, the MD5 digest of the\n"
    "text's UTF-8 bytes (up to any zero byte; invalid UTF-8 in the argument becomes\n"
    "U+FFFD first), as 32 lower-case hexadecimal digits.\n"
    "With -f FILE: the digest of the file's bytes in the same form (\"-\" reads the\n"
    "standard input). With neither, the standard input is hashed.";

int PrintFileDigest(const std::string& path) {
  const bool standardInput = path.empty() || path == "-";
  FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (!file) {
    std::fprintf(stderr, "pelmweb md5: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return kExitFailure;
  }
  PELMWebMD5 md5;
  md5.Init();
  const auto chunk = std::make_unique<char[]>(1 << 20);
  std::size_t n;
  while ((n = std::fread(chunk.get(), 1, 1 << 20, file)) > 0) md5.Update(chunk.get(), static_cast<int>(n));
  const bool failed = std::ferror(file);
  if (!standardInput) std::fclose(file);
  if (failed) {
    std::fprintf(stderr, "pelmweb md5: cannot read %s\n", standardInput ? "the standard input" : path.c_str());
    return kExitFailure;
  }
  unsigned char digest[16];
  md5.Final(digest);
  for (const unsigned char byte : digest) std::printf("%02x", byte);
  std::printf("\n");
  return kExitOk;
}

int RunMd5(bool hasText, const std::string& text, const std::string& path) {
  if (!hasText) return PrintFileDigest(path);
  const KORUnicodeString key = PELMWebMD5::ComputeMD5Key(KORUnicodeString(text.c_str()));
  std::printf("%s\n", key.ConvertToChar());
  return kExitOk;
}

const PelmwebCommand command("md5", "Print the MD5 key of a text or the MD5 digest of a file", [](CLI::App& app) {
  auto text = std::make_shared<std::string>();
  auto path = std::make_shared<std::string>();
  CLI::Option* textOption = app.add_option("TEXT", *text, "text whose key to print");
  app.add_option("-f,--file", *path, "file whose digest to print (\"-\": the standard input)")->excludes(textOption);
  app.footer(kFooter);
  return [text, path, textOption] { return RunMd5(textOption->count() > 0, *text, *path); };
});

}  // namespace
