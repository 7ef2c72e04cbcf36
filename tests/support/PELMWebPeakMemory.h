// PELMWebPeakMemory: the peak resident memory a piece of work adds, measured
// in a child process of its own (fork) from the kernel's high-water mark
// (VmHWM of /proc/self/status) against the resident size when it starts.
// Under AddressSanitizer the figures mean nothing (shadow memory,
// quarantine), so PeakMeasurable() is false there. Call from one thread;
// the work runs in the child, where only the calling thread exists.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace pelmweb_test {

inline bool PeakMeasurable() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

// The value in kB of the line `name` of /proc/self/status, or -1.
inline long long StatusKilobytes(const char* name) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long long value = -1;
  const std::size_t n = std::strlen(name);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
      value = std::atoll(line + n + 1);
      break;
    }
  }
  std::fclose(f);
  return value;
}

// Bytes by which the peak resident size of a child running `work` exceeded
// its resident size before; -1 when it could not be measured (or the child
// did not end normally).
inline long long PeakResidentGrowth(const std::function<void()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  if (child == 0) {
    ::close(fds[0]);
    // The high-water mark starts at the size inherited from the parent;
    // reset it where the kernel allows, to be sure.
    if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", clear);
      std::fclose(clear);
    }
    const long long before = StatusKilobytes("VmRSS");
    work();
    const long long peak = StatusKilobytes("VmHWM");
    const long long growth = before < 0 || peak < 0 ? -1 : (peak - before) * 1024;
    const ssize_t ignored = ::write(fds[1], &growth, sizeof growth);
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  long long growth = -1;
  if (::read(fds[0], &growth, sizeof growth) != static_cast<ssize_t>(sizeof growth)) growth = -1;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return growth;
}

}  // namespace pelmweb_test
