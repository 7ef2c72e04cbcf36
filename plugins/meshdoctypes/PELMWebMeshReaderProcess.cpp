#include "PELMWebMeshReaderProcess.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "PELMWebMeshReaderExit.h"

extern char** environ;

namespace {

// The process descriptor calls, through syscall(): the C library's header
// of them is not usable from C++ here.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int PidfdKill(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

constexpr const char* kProgram = "pelmweb-mesh-reader";
constexpr const char* kCouldNotRead = "the model could not be read: ";
// The descriptors the reader finds its model and its result on; ours are
// moved above them first so that handing them over cannot clobber one.
constexpr int kInputFd = 3;
constexpr int kResultFd = 4;
constexpr int kChannelFd = 5;
constexpr int kFirstOwnFd = 10;
constexpr int kPollMilliseconds = 50;

class Fd {
 public:
  explicit Fd(int fd = -1) : _fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }
  int Get() const { return _fd; }
  void Reset(int fd = -1) {
    if (_fd >= 0) ::close(_fd);
    _fd = fd;
  }

 private:
  int _fd;
};

std::uint64_t PositiveFromEnv(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || text[0] == '-') return 0;
  return value;
}

// A memory file above the descriptors handed over, closed on exec.
int MemoryFile(const char* name, std::string& error) {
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

// The model's memory file holding the `size` bytes at `data` (in the pages
// the reader may have given it while it waited) and sealed: the reader can
// neither change nor resize it.
bool FillSealed(int fd, const char* data, std::size_t size, std::string& error) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::string("cannot hand the model to the reader: ") + std::strerror(errno);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0 ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    error = std::string("cannot seal the model for the reader: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// The environment of the reader: the sanitizers' options alone (the leak
// check off: it cannot stop the confined process to look).
std::vector<std::string> ReaderEnvironment() {
  std::vector<std::string> kept;
  bool asan = false;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos && eq >= 11 && entry.compare(eq - 11, 11, "SAN_OPTIONS") == 0) {
      if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
        asan = true;
        kept.push_back(entry + ":detect_leaks=0");
      } else {
        kept.push_back(entry);
      }
    }
  }
  if (!asan) kept.push_back("ASAN_OPTIONS=detect_leaks=0");
  return kept;
}

