/*
 * Backs command-line tools with descriptor loops, an output file that appears at its target only
 * when complete, limits read from the environment, and bounded whole-file reading. A ReplacingFile
 * goes through Open, Write and Commit in that order; Close may come before Commit to free the
 * descriptor early. Its descriptor and temporary name record what is still owed, so the destructor
 * undoes whatever was not finished. Failures come back as false or -1, with the reason in errno or
 * an error string.
 */
#include "ToolIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace tool_io {

long ReadFull(int fd, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0) {
      // A signal that arrives before any byte moved is no failure: the same read is tried again.
      if (errno == EINTR) continue;
      return -1;
    }
    // A read of 0 is the end of input, so the count may be less than `size`, and is 0 on empty
    // input.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

// A write may take only part of the bytes; the pointer and the remaining size move on together
// until nothing is left.
bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

ReplacingFile::~ReplacingFile() {
  if (_fd >= 0) ::close(_fd);
  if (!_temporary.empty()) ::unlink(_temporary.c_str());
}

// For "out/a.png" the pattern is "out/.a.png.XXXXXX". Sharing the target's folder keeps both names
// on one file system, which rename needs.
bool ReplacingFile::Open(const std::string& target, std::string& error) {
  _target = target;
  const std::filesystem::path path(target);
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string hidden = ".";  // built in steps: GCC 12 warns (-Wrestrict) on "." + a string
  hidden += path.filename().string();
  hidden += ".XXXXXX";
  std::string pattern = (folder / hidden).string();
  // mkostemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  _fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (_fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // Set only once the file exists: after a failed Open the destructor has nothing to unlink.
  _temporary = name.data();
  // mkostemp makes the file for its owner alone; give it the permissions an
  // ordinary new file gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(_fd, 0666 & ~mask);
  return true;
}

bool ReplacingFile::Write(const char* bytes, std::size_t size, std::string& error) {
  if (WriteAll(_fd, bytes, size)) return true;
  error = std::strerror(errno);
  return false;
}

// A repeated call touches no descriptor and gives the first outcome again, so Commit still refuses
// after an earlier failed Close.
bool ReplacingFile::Close(std::string& error) {
  if (_fd < 0) {
    if (_closeError.empty()) return true;
    error = _closeError;
    return false;
  }
  const bool synced = ::fsync(_fd) == 0;
  // Saved before close can overwrite errno; when both calls fail, the fsync reason is the one
  // reported.
  int code = errno;
  const bool closed = ::close(_fd) == 0;
  if (synced && !closed) code = errno;
  // Cleared even when close failed, so the destructor does not close the same number twice.
  _fd = -1;
  if (!synced || !closed) {
    error = _closeError = std::strerror(code);
    return false;
  }
  return true;
}

bool ReplacingFile::Commit(std::string& error) {
  if (!Close(error)) return false;
  if (::rename(_temporary.c_str(), _target.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  // The temporary name is gone after the rename; forgetting it keeps the destructor from
  // unlinking. When the rename fails, the name stays and the destructor removes the file.
  _temporary.clear();
  return true;
}

}  // namespace tool_io

namespace {

// Empty when the variable `name` is unset or a decimal whole number from
// `least` to `most`; else the sentence that says what is wrong with it.
std::string CheckWholeNumber(const char* name, unsigned long long least, unsigned long long most, const char* what) {
  const char* text = std::getenv(name);
  if (text == nullptr) return "";
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  // strtoull would wrap "-1" to the largest value, hence the sign test. "12x" fails on the
  // leftover character, an empty text on `end == text`, and a number too big for the type on
  // errno.
  if (end != text && *end == '\0' && errno == 0 && *text != '-' && *text != '+' && *text != ' ' && value >= least &&
      value <= most)
    return "";
  return std::string(name) + "=" + text + " is not " + what;
}

}  // namespace

std::string CheckMaxInputBytes() {
  constexpr unsigned long long kAny = ~0ULL;
  struct Setting {
    const char* name;
    unsigned long long least, most;
    const char* what;
  };
  // The mesh reader's limits are read by the document types, which fall back
  // to their defaults on a bad value: the tool says so before any work.
  static constexpr Setting kSettings[] = {
      {"PELMWEB_MAX_INPUT_BYTES", 1, kAny, "a number of bytes above 0"},
      {"PELMWEB_MESH_READER_CPU_SECONDS", 1, 24 * 3600, "a whole number of seconds from 1 to 86400"},
      {"PELMWEB_MESH_READER_MAX_BYTES", 64ULL << 20, kAny, "a number of bytes of at least 67108864 (64 MiB)"},
      {"PELMWEB_MESH_READER_WARM_BYTES", 0, kAny, "a number of bytes (0: none)"},
      {"PELMWEB_MESH_READER_SPARE", 0, 1, "0 or 1"},
  };
  for (const Setting& setting : kSettings)
    if (std::string bad = CheckWholeNumber(setting.name, setting.least, setting.most, setting.what); !bad.empty())
      return bad;
  return "";
}

// An unusable value such as "12x" or "0" falls back to 256 << 20, or 268435456 bytes, without a
// message; CheckMaxInputBytes is what reports it.
std::size_t MaxInputBytes() {
  if (const char* text = std::getenv("PELMWEB_MAX_INPUT_BYTES")) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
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
  // The standard input gets a deleter that does nothing, so it stays open; an opened file is
  // closed on every return.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      raw, standardInput ? [](std::FILE*) { return 0; } : &std::fclose);
  struct stat info {};
  // If fstat fails, `info` stays zeroed, neither type test matches, and the running count alone
  // enforces the limit.
  if (::fstat(::fileno(raw), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = "cannot read " + name + ": it is a folder";
    return false;
  }
  // A regular file over the limit is refused by its size, unread; anything
  // else (the standard input, a pipe) by the running count below.
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > limit) {
    error = name + " is larger than " + std::to_string(limit) +
            " bytes (the limit; PELMWEB_MAX_INPUT_BYTES sets another)";
    return false;
  }
  content.clear();
  char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, raw)) > 0) {
    // Tested before appending, so `content` never exceeds the limit, while exactly `limit` bytes
    // pass. With a limit of 100000, a full chunk of 65536 leaves room for 34464 more.
    if (content.size() + got > limit) {
      error = name + " is larger than " + std::to_string(limit) +
              " bytes (the limit; PELMWEB_MAX_INPUT_BYTES sets another)";
      return false;
    }
    content.append(chunk, got);
  }
  // fread gives 0 both at the end and on an error; only ferror tells them apart.
  if (std::ferror(raw)) {
    error = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool FinishOutput(const char* subcommand) {
  // The stream's error flag may come from an earlier write while this flush succeeds; a zeroed
  // errno then selects the plain "write error" over a stale reason.
  errno = 0;
  const bool ok = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!ok)
    std::fprintf(stderr, "pelmweb %s: cannot write the output: %s\n", subcommand,
                 errno != 0 ? std::strerror(errno) : "write error");
  return ok;
}
