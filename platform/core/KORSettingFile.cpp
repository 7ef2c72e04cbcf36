/*
 * Keeps lists of unsigned 32-bit numbers under text keys in a line-based file. FormatSettings
 * makes the text that ReplaceFileAtomically can put on disk, and ReadWholeFile fetches the text
 * that ParseSettings turns back into values. Saves take turns through a FileLock on a neighbouring
 * lock file, and each renames a finished temporary file over the target, so a reader opens either
 * the old content or the new. To cover a read as well, acquire the FileLock before it and pass
 * lockHeld as true.
 */
#include "KORSettingFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace kor {

namespace {

constexpr std::string_view kHeader = "KORSettingRepository 1";
constexpr std::string_view kTrailer = "end";
constexpr std::string_view kSeparator = " = ";

// Blanks are escaped so that a written key cannot contain kSeparator, and '%' so that an escape is
// unambiguous. Bytes from 0x80 up pass unchanged, which leaves UTF-8 text readable.
bool MustEscape(unsigned char c) { return c <= 0x20 || c == 0x7F || c == '%'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void AppendKey(std::string_view key, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : key) {
    const auto u = static_cast<unsigned char>(c);
    if (MustEscape(u)) {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
}

bool DecodeKey(std::string_view text, std::string* key) {
  key->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u == '%') {
      // Both digits must lie within the text: "%4" has size 2, so 0 + 2 >= 2 refuses it, while
      // "%41" passes and gives 'A'.
      if (i + 2 >= text.size()) return false;
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      *key += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (MustEscape(u)) {
      return false;
    } else {
      *key += text[i];
    }
  }
  // Checked after decoding, because an escape such as "%0A" can bring in a byte that a key must
  // not hold.
  return IsValidSettingKey(*key);
}

bool ParseValues(std::string_view text, std::vector<unsigned int>* values) {
  values->clear();
  for (;;) {
    const std::size_t blank = text.find(' ');
    const std::string_view number = text.substr(0, blank);
    // Ten digits are enough for 4294967295 and keep v far from overflowing; 4294967296 also has
    // ten and falls to the range check below. An empty piece means no values, a doubled blank or a
    // blank at the end.
    if (number.empty() || number.size() > 10) return false;
    unsigned long long v = 0;
    for (char c : number) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    values->push_back(static_cast<unsigned int>(v));
    if (blank == std::string_view::npos) return true;
    text.remove_prefix(blank + 1);
  }
}

std::string Describe(int line, const char* what) { return "line " + std::to_string(line) + ": " + what; }

std::string ErrnoText(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Makes each leading part in turn: "/a/b" tries "/a", then "/a/b". Folders already there keep
// their mode; 0700 goes only to new ones. An empty name makes nothing and fails the check at the
// end.
bool MakeFolders(const std::string& folder, std::string* error) {
  std::string path;
  std::size_t pos = 0;
  while (pos <= folder.size()) {
    const std::size_t slash = folder.find('/', pos);
    const std::size_t end = slash == std::string::npos ? folder.size() : slash;
    path = folder.substr(0, end);
    if (!path.empty() && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = ErrnoText("cannot make folder", path);
      return false;
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  // EEXIST is also what a plain file at the name gives, so the final path is tested here. stat
  // follows links, so a link to a folder is accepted.
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = "not a folder: " + folder;
    return false;
  }
  return true;
}

constexpr const char kTemporarySuffix[] = ".tmp";
constexpr std::size_t kTemporarySuffixLength = sizeof kTemporarySuffix - 1;

std::string TemporaryPrefix(const std::string& fileName) { return "." + fileName + "."; }

std::string RandomHex() {
  unsigned char bytes[8] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Still unique enough with O_EXCL and the retries.
    const unsigned long long fallback = static_cast<unsigned long long>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                                        static_cast<unsigned long long>(std::time(nullptr)) ^
                                        reinterpret_cast<std::uintptr_t>(&bytes);
    std::memcpy(bytes, &fallback, sizeof bytes);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// Removes the temporary files of `fileName` that a save killed half-way
// left in `folder`. A file that a save in progress holds locked stays; the
// names are only unlinked, never opened for writing or followed.
void RemoveStaleTemporaries(const std::string& folder, const std::string& fileName) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::string prefix = TemporaryPrefix(fileName);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    // The length test keeps prefix and suffix from sharing characters: for "s", the name ".s.tmp"
    // matches both ".s." and ".tmp" but has only 6 characters, not more than 7. The lock file
    // ".s.lock" fails the suffix test and stays.
    if (name.size() <= prefix.size() + kTemporarySuffixLength || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - kTemporarySuffixLength) != kTemporarySuffix)
      continue;
    const std::string path = folder + "/" + std::string(name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (S_ISREG(info.st_mode)) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      const bool idle = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      if (idle) ::unlink(path.c_str());
      ::close(fd);
    } else if (!S_ISDIR(info.st_mode)) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(dir);
}

}  // namespace

// The first usable variable wins. KOR_SETTINGS_PATH is taken as given, with nothing appended; a
// relative XDG_CONFIG_HOME is passed over in favour of HOME. With none usable the result is empty,
// which MakeFolders refuses.
std::string SettingsFolder() {
  if (const char* path = std::getenv("KOR_SETTINGS_PATH"); path && *path) return path;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/pelmweb";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/pelmweb";
  return {};
}

bool IsValidSettingKey(std::string_view key) {
  return !key.empty() && key.find_first_of("\r\n=") == std::string_view::npos;
}

// The key "a b" with values 1 and 2 gives the line "a%20b = 1 2" between the header and "end".
// ParseSettings reads back only keys that pass IsValidSettingKey and lists of at least one number.
std::string FormatSettings(const SettingValues& values) {
  std::string out(kHeader);
  out += '\n';
  for (const auto& [key, list] : values) {
    AppendKey(key, out);
    out += kSeparator;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += ' ';
      out += std::to_string(list[i]);
    }
    out += '\n';
  }
  out += kTrailer;
  out += '\n';
  return out;
}

// Gives false for any problem, yet leaves in `out` the entries read up to the end or the point
// where reading stopped, so a caller can still use part of a damaged file. A wrong header or empty
// content leaves `out` empty.
bool ParseSettings(std::string_view content, SettingValues* out, std::string* error) {
  out->clear();
  // What could not be read, line by line; the first few are named.
  std::vector<std::string> problems;
  auto problem = [&problems](int line, const char* what) { problems.push_back(Describe(line, what)); };
  int lineNumber = 0;
  bool ended = false;
  while (!content.empty()) {
    ++lineNumber;
    const std::size_t eol = content.find('\n');
    // Even the last line must end in a line break, so that a number cut in the middle, such as 12
    // left of 123, is not taken for a value.
    if (eol == std::string_view::npos) {
      problem(lineNumber, "cut short (no line end)");
      break;
    }
    const std::string_view line = content.substr(0, eol);
    content.remove_prefix(eol + 1);
    if (ended) {
      problem(lineNumber, "text after the closing line");
      break;
    }
    if (lineNumber == 1) {
      if (line != kHeader) {
        // Not this format: nothing in it can be trusted as a setting.
        *error = Describe(1, "not a settings file of a known version");
        return false;
      }
      continue;
    }
    if (line == kTrailer) {
      ended = true;
      continue;
    }
    const std::size_t sep = line.find(kSeparator);
    std::string key;
    std::vector<unsigned int> values;
    if (sep == std::string_view::npos || !DecodeKey(line.substr(0, sep), &key)) {
      problem(lineNumber, "no valid key");
      continue;
    }
    if (!ParseValues(line.substr(sep + kSeparator.size()), &values)) {
      problem(lineNumber, "values that are not unsigned 32-bit numbers");
      continue;
    }
    // emplace leaves an existing entry alone, so the first of two lines with the same key wins.
    if (!out->emplace(std::move(key), std::move(values)).second) problem(lineNumber, "a key given twice");
  }
  if (lineNumber == 0) {
    *error = "empty file";
    return false;
  }
  // A last line without its line end was already reported as cut short, so the missing closing
  // line is not reported as well.
  if (!ended && (problems.empty() || problems.back().find("cut short") == std::string::npos))
    problem(lineNumber, "cut short (no closing line)");
  if (problems.empty()) return true;
  constexpr std::size_t kNamed = 5;
  error->clear();
  for (std::size_t i = 0; i < problems.size() && i < kNamed; ++i) *error += (i ? "; " : "") + problems[i];
  if (problems.size() > kNamed) *error += "; and " + std::to_string(problems.size() - kNamed) + " more";
  return false;
}

ReadResult ReadWholeFile(const std::string& path, std::string* content, std::string* error, long long maxBytes) {
  content->clear();
  // Not blocking, so that a FIFO planted at the name cannot hang the open;
  // not following a link; and anything but a regular file is refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::kMissing;
    *error = ErrnoText("cannot open", path);
    return ReadResult::kFailed;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = "not a regular file: " + path;
    ::close(fd);
    return ReadResult::kFailed;
  }
  if (info.st_size > maxBytes) {
    *error = "larger than " + std::to_string(maxBytes) + " bytes: " + path;
    ::close(fd);
    return ReadResult::kFailed;
  }
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      content->append(buffer, static_cast<std::size_t>(n));
      // Tested again because the file can grow after fstat, and some special file systems report
      // size 0 for files with content. The cast holds, as a negative limit was already refused by
      // the st_size test.
      if (content->size() > static_cast<std::size_t>(maxBytes)) {
        *error = "larger than " + std::to_string(maxBytes) + " bytes: " + path;
        ::close(fd);
        return ReadResult::kFailed;
      }
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      *error = ErrnoText("cannot read", path);
      ::close(fd);
      return ReadResult::kFailed;
    }
  }
  ::close(fd);
  return ReadResult::kRead;
}

