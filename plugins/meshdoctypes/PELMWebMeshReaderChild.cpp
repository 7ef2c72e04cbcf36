/*
 * Starts the mesh reader as a separate process, hands it two memory files and one end of a socket
 * pair, and lets the caller watch, stop and reap it. Launch fills a Parts step by step; when a
 * step fails it returns null and the destructors release what was made so far. Child holds the pid
 * and the process descriptor, and the public methods forward to it, adding this side's channel
 * where it is needed. Wait blocks until the process has ended, so after a cancelled or timed-out
 * Await call Kill first. Destroying the object before Wait does both.
 */
#include "PELMWebMeshReaderChild.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "KORUniqueFd.h"

extern char** environ;

namespace {

// The process descriptor calls, through syscall(): the C library's header
// of them is not usable from C++ here.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int PidfdKill(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// The descriptors the reader finds its model and its result on; ours are
// moved above them first so that handing them over cannot clobber one.
constexpr int kInputFd = 3;
constexpr int kResultFd = 4;
constexpr int kChannelFd = 5;
// Must stay above kChannelFd: F_DUPFD_CLOEXEC gives the lowest free number from here up, so none
// of ours can be 3, 4 or 5, which the child's dup2 calls overwrite.
constexpr int kFirstOwnFd = 10;
constexpr int kPollMilliseconds = 50;

using Fd = KORUniqueFd;

// A memory file above the descriptors handed over, closed on exec.
int MemoryFile(const char* name, std::string& error) {
  // Without MFD_ALLOW_SEALING the file could never be sealed, and the reader must seal its result
  // before it reports it done.
  const int made = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (made < 0) {
    error = std::string("cannot make a memory file for the reader: ") + std::strerror(errno);
    return -1;
  }
  const int fd = ::fcntl(made, F_DUPFD_CLOEXEC, kFirstOwnFd);
  ::close(made);
  if (fd < 0) error = std::string("cannot make a memory file for the reader: ") + std::strerror(errno);
  return fd;
}

// The environment of the reader: the sanitizers' options alone (the leak
// check off: it cannot stop the confined process to look).
std::vector<std::string> ReaderEnvironment() {
  std::vector<std::string> kept;
  bool asan = false;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::size_t eq = entry.find('=');
    // Matches names ending in SAN_OPTIONS: for "UBSAN_OPTIONS=x" eq is 13 and the 11 characters
    // from 2 on match. The test for eq >= 11 keeps the subtraction from wrapping on short names.
    if (eq != std::string::npos && eq >= 11 && entry.compare(eq - 11, 11, "SAN_OPTIONS") == 0) {
      if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
        asan = true;
        // Appended last, so that it overrides a detect_leaks given earlier in the same entry.
        kept.push_back(entry + ":detect_leaks=0");
      } else {
        kept.push_back(entry);
      }
    }
  }
  if (!asan) kept.push_back("ASAN_OPTIONS=detect_leaks=0");
  return kept;
}