// A started reader: ended and waited for when it goes, whatever happened.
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
    const std::vector<std::string> environment = ReaderEnvironment();
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    // posix_spawn execs at once (no copy of this threaded process runs our
    // code).
    const int rc = ::posix_spawn(&_pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
      _pid = 0;
      error = "cannot start the mesh reader " + program + ": " + std::strerror(rc);
      return false;
    }
    _pidfd = PidfdOpen(_pid);
    return true;
  }

  // Waits until the reader says it is done or ends (the channel `channel`
  // then has a byte or its end), `keepGoing` says no or `deadline` passes.
  enum class Stop { kEnded, kCancelled, kTimedOut };
  Stop Await(int channel, std::chrono::steady_clock::time_point deadline,
             const PELMWebMeshReaderProcess::KeepGoing& keepGoing) {
    for (;;) {
      pollfd p[2] = {{channel, POLLIN, 0}, {_pidfd, POLLIN, 0}};
      if (::poll(p, _pidfd >= 0 ? 2 : 1, kPollMilliseconds) > 0) return Stop::kEnded;
      siginfo_t info{};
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

  void Kill() {
    if (_pidfd >= 0)
      PidfdKill(_pidfd, SIGKILL);
    else if (_pid > 0)
      ::kill(_pid, SIGKILL);
  }

  // Reaps the reader: its status and the CPU seconds it used.
  int Wait(double* cpuSeconds = nullptr) {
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

// What a spare reader readies for its model: heap, and pages of the
// model's and the result's files, sized after the last model this library
// read (its heap: four times the model and 16 MiB; the parsers take about
// that), each at most `cap` bytes.
struct Warmth {
  std::uint64_t heap = 0;
  std::uint64_t model = 0;
  std::uint64_t result = 0;

  static Warmth After(std::uint64_t modelBytes, std::uint64_t resultBytes, std::uint64_t cap) {
    if (cap == 0 || modelBytes == 0) return Warmth();
    return Warmth{std::min(cap, 4 * modelBytes + (std::uint64_t{16} << 20)), std::min(cap, modelBytes),
                  std::min(cap, resultBytes)};
  }
};

// A reader started and waiting for its model: its process, the model's
// and the result's memory files and the channel, and the limits it runs
// under. Ended and waited for when it goes (the process first).
struct Started {
  PELMWebMeshReaderProcess::Limits limits;
  Fd input;
  Fd output;
  Fd channel;
  Child child;

  // Waiting as it was left: running, and silent on its channel.
  bool Waiting() const {
    if (!child.Running()) return false;
    pollfd p{channel.Get(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }
};

std::unique_ptr<Started> Launch(const PELMWebMeshReaderProcess::Limits& limits, const Warmth& warmth,
                                std::string& error) {
  const std::string program = PELMWebMeshReaderProcess::ReaderPath();
  if (::access(program.c_str(), X_OK) != 0) {
    error = "the mesh reader " + program + " is missing";
    return nullptr;
  }
  auto started = std::make_unique<Started>();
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
  const Fd readerEnd(::fcntl(pair[1], F_DUPFD_CLOEXEC, kFirstOwnFd));
  ::close(pair[0]);
  ::close(pair[1]);
  if (started->channel.Get() < 0 || readerEnd.Get() < 0) {
    error = "cannot make the reader's channel";
    return nullptr;
  }
  const std::vector<std::string> args = {std::to_string(limits.cpuSeconds), std::to_string(limits.addressSpaceBytes),
                                         std::to_string(warmth.heap),        std::to_string(warmth.model),
                                         std::to_string(warmth.result),      std::to_string(::getpid())};
  if (!started->child.Start(program, args, started->input.Get(), started->output.Get(), readerEnd.Get(), error))
    return nullptr;
  return started;
}

// The spare reader of this library: at most one, taken by the next read
// whose limits it has, replaced after each read. Spares are started by a
// thread of the pool's own, which lives as long as the pool: a spare
// (killed when the thread that started it ends) thus lives until it is
// taken, or the pool goes with the library or the program, whichever
// thread read the models; and no read waits for a spare to start.
class Spares {
 public:
  Spares() = default;
  Spares(const Spares&) = delete;
  Spares& operator=(const Spares&) = delete;
  ~Spares() {
    {
      const std::lock_guard<std::mutex> hold(_lock);
      _stopping = true;
    }
    _wake.notify_all();
    if (_starter.joinable()) _starter.join();
    // The spare, if any, is ended and waited for with _spare.
  }

  // The spare when it has `limits` and still waits; null otherwise (a spare
  // that is not taken is ended and waited for here).
  std::unique_ptr<Started> Take(const PELMWebMeshReaderProcess::Limits& limits) {
    std::unique_ptr<Started> spare;
    {
      const std::lock_guard<std::mutex> hold(_lock);
      spare = std::move(_spare);
    }
    if (spare && spare->limits.SameReader(limits) && spare->Waiting()) return spare;
    return nullptr;
  }

  // What the last read handed over and got back, for the spares to come.
  void Remember(std::uint64_t modelBytes, std::uint64_t resultBytes) {
    const std::lock_guard<std::mutex> hold(_lock);
    _lastModel = modelBytes;
    _lastResult = resultBytes;
  }

  // Has a spare with `limits` started, readied for a model and a result
  // like the last ones, unless one waits already; returns at once.
  void Refill(const PELMWebMeshReaderProcess::Limits& limits) {
    {
      const std::lock_guard<std::mutex> hold(_lock);
      if (_stopping || _spare) return;
      _wanted = true;
      _wantedLimits = limits;
      if (!_starter.joinable()) {
        try {
          _starter = std::thread([this] { Start(); });
        } catch (const std::system_error&) {
          return;  // no thread: no spare, each read starts its reader
        }
      }
    }
    _wake.notify_all();
  }

 private:
  void Start() {
    std::unique_lock<std::mutex> hold(_lock);
    for (;;) {
      _wake.wait(hold, [this] { return _stopping || _wanted; });
      if (_stopping) return;
      _wanted = false;
      const PELMWebMeshReaderProcess::Limits limits = _wantedLimits;
      const Warmth warmth =
          Warmth::After(_lastModel, _lastResult > 0 ? _lastResult : _lastModel, limits.warmBytes);
      hold.unlock();
      std::string ignored;  // no spare: the next read starts its own reader
      std::unique_ptr<Started> made = Launch(limits, warmth, ignored);
      hold.lock();
      if (!_spare && !_stopping) {
        _spare = std::move(made);
      } else {
        hold.unlock();
        made.reset();
        hold.lock();
      }
    }
  }

  std::mutex _lock;
  std::condition_variable _wake;
  std::thread _starter;
  bool _stopping = false;
  bool _wanted = false;
  PELMWebMeshReaderProcess::Limits _wantedLimits;
  std::unique_ptr<Started> _spare;
  std::uint64_t _lastModel = 0;
  std::uint64_t _lastResult = 0;
};

// Ended and waited for with this library (or the program).
Spares& GetSpares() {
  static Spares spares;
  return spares;
}

// Maps the result file the reader filled (it has ended: nobody changes it
// any more) and decodes it.
bool TakeResult(int fd, std::uint64_t maxBytes, PELMWebMeshReaderProcess::Result& result, std::string& error) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size <= 0) {
    error = std::string(kCouldNotRead) + "the reader gave no result";
    return false;
  }
  // Sealed by the reader before it said it was done: nobody can change the
  // result while it is checked and used.
  constexpr int kSealed = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK;
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & kSealed) != kSealed) {
    error = std::string(kCouldNotRead) + "the reader's result is not sealed";
    return false;
  }
  const std::size_t size = static_cast<std::size_t>(info.st_size);
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    error = std::string(kCouldNotRead) + "the reader's result is larger than its memory";
    return false;
  }
  // Shared and read-only (the seals allow nothing else), its pages mapped
  // as they are first read.
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    error = std::string(kCouldNotRead) + "the reader's result cannot be mapped: " + std::strerror(errno);
    return false;
  }
  result.block = std::shared_ptr<const void>(mapped, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
  std::string why;
  if (!PELMWebMeshProductCodec::Decode(static_cast<const unsigned char*>(mapped), size, result.decoded, why)) {
    error = std::string(kCouldNotRead) + why;
    result = PELMWebMeshReaderProcess::Result();
    return false;
  }
  if (result.decoded.kind == PELMWebMeshProductCodec::Kind::kRefusal) {
    error = result.decoded.refusal.empty() ? std::string("the data cannot be read") : result.decoded.refusal;
    result = PELMWebMeshReaderProcess::Result();
    return false;
  }
  return true;
}

