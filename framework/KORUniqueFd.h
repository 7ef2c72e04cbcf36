// KORUniqueFd: a file descriptor that closes itself when it goes. Owns at
// most one descriptor; not copyable.
#pragma once

#include <unistd.h>

class KORUniqueFd final {
 public:
  explicit KORUniqueFd(int fd = -1) : _fd(fd) {}
  ~KORUniqueFd() { Reset(); }
  KORUniqueFd(const KORUniqueFd&) = delete;
  KORUniqueFd& operator=(const KORUniqueFd&) = delete;

  int Get() const { return _fd; }
  // Hands the descriptor over, owning none.
  int Release() {
    const int fd = _fd;
    _fd = -1;
    return fd;
  }
  // Closes the descriptor held, if any, and owns `fd`.
  void Reset(int fd = -1) {
    if (_fd >= 0) ::close(_fd);
    _fd = fd;
  }

 private:
  int _fd;
};
