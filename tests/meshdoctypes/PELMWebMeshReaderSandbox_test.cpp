// The confinement of the mesh reader process: once confined, a process can
// no longer open a file, make a socket or a process, signal another process
// or resize a descriptor other than its result, and still has its memory.
// Each check runs in a child process of its own (the filter is for good).
#include "PELMWebMeshReaderSandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// What the confined child could do, one bit each.
enum : int {
  kOpened = 1,
  kSocket = 2,
  kForked = 4,
  kKilled = 8,
  kOtherResized = 16,
  kResultNotResized = 32,
  kNoMemory = 64,
  kNotConfined = 128,
};

int ConfinedChild(int result) {
  std::string error;
  if (!PELMWebMeshReaderSandbox::Confine(result, error)) return kNotConfined;
  int done = 0;
  const int fd = ::open("/etc/hostname", O_RDONLY);
  if (fd >= 0 || errno != EPERM) done |= kOpened;
  if (::socket(AF_INET, SOCK_STREAM, 0) >= 0) done |= kSocket;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  if (child > 0) done |= kForked;
  if (::kill(::getppid(), 0) == 0) done |= kKilled;
  if (::ftruncate(STDOUT_FILENO, 0) == 0) done |= kOtherResized;
  if (::ftruncate(result, 4096) != 0) done |= kResultNotResized;
  void* block = std::malloc(32 << 20);
  if (block == nullptr) done |= kNoMemory;
  else std::memset(block, 1, 32 << 20);
  return done;
}

TEST(PELMWebMeshReaderSandbox, AConfinedProcessKeepsItsMemoryAndNothingElse) {
  const int result = ::memfd_create("result", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_GE(result, 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // _exit: the confined child runs no exit handlers (a sanitizer's leak
  // check could not stop it to look).
  if (pid == 0) ::_exit(ConfinedChild(result));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(result);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bits: " << WEXITSTATUS(status);
}

TEST(PELMWebMeshReaderSandbox, LimitsAreSetAndTheAddressSpaceOneIsLeftToSanitizers) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string error;
    if (!PELMWebMeshReaderSandbox::Limit(7, std::uint64_t{1} << 30, error)) ::_exit(1);
    rlimit cpu{}, as{}, fsize{}, core{};
    ::getrlimit(RLIMIT_CPU, &cpu);
    ::getrlimit(RLIMIT_AS, &as);
    ::getrlimit(RLIMIT_FSIZE, &fsize);
    ::getrlimit(RLIMIT_CORE, &core);
    const bool asLimited = as.rlim_cur == (rlim_t{1} << 30);
    const bool ok = cpu.rlim_cur == 7 && cpu.rlim_max == 8 && fsize.rlim_cur == (rlim_t{1} << 30) &&
                    core.rlim_cur == 0 && asLimited != PELMWebMeshReaderSandbox::UnderSanitizer();
    ::_exit(ok ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