std::string Seconds(double seconds) { return std::to_string(static_cast<long long>(seconds + 0.5)); }

}  // namespace

PELMWebMeshProduct PELMWebMeshReaderProcess::Result::TakeProduct() {
  PELMWebMeshProduct product = std::move(decoded.product);
  for (std::size_t m = 0; m < product.meshes.size() && m < decoded.arrays.size(); ++m) {
    const PELMWebMeshProductCodec::MeshArrays& arrays = decoded.arrays[m];
    PELMWebMeshProduct::Mesh& mesh = product.meshes[m];
    mesh.positions.assign(arrays.positions.begin(), arrays.positions.end());
    mesh.indices.assign(arrays.indices.begin(), arrays.indices.end());
    mesh.normals.assign(arrays.normals.begin(), arrays.normals.end());
    mesh.vertexColors.assign(arrays.vertexColors.begin(), arrays.vertexColors.end());
  }
  *this = Result();
  return product;
}

PELMWebMeshReaderProcess::Limits PELMWebMeshReaderProcess::CurrentLimits() {
  Limits limits;
  const std::uint64_t cpu = PositiveFromEnv("PELMWEB_MESH_READER_CPU_SECONDS");
  if (cpu > 0 && cpu <= 24 * 3600) limits.cpuSeconds = static_cast<unsigned>(cpu);
  const std::uint64_t bytes = PositiveFromEnv("PELMWEB_MESH_READER_MAX_BYTES");
  if (bytes > 0) limits.addressSpaceBytes = bytes;
  limits.wallSeconds = 2 * limits.cpuSeconds + 5;
  if (const char* warm = std::getenv("PELMWEB_MESH_READER_WARM_BYTES"); warm != nullptr && std::strcmp(warm, "0") == 0)
    limits.warmBytes = 0;
  else if (const std::uint64_t value = PositiveFromEnv("PELMWEB_MESH_READER_WARM_BYTES"); value > 0)
    limits.warmBytes = value;
  const char* spare = std::getenv("PELMWEB_MESH_READER_SPARE");
  limits.spare = spare == nullptr || std::strcmp(spare, "0") != 0;
  return limits;
}

std::string PELMWebMeshReaderProcess::ReaderPath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&PELMWebMeshReaderProcess::ReaderPath), &info) == 0 ||
      info.dli_fname == nullptr)
    return kProgram;
  std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + kProgram;
}

