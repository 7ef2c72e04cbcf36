#include "PELMWebContainerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

// The port of a line "<prefix>N", or 0.
int PortOf(const std::string& line, const char* prefix) {
  const std::size_t size = std::strlen(prefix);
  if (line.compare(0, size, prefix) != 0) return 0;
  // Text after the digits is ignored, and a line without digits gives 0, so "control port 8080"
  // yields 8080 and "control port x" yields 0.
  const long port = std::strtol(line.c_str() + size, nullptr, 10);
  return port > 0 && port < 65536 ? static_cast<int>(port) : 0;
}

// How long Stop waits for the process to end on SIGTERM before SIGKILL.
constexpr int kStopWaitMs = 2000;

// Whether process `pid` (a child) ended within `timeoutMs`, reaping
// nothing. Woken by the process's end itself through a pidfd; where the
// kernel has none, a bounded poll of its state, a millisecond at first.
bool WaitForExit(pid_t pid, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const auto left = [&] {
    return static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count()));
  };
#if defined(SYS_pidfd_open)
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, left())) < 0 && errno == EINTR) {
    }
    ::close(fd);
    return ready > 0;
  }
#endif
  siginfo_t info{};
  for (int pause = 1;; pause = std::min(pause * 2, 10)) {
    info.si_pid = 0;
    const int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (rc == 0 && info.si_pid == pid) return true;
    if (rc < 0 && errno != EINTR) return false;
    if (left() == 0) return false;
    ::poll(nullptr, 0, std::min(pause, left()));
  }
}

// What the started child needs, on the parent's stack while it runs.
struct ChildStart {
  int output;
  pid_t parent;
  const char* program;
  char* const* argv;
  char* const* envp;
};

// The child, up to its program: its standard output on the pipe, the
// parent-death signal, then the program.
int RunChild(void* argument) {
  const auto* start = static_cast<const ChildStart*>(argument);
  if (start->output == STDOUT_FILENO)
    ::fcntl(STDOUT_FILENO, F_SETFD, 0);
  else
    ::dup2(start->output, STDOUT_FILENO);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != start->parent) ::_exit(127);  // the parent is gone already
  ::execve(start->program, start->argv, start->envp);
  ::_exit(127);
}

}  // namespace

PELMWebContainerProcess::~PELMWebContainerProcess() { Stop(); }

HRESULT PELMWebContainerProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                                       std::string& error, int timeoutMs) {
  Stop();
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return E_FAIL;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Started with its own stack on this process's memory, the caller
  // waiting until it has run the program (as a spawn does): a fork would
  // copy the page tables and make every page this process's other threads
  // write next (a library being loaded meanwhile) a copy-on-write fault.
  // Unlike a spawn it asks for the parent-death signal: the container ends
  // with the thread that started it, even when this process is killed, so
  // that it never outlives its viewer holding the caller's standard error
  // open. Only async-signal-safe calls run in the child, on its own stack.
  ChildStart start{pipeFds[1], ::getpid(), program.c_str(), argv.data(), environ};
  constexpr std::size_t kChildStack = 64 * 1024;
  void* stack = ::mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  pid_t pid = -1;
  errno = ENOMEM;
  if (stack != MAP_FAILED) {
    pid = ::clone(&RunChild, static_cast<char*>(stack) + kChildStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int cloneError = errno;
    ::munmap(stack, kChildStack);
    errno = cloneError;
  }
  const int forkError = errno;
  ::close(pipeFds[1]);
  if (pid < 0) {
    ::close(pipeFds[0]);
    error = "cannot run " + program + ": " + std::strerror(forkError);
    return E_FAIL;
  }
  _pid = pid;
  _output = pipeFds[0];

  // Its first lines say where it listens.
  std::string pending;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (_controlPort == 0 || _processPort == 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{_output, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
      error = "the container did not say where it listens in time";
      Stop();
      return E_FAIL;
    }
    char buffer[256];
    const ssize_t got = ::read(_output, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error = "the container ended before it listened";
      Stop();
      return E_FAIL;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    if (pending.size() > 4096) pending.erase(0, pending.size() - 4096);
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (const int port = PortOf(line, "control port ")) _controlPort = port;
      if (const int port = PortOf(line, "process port ")) _processPort = port;
    }
  }
  return S_OK;
}

int PELMWebContainerProcess::Stop() {
  if (_output >= 0) {
    ::close(_output);
    _output = -1;
  }
  if (_pid <= 0) return -1;
  ::kill(_pid, SIGTERM);
  int status = -1;
  if (WaitForExit(_pid, kStopWaitMs)) {
    while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
    }
    _pid = -1;
    return status;
  }
  ::kill(_pid, SIGKILL);
  while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
  }
  _pid = -1;
  return status;
}
