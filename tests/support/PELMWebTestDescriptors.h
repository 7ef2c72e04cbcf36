// The number of file descriptors this process has open, for tests that
// check nothing is left open.
#pragma once

#include <dirent.h>

namespace pelmweb_test {

inline int CountOpenDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

}  // namespace pelmweb_test
