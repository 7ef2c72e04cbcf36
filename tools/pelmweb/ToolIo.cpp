#include "ToolIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tool_io {

long ReadFull(int fd, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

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

bool ReplacingFile::Open(const std::string& target, std::string& error) {
  _target = target;
  const std::filesystem::path path(target);
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  _fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (_fd < 0) {
    error = std::strerror(errno);
    return false;
  }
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

bool ReplacingFile::Commit(std::string& error) {
  const bool synced = ::fsync(_fd) == 0;
  int code = errno;
  const bool closed = ::close(_fd) == 0;
  if (synced && !closed) code = errno;
  _fd = -1;
  if (!synced || !closed) {
    error = std::strerror(code);
    return false;
  }
  if (::rename(_temporary.c_str(), _target.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  _temporary.clear();
  return true;
}

}  // namespace tool_io
