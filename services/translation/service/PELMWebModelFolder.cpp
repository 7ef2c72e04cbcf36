/*
 * Resolves a relative location to an open file by stepping from one directory descriptor to the
 * next, starting at the one `Open` keeps for the object's lifetime. `OpenModel` checks the text of
 * the location first and touches the disk only afterwards; until `Open` has succeeded it refuses
 * everything.
 */
#include "PELMWebModelFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

PELMWebModelFolder::PELMWebModelFolder(std::string folder) : _folder(std::move(folder)) {}

PELMWebModelFolder::~PELMWebModelFolder() {
  if (_fd >= 0) ::close(_fd);
}

bool PELMWebModelFolder::Open(std::string& why) {
  _fd = ::open(_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (_fd < 0) {
    why = "cannot open the model folder " + _folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

int PELMWebModelFolder::OpenModel(const std::string& location, Refusal& refusal) const {
  const auto deny = [&](const std::string& info) {
    refusal = {"ERROR_ACCESS_DENIED", info};
    return -1;
  };
  if (_fd < 0) return deny(" (the service has no model folder)");
  if (location.empty()) return deny(" (the query names no model)");
  if (location.front() == '/' || location.front() == '\\') return deny(" (an absolute path is refused)");
  if (location.find('\0') != std::string::npos || location.find('\\') != std::string::npos)
    return deny(" (the location holds a character that is refused)");
  std::vector<std::string> names;
  std::size_t from = 0;
  // Splits at slashes and drops empty and "." names, so "a//./b" gives "a" and "b". The bound
  // includes the size, so a trailing slash ends in one last empty name.
  while (from <= location.size()) {
    const std::size_t slash = location.find('/', from);
    const std::string name = location.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (name == "..") return deny(" (a location may not climb out of the model folder)");
    if (!name.empty() && name != ".") names.push_back(name);
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  if (names.empty()) return deny(" (the query names no model)");
  int folder = _fd;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    // Every name but the last must be a directory. O_NOFOLLOW covers only the final name of a
    // path, which is why each name is opened separately.
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
    const int next = ::openat(folder, names[i].c_str(), flags);
    // Kept at once, because closing the parent may change errno.
    const int error = errno;
    // The parent is no longer needed, but `_fd` itself must stay open for later calls.
    if (folder != _fd) ::close(folder);
    if (next < 0) {
      if (error == ELOOP || error == ENOTDIR) return deny(" (symbolic links are not followed)");
      if (error == ENOENT) {
        refusal = {"ERROR_FILE_NOT_FOUND", ""};
        return -1;
      }
      return deny(std::string(" (") + std::strerror(error) + ")");
    }
    folder = next;
  }
  struct stat status {};
  // Asks the open descriptor, not the path, so the file checked is the file returned.
  if (::fstat(folder, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(folder);
    return deny(" (only regular files are models)");
  }
  // The descriptor was opened without blocking (a FIFO would hang the
  // open); reads of a regular file block as usual.
  ::fcntl(folder, F_SETFL, ::fcntl(folder, F_GETFL) & ~O_NONBLOCK);
  return folder;
}
