/*
 * Narrows step by step what the calling process may do: its lifetime and descriptors, then its
 * resources, then its system calls. Confine has to come after TieToParent and Limit, because its
 * filter lets through none of the getppid, close_range and setrlimit calls they make; Name works
 * before and after it. A step that fails returns false with the reason in error and undoes nothing
 * already applied.
 */
#include "PELMWebMeshReaderSandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include "KORSanitizedBuild.h"

namespace {

// A rule's condition: the call's first argument is `value`.
scmp_arg_cmp FirstArgumentIs(scmp_datum_t value) { return scmp_arg_cmp{0, SCMP_CMP_EQ, value, 0}; }

}  // namespace

bool PELMWebMeshReaderSandbox::UnderSanitizer() { return KORSanitizedBuild::Is(); }

bool PELMWebMeshReaderSandbox::TieToParent(pid_t parent, int firstClosed, std::string& error) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    error = std::string("cannot tie the reader to its parent: ") + std::strerror(errno);
    return false;
  }
  // The parent may have ended between starting this process and the
  // request above, which then never fires.
  if (::getppid() != parent) {
    error = "the reader's parent has ended";
    return false;
  }
  // With firstClosed 5, descriptors 0 to 4 stay open. Where close_range fails, as on a kernel
  // without it, the numbers below 1024 are closed one by one; those not open just return an error.
  if (::close_range(static_cast<unsigned>(firstClosed), ~0u, 0) != 0) {
    for (int fd = firstClosed; fd < 1024; ++fd) ::close(fd);
  }
  return true;
}

bool PELMWebMeshReaderSandbox::Limit(unsigned cpuSeconds, std::uint64_t addressSpaceBytes, std::string& error) {
  const auto set = [&error](int resource, rlim_t value, const char* what) {
    const rlimit limit{value, value};
    if (::setrlimit(resource, &limit) == 0) return true;
    error = std::string("cannot limit the reader's ") + what + ": " + std::strerror(errno);
    return false;
  };
  // 30 s gives a soft limit of 30 and a hard one of 31: were both equal, the kernel would send
  // SIGKILL without the SIGXCPU that marks a time limit. The cast before the addition keeps the
  // sum from wrapping in unsigned.
  const rlimit cpu{cpuSeconds, static_cast<rlim_t>(cpuSeconds) + 1};
  if (::setrlimit(RLIMIT_CPU, &cpu) != 0) {
    error = std::string("cannot limit the reader's CPU time: ") + std::strerror(errno);
    return false;
  }
  if (!UnderSanitizer() && !set(RLIMIT_AS, addressSpaceBytes, "address space")) return false;
  return set(RLIMIT_FSIZE, addressSpaceBytes, "file size") && set(RLIMIT_CORE, 0, "core files");
}

bool PELMWebMeshReaderSandbox::Confine(int resultFd, std::string& error) {
  // The kernel requires this before an unprivileged process may load a filter.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    error = std::string("cannot confine the reader: ") + std::strerror(errno);
    return false;
  }
  // A call without a rule fails with EPERM instead of ending the process, so library code that
  // tries one sees an ordinary error.
  scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (filter == nullptr) {
    error = "cannot confine the reader: no seccomp filter";
    return false;
  }
  // Memory, the descriptors already open, time, and the way out. No open,
  // stat, socket, clone, exec or kill of another process. Renaming itself
  // (prctl PR_SET_NAME) is allowed.
  const int allowed[] = {
      SCMP_SYS(read),         SCMP_SYS(pread64),       SCMP_SYS(readv),     SCMP_SYS(write),   SCMP_SYS(pwrite64),
      SCMP_SYS(writev),       SCMP_SYS(lseek),         SCMP_SYS(close),     SCMP_SYS(mmap),
      SCMP_SYS(munmap),       SCMP_SYS(mremap),        SCMP_SYS(mprotect),  SCMP_SYS(brk),
      SCMP_SYS(madvise),      SCMP_SYS(futex),         SCMP_SYS(exit),      SCMP_SYS(exit_group),
      SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction), SCMP_SYS(sigaltstack),
      SCMP_SYS(getpid),       SCMP_SYS(gettid),        SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday),
      SCMP_SYS(getrandom),    SCMP_SYS(sched_yield),   SCMP_SYS(getrusage),
  };
  bool ok = true;
  for (const int call : allowed) ok = ok && ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
  // The result file alone may be sized and sealed; signals (abort's) only
  // to itself.
  ok = ok && ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(ftruncate), 1,
                                FirstArgumentIs(static_cast<scmp_datum_t>(resultFd))) == 0;
  ok = ok && ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 2,
                                FirstArgumentIs(static_cast<scmp_datum_t>(resultFd)),
                                scmp_arg_cmp{1, SCMP_CMP_EQ, F_ADD_SEALS, 0}) == 0;
  ok = ok && ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1,
                                FirstArgumentIs(static_cast<scmp_datum_t>(PR_SET_NAME))) == 0;
  // The process ID is fixed while the filter is built, so Confine has to run in the reader itself,
  // not before a fork.
  ok = ok && ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                                FirstArgumentIs(static_cast<scmp_datum_t>(::getpid()))) == 0;
  // The rules take effect only here, all together; if adding one failed, nothing is loaded and no
  // partial filter is in force.
  const int loaded = ok ? ::seccomp_load(filter) : -1;
  ::seccomp_release(filter);
  if (loaded != 0) {
    error = "cannot confine the reader: the seccomp filter was not loaded";
    return false;
  }
  return true;
}

void PELMWebMeshReaderSandbox::Name(const char* name) { ::prctl(PR_SET_NAME, name, 0, 0, 0); }
