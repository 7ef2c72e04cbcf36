/*
 * Runs each translation as one child process, spawned with descriptors 0 to 4, watched against a
 * deadline, reaped, and judged by how it ended and by the JSON it wrote. A call first takes a
 * slot, counted in _running under _mutex, runs its child with the lock released, then gives the
 * slot back and wakes a waiter. _options is not changed after the constructor, so concurrent calls
 * read it without the lock.
 */
#include "PELMWebTranslationWorkerPool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "KORUniqueFd.h"

extern char** environ;

namespace {

constexpr std::size_t kMaxResultBytes = 64 * 1024;

using Fd = KORUniqueFd;

// A copy of `fd` above the descriptors the worker is given (close-on-exec:
// only the duplicates the spawn makes reach the worker).
int HighCopy(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 10); }

}  // namespace

PELMWebTranslationWorkerPool::PELMWebTranslationWorkerPool(Options options) : _options(std::move(options)) {
  // With 0 workers the wait in Translate could not succeed, and each call would end as busy after
  // its full time limit.
  if (_options.workers < 1) _options.workers = 1;
}

PELMWebTranslationWorkerPool::Outcome PELMWebTranslationWorkerPool::Translate(int inputFd, int outputFd,
                                                                            const std::string& format, double sag) {
  {
    std::unique_lock<std::mutex> lock(_mutex);
    // The slot is tested and taken under one lock, so two waiters cannot both get the last one.
    // The child's own limit starts afresh in RunWorker: with 120 s a call can last about 240 s.
    const bool free = _freed.wait_for(lock, std::chrono::seconds(_options.timeoutSeconds),
                                      [&] { return _running < _options.workers; });
    if (!free) return {false, "ERROR_SERVER_BUSY", " (every worker stayed busy)", {}};
    ++_running;
  }
  Outcome outcome = RunWorker(inputFd, outputFd, format, sag);
  {
    std::lock_guard<std::mutex> lock(_mutex);
    --_running;
  }
  _freed.notify_one();
  return outcome;
}