FileLock::~FileLock() {
  if (_fd >= 0) ::close(_fd);  // closing gives the lock back
}

// The lock sits on a file of its own because a save replaces the target by rename: a lock on the
// target would stay with the old file while the next save opened the new one. Once this object
// holds a lock, another call gives true at once, whatever names it is given.
bool FileLock::Acquire(const std::string& folder, const std::string& fileName, std::string* error) {
  if (_fd >= 0) return true;
  if (!MakeFolders(folder, error)) return false;
  const std::string path = folder + "/." + fileName + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = fd < 0 ? ErrnoText("cannot open", path) : "not a regular file: " + path;
    if (fd >= 0) ::close(fd);
    return false;
  }
  // Another save holds it for the few milliseconds it takes; one that holds
  // it far longer is not waited for without end.
  timespec start {};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole seconds are compared, so the wait can end almost a second early: from 10.9 to 12.0
    // counts as 2.
    if ((errno != EWOULDBLOCK && errno != EINTR) || now.tv_sec - start.tv_sec >= kLockWaitSeconds) {
      *error = errno == EWOULDBLOCK ? "another save holds " + path : ErrnoText("cannot lock", path);
      ::close(fd);
      return false;
    }
    const timespec pause{0, 2'000'000};
    ::nanosleep(&pause, nullptr);
  }
  _fd = fd;
  return true;
}

