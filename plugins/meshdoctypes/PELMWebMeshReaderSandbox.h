// PELMWebMeshReaderSandbox: what the mesh reader process does to itself
// before it parses a model: it ends with its parent, keeps only the
// descriptors it was given, limits its CPU time, address space and file
// sizes, and then confines itself with a seccomp filter (through
// libseccomp) that lets through only memory management, reading and
// writing the descriptors it holds, and ending; everything else (opening a
// file, a socket, a new process, a signal to another process) fails with
// EPERM. Used by the reader program only, once, on its main thread.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

class PELMWebMeshReaderSandbox final {
 public:
  PELMWebMeshReaderSandbox() = delete;

  // True when this program runs under a sanitizer runtime, which reserves
  // terabytes of address space for its shadow memory: the address-space
  // limit is then left out (the CPU limit and the file-size limit stay).
  static bool UnderSanitizer();

  // Asks to be killed when the thread that started this process ends, and
  // checks that `parent` still is the parent (it may have ended before the
  // request). Closes every descriptor from `firstClosed` on. False, with the
  // reason in `error`, when either fails.
  static bool TieToParent(pid_t parent, int firstClosed, std::string& error);

  // Limits CPU time to `cpuSeconds` (SIGXCPU then, SIGKILL one second
  // later), the address space to `addressSpaceBytes` (see UnderSanitizer),
  // the files it may grow to the same size, and core files to nothing.
  static bool Limit(unsigned cpuSeconds, std::uint64_t addressSpaceBytes, std::string& error);

  // Loads the filter; `resultFd` is the only descriptor that may be resized
  // or sealed.
  // Irrevocable.
  static bool Confine(int resultFd, std::string& error);

  // Names this process as `ps` and /proc show it (at most 15 bytes): a
  // reader waiting for its model is told from one reading it. Allowed by
  // the filter.
  static void Name(const char* name);
};