// The caller's descriptors stay open and stay the caller's: the worker gets duplicates. Duplicates
// share one file position, so what the worker writes to the output also moves the position seen
// through `outputFd`.
PELMWebTranslationWorkerPool::Outcome PELMWebTranslationWorkerPool::RunWorker(int inputFd, int outputFd,
                                                                            const std::string& format, double sag) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {false, "ERROR_SERVER_BUSY", " (no pipe for a worker)", {}};
  Fd resultRead(pipeFds[0]);
  // The copies start at 10 so that no dup2 below overwrites a source still to be used: an output
  // file that happened to be descriptor 0 would be lost to the first of them.
  Fd resultWrite(HighCopy(pipeFds[1]));
  ::close(pipeFds[1]);
  Fd input(HighCopy(inputFd));
  Fd output(HighCopy(outputFd));
  Fd log(_options.logFd >= 0 ? HighCopy(_options.logFd) : ::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (resultWrite.Get() < 0 || input.Get() < 0 || output.Get() < 0 || log.Get() < 0)
    return {false, "ERROR_SERVER_BUSY", " (no descriptors for a worker)", {}};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.Get(), 0);
  posix_spawn_file_actions_adddup2(&actions, log.Get(), 1);
  posix_spawn_file_actions_adddup2(&actions, log.Get(), 2);
  posix_spawn_file_actions_adddup2(&actions, output.Get(), 3);
  posix_spawn_file_actions_adddup2(&actions, resultWrite.Get(), 4);
  // Nothing else of the service (its sockets among them) reaches the worker.
  posix_spawn_file_actions_addclosefrom_np(&actions, 5);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  // A spawned process inherits blocked and ignored signals. With an empty mask and default
  // actions, signals such as SIGXCPU and SIGSEGV end the worker whatever the server's threads have
  // set.
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string sagText = std::to_string(sag);
  // CPU time bound of the worker's own, a little beyond the service's limit.
  const std::string cpu = std::to_string(_options.timeoutSeconds + 5);
  const std::string memory = std::to_string(_options.memoryMib);
  std::vector<std::string> args = {_options.executable, "--format",      format, "--sag", sagText,
                                   "--cpu-seconds",     cpu,             "--memory-mib", memory};
  if (_options.testFaults) args.push_back("--test-faults");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, _options.executable.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The pipe reports its end once no write end is left. A copy kept open here would make the last
  // reads below block for good after the worker has gone.
  resultWrite.Reset();
  input.Reset();
  output.Reset();
  log.Reset();
  // posix_spawn returns the error number itself and leaves no child to reap.
  if (spawned != 0)
    return {false, "ERROR_TRANSLATION_FAILED", std::string(" (the worker could not start: ") + std::strerror(spawned) + ")",
            {}};

  // This descriptor becomes readable when the worker ends, so one poll watches both the exit and
  // the result pipe.
  Fd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(_options.timeoutSeconds);
  std::string result;
  bool resultOpen = true;
  bool exited = false;
  bool timedOut = false;
  while (!exited) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    // poll skips an entry with a negative descriptor: a closed result pipe, or a process
    // descriptor the kernel did not give.
    pollfd fds[2] = {{process.Get(), POLLIN, 0}, {resultOpen ? resultRead.Get() : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) {
      char buffer[4096];
      const ssize_t n = ::read(resultRead.Get(), buffer, sizeof buffer);
      // Past the limit the bytes are still read but dropped, so a worker that writes too much does
      // not block on a full pipe. The size is tested before the append: 65535 bytes plus a full
      // buffer gives at most 69631.
      if (n > 0 && result.size() < kMaxResultBytes)
        result.append(buffer, static_cast<std::size_t>(n));
      else if (n <= 0)
        resultOpen = false;
    }
    // Without a process descriptor (an old kernel) the end is seen when
    // the result pipe closes.
    if ((process.Get() >= 0 && (fds[0].revents & POLLIN)) || (process.Get() < 0 && !resultOpen)) exited = true;
  }
  // Reached after the deadline or a failed poll. The process is not reaped yet, so its id cannot
  // have passed to another one.
  if (!exited) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // What the worker wrote before it ended.
  while (resultOpen) {
    char buffer[4096];
    const ssize_t n = ::read(resultRead.Get(), buffer, sizeof buffer);
    if (n <= 0 || result.size() >= kMaxResultBytes) break;
    result.append(buffer, static_cast<std::size_t>(n));
  }
  // Tested before the general signal case, which would report the CPU limit's signal as a crash.
  if (timedOut || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU))
    return {false, "ERROR_TESSELLATION_TIMEOUT",
            " (limit " + std::to_string(_options.timeoutSeconds) + " s)", {}};
  // Tested before the answer is read, so a worker that wrote its success and then crashed still
  // counts as failed.
  if (WIFSIGNALED(status))
    return {false, "ERROR_TRANSLATION_CRASHED", std::string(" (signal ") + std::to_string(WTERMSIG(status)) + ")", {}};
  // With `false` a parse error gives a discarded value instead of an exception; an empty result
  // ends the same way.
  const nlohmann::json answer = nlohmann::json::parse(result, nullptr, false);
  if (answer.is_discarded() || !answer.is_object())
    return {false, "ERROR_TRANSLATION_CRASHED", " (the worker gave no result)", {}};
  // A worker that gave its result and ended by itself succeeded (a leak
  // checker may still change its exit code).
  if (answer.value("ok", false) && WIFEXITED(status)) return {true, "", "", answer};
  const std::string code = answer.value("code", "ERROR_TRANSLATION_FAILED");
  // Only the worker's own catalog keys pass (ERROR_ and capitals).
  const bool plain = code.rfind("ERROR_", 0) == 0 && code.size() < 64 &&
                     code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789") == std::string::npos;
  // "ERROR_OUT_OF_MEMORY" passes as it is, while "error_x" or a key of 64 characters becomes
  // ERROR_TRANSLATION_FAILED.
  return {false, plain ? code : "ERROR_TRANSLATION_FAILED", answer.value("info", ""), {}};
}