// A started process: ended and waited for when it goes, whatever happened.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (_pid > 0) {
      Kill();
      Wait();
    }
  }

  // Expects the three descriptors at kFirstOwnFd or above. They are close-on-exec here, but dup2
  // clears that flag on its copies, so the program keeps 3, 4 and 5 while the originals vanish at
  // exec. Standard error is not redirected, so the reader's messages still come out on ours.
  bool Start(const std::string& program, const std::vector<std::string>& args, int input, int result, int channel,
             std::string& error) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_adddup2(&actions, input, kInputFd);
    ::posix_spawn_file_actions_adddup2(&actions, result, kResultFd);
    ::posix_spawn_file_actions_adddup2(&actions, channel, kChannelFd);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // A group of its own: the terminal's Ctrl-C reaches the viewer, which
    // ends the reader itself. Signals as a fresh program has them.
    sigset_t none;
    sigset_t all;
    // The empty mask unblocks whatever the calling thread has blocked. The full default set undoes
    // ignored signals, which an exec would otherwise pass on.
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Must outlive the spawn: envp only points into these strings, as argv does into `program` and
    // `args`.
    const std::vector<std::string> environment = ReaderEnvironment();
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    // posix_spawn execs at once (no copy of this threaded process runs our
    // code).
    const int rc = ::posix_spawn(&_pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number instead of setting errno. The pid is unspecified after
    // a failure, so it is zeroed to keep the destructor from signalling a stranger.
    if (rc != 0) {
      _pid = 0;
      error = "cannot start the mesh reader " + program + ": " + std::strerror(rc);
      return false;
    }
    // May be -1 where the call is not available; Await and Kill then fall back to the pid, and
    // Running answers false.
    _pidfd = PidfdOpen(_pid);
    return true;
  }

  using Stop = PELMWebMeshReaderChild::Stop;
  // Any event on the channel or the process gives kEnded, so the caller must find out which it
  // was. Polling comes first: a byte already there wins even over a deadline that has passed. A
  // poll broken by a signal falls through to the checks below. A cancel or the deadline is noticed
  // up to about 50 ms late.
  Stop Await(int channel, std::chrono::steady_clock::time_point deadline,
             const PELMWebMeshReaderProcess::KeepGoing& keepGoing) {
    for (;;) {
      pollfd p[2] = {{channel, POLLIN, 0}, {_pidfd, POLLIN, 0}};
      if (::poll(p, _pidfd >= 0 ? 2 : 1, kPollMilliseconds) > 0) return Stop::kEnded;
      siginfo_t info{};
      // WNOWAIT leaves the ended process unreaped, so that Wait can still fetch its status and
      // usage. With WNOHANG a running child also returns 0, and si_pid staying 0 tells the two
      // apart.
      if (_pidfd < 0 && ::waitid(P_PID, static_cast<id_t>(_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid != 0)
        return Stop::kEnded;
      if (keepGoing && !keepGoing()) return Stop::kCancelled;
      if (std::chrono::steady_clock::now() >= deadline) return Stop::kTimedOut;
    }
  }

  // Still running (a reader whose process descriptor could not be had
  // counts as ended).
  bool Running() const {
    if (_pid <= 0 || _pidfd < 0) return false;
    pollfd p{_pidfd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }

  // Does nothing after Wait, which clears both fields. The process descriptor is preferred because
  // it cannot come to name another process, as a reused pid can.
  void Kill() {
    if (_pidfd >= 0)
      PidfdKill(_pidfd, SIGKILL);
    else if (_pid > 0)
      ::kill(_pid, SIGKILL);
  }

  // Reaps the reader: its status and the CPU seconds it used.
  int Wait(double* cpuSeconds = nullptr) {
    // Call at most once per started child: with _pid at 0, wait4 would wait for any child in the
    // caller's process group. Clearing _pid also tells the destructor that nothing is left to end.
    // The CPU time is user plus system: 1.7 s and 0.5 s give 2.2.
    int status = 0;
    rusage usage{};
    while (::wait4(_pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    _pid = 0;
    if (_pidfd >= 0) ::close(std::exchange(_pidfd, -1));
    if (cpuSeconds != nullptr)
      *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return status;
  }

 private:
  pid_t _pid = 0;
  int _pidfd = -1;
};

}  // namespace

// What the reader holds: ended (the process first) and closed with it.
struct PELMWebMeshReaderChild::Parts {
  PELMWebMeshReaderProcess::Limits limits;
  Fd input;
  Fd output;
  Fd channel;
  // Declared last so that it is destroyed first: the process is killed and reaped before the
  // descriptors above are closed.
  Child child;
};

// With a model of 10 MiB, a result of 3 MiB and a cap of 40 MiB, the heap would be 4 * 10 + 16 =
// 56 MiB and is cut to 40; the model and result stay at 10 and 3.
PELMWebMeshReaderChild::Warmth PELMWebMeshReaderChild::Warmth::After(std::uint64_t modelBytes,
                                                                     std::uint64_t resultBytes, std::uint64_t cap) {
  if (cap == 0 || modelBytes == 0) return Warmth();
  return Warmth{std::min(cap, 4 * modelBytes + (std::uint64_t{16} << 20)), std::min(cap, modelBytes),
                std::min(cap, resultBytes)};
}

std::unique_ptr<PELMWebMeshReaderChild> PELMWebMeshReaderChild::Launch(const PELMWebMeshReaderProcess::Limits& limits,
                                                                       const Warmth& warmth, std::string& error) {
  const std::string program = PELMWebMeshReaderProcess::ReaderPath();
  if (::access(program.c_str(), X_OK) != 0) {
    error = "the mesh reader " + program + " is missing";
    return nullptr;
  }
  auto started = std::make_unique<Parts>();
  started->limits = limits;
  started->input.Reset(MemoryFile("pelmweb-model", error));
  if (started->input.Get() < 0) return nullptr;
  started->output.Reset(MemoryFile("pelmweb-product", error));
  if (started->output.Get() < 0) return nullptr;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    error = std::string("cannot make the reader's channel: ") + std::strerror(errno);
    return nullptr;
  }
  started->channel.Reset(::fcntl(pair[0], F_DUPFD_CLOEXEC, kFirstOwnFd));
  // Held only until Launch returns. Once our copy is closed the reader has the sole one, so its
  // exit shows as the end of the channel.
  const Fd readerEnd(::fcntl(pair[1], F_DUPFD_CLOEXEC, kFirstOwnFd));
  ::close(pair[0]);
  ::close(pair[1]);
  if (started->channel.Get() < 0 || readerEnd.Get() < 0) {
    error = "cannot make the reader's channel";
    return nullptr;
  }
  // The order is the reader's argv[1] to argv[6], and it refuses any other count. Our pid comes
  // last, for the reader to tie itself to.
  const std::vector<std::string> args = {std::to_string(limits.cpuSeconds), std::to_string(limits.addressSpaceBytes),
                                         std::to_string(warmth.heap),        std::to_string(warmth.model),
                                         std::to_string(warmth.result),      std::to_string(::getpid())};
  if (!started->child.Start(program, args, started->input.Get(), started->output.Get(), readerEnd.Get(), error))
    return nullptr;
  return std::unique_ptr<PELMWebMeshReaderChild>(new PELMWebMeshReaderChild(std::move(started)));
}

PELMWebMeshReaderChild::PELMWebMeshReaderChild(std::unique_ptr<Parts> parts) : _parts(std::move(parts)) {}

// Defaulted here and not in the header, because the unique_ptr can delete Parts only where it is a
// complete type.
PELMWebMeshReaderChild::~PELMWebMeshReaderChild() = default;

const PELMWebMeshReaderProcess::Limits& PELMWebMeshReaderChild::GetLimits() const { return _parts->limits; }
int PELMWebMeshReaderChild::Input() const { return _parts->input.Get(); }
int PELMWebMeshReaderChild::Output() const { return _parts->output.Get(); }
int PELMWebMeshReaderChild::Channel() const { return _parts->channel.Get(); }

// A byte on the channel, its hang-up or a failed poll all answer false, so only a reader that is
// alive and has sent nothing unread counts as waiting.
bool PELMWebMeshReaderChild::Waiting() const {
  if (!_parts->child.Running()) return false;
  pollfd p{_parts->channel.Get(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

PELMWebMeshReaderChild::Stop PELMWebMeshReaderChild::Await(std::chrono::steady_clock::time_point deadline,
                                                           const PELMWebMeshReaderProcess::KeepGoing& keepGoing) {
  return _parts->child.Await(_parts->channel.Get(), deadline, keepGoing);
}

void PELMWebMeshReaderChild::Kill() { _parts->child.Kill(); }

int PELMWebMeshReaderChild::Wait(double* cpuSeconds) { return _parts->child.Wait(cpuSeconds); }
