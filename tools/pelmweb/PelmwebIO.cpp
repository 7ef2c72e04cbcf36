/*
 * Reads whole inputs into memory under a byte limit and confirms that the standard output was
 * written. ReadInputFile takes its limit from MaxInputBytes unless the caller gives one.
 */
#include "PelmwebIO.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

std::size_t MaxInputBytes() {
  if (const char* text = std::getenv("PELMWEB_MAX_INPUT_BYTES")) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // An empty value, 0 or trailing text as in "12k" falls back to the default.
    if (end != text && *end == '\0' && value > 0) return static_cast<std::size_t>(value);
  }
  return std::size_t{256} << 20;
}

bool ReadInputFile(const std::string& path, std::string& content, std::string& error, const std::string& what,
                   std::size_t limit) {
  const bool standardInput = path == "-";
  const std::string name = standardInput ? std::string("the standard input") : what + path;
  std::FILE* raw = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (raw == nullptr) {
    error = "cannot open " + name + ": " + std::strerror(errno);
    return false;
  }
  // The standard input gets a deleter that does nothing and stays open; other files are closed on
  // every return.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      raw, standardInput ? [](std::FILE*) { return 0; } : &std::fclose);
  struct stat info {};
  // Opening a folder for reading can succeed, with only the read failing, so it is checked here.
  if (::fstat(::fileno(raw), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = "cannot read " + name + ": it is a folder";
    return false;
  }
  content.clear();
  char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, raw)) > 0) {
    // Checked before appending, so the content never exceeds the limit and an endless device is
    // stopped.
    if (content.size() + got > limit) {
      error = name + " is larger than " + std::to_string(limit) +
              " bytes (the limit; PELMWEB_MAX_INPUT_BYTES sets another)";
      return false;
    }
    content.append(chunk, got);
  }
  if (std::ferror(raw)) {
    error = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool FinishOutput(const char* subcommand) {
  // The stream's error flag may come from an earlier write, so a stale errno must not be given as
  // the reason.
  errno = 0;
  const bool ok = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!ok)
    std::fprintf(stderr, "pelmweb %s: cannot write the output: %s\n", subcommand,
                 errno != 0 ? std::strerror(errno) : "write error");
  return ok;
}
