#include "PELMWebScratchFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kTemporaryRoot = "/tmp";

// The start time of process `pid` (field 22 of /proc/PID/stat, in clock
// ticks since boot); empty when there is no such process.
std::string StartTimeOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!stat || !std::getline(stat, text)) return {};
  // The command name, in parentheses, may hold blanks: count from its end.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i)
    if (!(fields >> field)) return {};
  return field;
}

// Whether the owner recorded in `folder` is gone: false when the record is
// missing or unreadable (nothing is known), or the process still runs.
bool OwnerGone(const std::string& folder) {
  const std::string record = folder + "/" + PELMWebScratchFolder::kOwnerFile;
  const int fd = ::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[128] = {};
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const ssize_t got = regular ? ::read(fd, buffer, sizeof buffer - 1) : -1;
  ::close(fd);
  if (got <= 0) return false;
  long long pid = 0;
  char start[64] = {};
  if (std::sscanf(buffer, "%lld %63s", &pid, start) != 2 || pid <= 0) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
  // The number may have been given to another process since.
  const std::string now = StartTimeOf(static_cast<pid_t>(pid));
  return !now.empty() && now != start;
}

}  // namespace

PELMWebScratchFolder::~PELMWebScratchFolder() {
  std::error_code code;
  if (!_path.empty()) std::filesystem::remove_all(_path, code);
}

int PELMWebScratchFolder::RemoveStale(const std::string& prefix) {
  if (prefix.empty() || prefix.find('/') != std::string::npos) return 0;
  DIR* dir = ::opendir(kTemporaryRoot);
  if (dir == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) continue;
    const std::string path = std::string(kTemporaryRoot) + "/" + name;
    struct stat info {};
    // A plain folder of this user only: never a link, never another's.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (!OwnerGone(path)) continue;
    std::error_code code;
    std::filesystem::remove_all(path, code);
    if (!code) ++removed;
  }
  ::closedir(dir);
  return removed;
}

bool PELMWebScratchFolder::Make(const std::string& prefix, std::string& error) {
  RemoveStale(prefix);
  std::string pattern = std::string(kTemporaryRoot) + "/" + prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = "cannot make a scratch folder under " + std::string(kTemporaryRoot) + ": " + std::strerror(errno);
    return false;
  }
  _path = pattern;
  const std::string record = _path + "/" + kOwnerFile;
  const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const std::string owner = std::to_string(::getpid()) + " " + StartTimeOf(::getpid()) + "\n";
  bool written = false;
  if (fd >= 0) {
    written = ::write(fd, owner.data(), owner.size()) == static_cast<ssize_t>(owner.size());
    if (::close(fd) != 0) written = false;
  }
  if (!written) {
    error = "cannot record the owner of " + _path;
    return false;
  }
  return true;
}