HRESULT PELMWebMeshReaderProcess::Read(const char* data, std::size_t size, const std::string& format,
                                       const Limits& limits, const KeepGoing& keepGoing, Result& result,
                                       std::string& error) {
  result = Result();
  error.clear();
  char request[16] = {};
  if (format.empty() || format.size() >= 8) {
    error = "no mesh reader reads the format \"" + format + "\"";
    return E_FAIL;
  }
  const std::uint64_t length = size;
  std::memcpy(request, &length, sizeof length);
  std::memcpy(request + 8, format.data(), format.size());
  // Whatever becomes of this read, a spare waits for the next one.
  struct RefillOnExit {
    const Limits& limits;
    ~RefillOnExit() {
      if (limits.spare) GetSpares().Refill(limits);
    }
  } refill{limits};

  // A spare, or a reader that starts while the model is copied; either
  // waits for the request, sent once the copy is sealed, and says it has
  // it before it looks at the model. A spare that ends before it says so
  // died waiting (its thread, a signal), never of the model: the model
  // then goes to a fresh reader. (Without spares, one still waiting is
  // ended.)
  std::unique_ptr<Started> reader = GetSpares().Take(limits);
  if (!limits.spare) reader.reset();
  Child::Stop stop = Child::Stop::kEnded;
  bool finished = false;
  auto started = std::chrono::steady_clock::now();
  for (bool fresh = !reader;; fresh = true) {
    if (fresh) reader = Launch(limits, Warmth(), error);
    if (!reader) return E_FAIL;
    started = std::chrono::steady_clock::now();
    if (!FillSealed(reader->input.Get(), data, size, error) ||
        ::send(reader->channel.Get(), request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) {
      if (!fresh) continue;
      if (error.empty()) error = "cannot hand the model to the reader";
      return E_FAIL;  // the reader is ended and waited for on the way out
    }
    bool acknowledged = false;
    for (;;) {
      stop = reader->child.Await(reader->channel.Get(), started + std::chrono::seconds(limits.wallSeconds), keepGoing);
      if (stop != Child::Stop::kEnded) break;
      char byte = 0;
      const bool got = ::recv(reader->channel.Get(), &byte, 1, MSG_DONTWAIT) == 1;
      if (got && byte == PELMWebMeshReaderExit::kRequestByte && !acknowledged) {
        acknowledged = true;
        continue;
      }
      finished = got && acknowledged && byte == PELMWebMeshReaderExit::kDoneByte;
      break;
    }
    if (finished || fresh || acknowledged || stop != Child::Stop::kEnded) break;
    reader.reset();  // the dead spare, waited for
  }
  Child& child = reader->child;
  if (finished) {
    // The result is whole and sealed: the reader has nothing more to do,
    // and gives its memory back while the result is decoded; it is waited
    // for before the read returns.
    child.Kill();
    struct stat info {};
    const std::uint64_t resultBytes =
        ::fstat(reader->output.Get(), &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    const bool took = TakeResult(reader->output.Get(), limits.addressSpaceBytes, result, error);
    if (limits.spare) GetSpares().Remember(size, resultBytes);
    child.Wait();
    return took ? S_OK : E_FAIL;
  }
  if (stop != Child::Stop::kEnded) child.Kill();
  double cpu = 0;
  const int status = child.Wait(&cpu);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  if (stop == Child::Stop::kCancelled) {
    error = "cancelled";
    return E_FAIL;
  }
  if (stop == Child::Stop::kTimedOut) {
    error = std::string(kCouldNotRead) + "the reader stopped after " + Seconds(wall) + " s";
    return E_FAIL;
  }
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    // SIGXCPU at the soft CPU limit, SIGKILL at the hard one.
    if (signal == SIGXCPU || (signal == SIGKILL && cpu + 0.5 >= limits.cpuSeconds))
      error = std::string(kCouldNotRead) + "the reader stopped after " + std::to_string(limits.cpuSeconds) + " s";
    else
      error = std::string(kCouldNotRead) + "the reader crashed";
    return E_FAIL;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == PELMWebMeshReaderExit::kOutOfMemory) {
    error = std::string(kCouldNotRead) + "the reader ran out of memory";
    return E_FAIL;
  }
  if (code == PELMWebMeshReaderExit::kSetup) {
    error = std::string(kCouldNotRead) + "the reader could not start (see the standard error)";
    return E_FAIL;
  }
  // Ended without saying it was done.
  error = std::string(kCouldNotRead) + "the reader crashed";
  return E_FAIL;
}