bool ReplaceFileAtomically(const std::string& folder, const std::string& fileName, std::string_view content,
                           std::string* error, bool lockHeld) {
  // flock ties a lock to one open of the file, so a caller already holding it must pass lockHeld;
  // acquiring again here would wait on the caller's own lock until time ran out. A lock taken here
  // lasts until the function returns and so covers the rename.
  FileLock lock;
  if (!lockHeld && !lock.Acquire(folder, fileName, error)) return false;
  if (!MakeFolders(folder, error)) return false;
  const std::string target = folder + "/" + fileName;
  RemoveStaleTemporaries(folder, fileName);
  // A new file of a random name, made here and nowhere else: whatever is
  // planted at a name (a link, a FIFO) makes that name fail, and another
  // is tried.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    // Made in the target's own folder, since rename cannot move a file across file systems.
    temporary = folder + "/" + TemporaryPrefix(fileName) + RandomHex() + kTemporarySuffix;
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *error = ErrnoText("cannot create", temporary);
    return false;
  }
  // Held until the rename, so that the clean-up of a save that does not take
  // the file's lock leaves it alone.
  (void)::flock(fd, LOCK_EX);
  auto fail = [&](const char* what, const std::string& path) {
    *error = ErrnoText(what, path);
    ::close(fd);
    ::unlink(temporary.c_str());
    return false;
  };
  // The content is flushed before the rename; the other way round, a crash could leave the
  // target's name on a file whose data never reached the disk.
  if (!WriteAll(fd, content) || ::fsync(fd) != 0) return fail("cannot write", temporary);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail("cannot replace", target);
  ::close(fd);
  // Makes the rename itself durable. The new file is in place whatever this
  // gives, and some file systems refuse to flush a folder, so a failure here
  // does not fail the save.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace kor
