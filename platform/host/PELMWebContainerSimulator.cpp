/*
 * Plays the container's side of a small binary protocol on two loopback TCP ports, and can break
 * that protocol in selectable ways. Open binds both ports and has to succeed before Serve, which
 * accepts connections and normally gives each a thread running ServeConnection. That reads a
 * request code and passes on to the plug-in or the exit exchange. Integers travel as 32 bits, low
 * byte first; strings as a length that counts their final zero byte. The threads share the stop
 * flag, the last loop id, the installation lock and a log kept in order of arrival.
 */
#include "PELMWebContainerSimulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <list>
#include <memory>
#include <system_error>
#include <thread>
#include <fstream>
#include <sstream>

#include "KORPostThreadMessageToProcess.h"

namespace {

constexpr std::int32_t kPluginRequest = 25;
constexpr std::int32_t kExitRequest = 11;
constexpr std::int32_t kMaxString = 4096;
// A whole exchange may last this many times the bound of one read or write.
constexpr int kExchangeBounds = 3;
// Once the simulator stops, a connection still open has this much more time.
constexpr int kStopGraceMs = 1000;
// A wait looks at the stop this often.
constexpr int kWaitSliceMs = 100;
// With every connection taken, those that have waited on their peer longer
// than this are closed (else the one that waited longest).
constexpr long long kIdleEvictMs = 500;
// The pause between the bytes of a trickled answer.
constexpr int kTrickleMs = 200;

// Taken from the steady clock, so that setting the system time cannot distort how long a
// connection seems to have waited.
long long SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct NamedMisbehaviour {
  PELMWebContainerSimulator::Misbehaviour value;
  const char* name;
};

// Read in both directions, by MisbehaviourName and ParseMisbehaviour: a value without a row here
// is shown as "none" and cannot be chosen by name.
constexpr NamedMisbehaviour kMisbehaviours[] = {
    {PELMWebContainerSimulator::Misbehaviour::kNone, "none"},
    {PELMWebContainerSimulator::Misbehaviour::kStatusZero, "status-zero"},
    {PELMWebContainerSimulator::Misbehaviour::kNoWakeUp, "no-wakeup"},
    {PELMWebContainerSimulator::Misbehaviour::kCloseMidAnswer, "close-mid-answer"},
    {PELMWebContainerSimulator::Misbehaviour::kNegativeLength, "negative-length"},
    {PELMWebContainerSimulator::Misbehaviour::kHugeLength, "huge-length"},
    {PELMWebContainerSimulator::Misbehaviour::kUnterminated, "unterminated"},
    {PELMWebContainerSimulator::Misbehaviour::kBadName, "bad-name"},
    {PELMWebContainerSimulator::Misbehaviour::kHugeCount, "huge-count"},
    {PELMWebContainerSimulator::Misbehaviour::kNegativeCount, "negative-count"},
    {PELMWebContainerSimulator::Misbehaviour::kLowestCount, "lowest-count"},
    {PELMWebContainerSimulator::Misbehaviour::kTrickle, "trickle"},
};

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Port 0 lets the system choose, so the real port is read back into `bound`. The socket is
// non-blocking because a connection can vanish between the poll and the accept, which would
// otherwise hold up the whole accept loop.
int Listen(int port, int& bound) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    return -1;
  }
  bound = ntohs(address.sin_port);
  return fd;
}

// Applied to the requested plug-in name and to each file its list names, since both are joined to
// folder paths. ".." is refused anywhere in the name, so "a..b" fails too.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name.size() <= 255 && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find("..") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

// One accepted connection, with each read and write bounded in time, and
// the whole exchange by a few times that bound.
struct PELMWebContainerSimulator::Connection {
  int fd;
  int timeoutMs;
  // Set once the simulator stops: a connection then has kStopGraceMs more.
  const std::atomic<bool>* stopping = nullptr;
  // Set by the acceptor to close the connection at once (to make room).
  const std::atomic<bool>* evicted = nullptr;
  // Since when (SteadyMs) the connection waits for bytes of its peer; 0
  // while it does not.
  std::atomic<long long>* waitingSince = nullptr;
  // Set once, when the connection is made: with a timeoutMs of 2000 the exchange is over after
  // 6000 ms, however many reads and writes it takes. The initializer uses timeoutMs, which must
  // therefore stay declared above it.
  std::chrono::steady_clock::time_point end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs) * kExchangeBounds;

  // Waits until the socket is ready for `events`, in slices, because the stop and the eviction are
  // only flags set by other threads and wake no poll. False means give up. True can also mean an
  // error or a hang-up, which the recv or send that follows then reports.
  bool Wait(short events) const {
    // Takes the mark back on every way out of Wait. Only waits for reading are marked, so a
    // connection busy writing does not count as idle when Serve looks for room.
    struct Waiting {
      std::atomic<long long>* since;
      explicit Waiting(std::atomic<long long>* s) : since(s) {
        if (since != nullptr) since->store(SteadyMs());
      }
      ~Waiting() {
        if (since != nullptr) since->store(0);
      }
    } waiting(events == POLLIN ? waitingSince : nullptr);
    auto deadline = std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
    bool graced = false;
    for (;;) {
      if (evicted != nullptr && evicted->load()) return false;
      if (!graced && stopping != nullptr && stopping->load()) {
        // A stopping simulator is not held long by a peer that says nothing.
        graced = true;
        // The smaller of the two is taken, so that the grace can shorten a wait but never lengthen
        // it.
        deadline = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGraceMs));
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, events, 0};
      const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, graced ? left : kWaitSliceMs)));
      if (rc > 0) return true;
      if (rc < 0 && errno != EINTR) return false;
    }
  }
  bool Read(void* into, std::size_t size) const {
    auto* next = static_cast<char*>(into);
    while (size > 0) {
      if (!Wait(POLLIN)) return false;
      const ssize_t got = ::recv(fd, next, size, 0);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // 0 is the peer's orderly close; it fails the read even when part of the bytes have come.
      if (got <= 0) return false;
      next += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }
  bool Write(const void* from, std::size_t size) const {
    const auto* next = static_cast<const char*>(from);
    while (size > 0) {
      if (!Wait(POLLOUT)) return false;
      // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE, which by
      // default ends the whole process.
      const ssize_t sent = ::send(fd, next, size, MSG_NOSIGNAL);
      if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (sent <= 0) return false;
      next += sent;
      size -= static_cast<std::size_t>(sent);
    }
    return true;
  }
  bool ReadInt(std::int32_t& value) const {
    unsigned char b[4];
    if (!Read(b, 4)) return false;
    // Put together from single bytes, so the host's byte order does not matter: 19 00 00 00 in
    // hexadecimal is 25, the plug-in request.
    value =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                  (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
    return true;
  }
  bool WriteInt(std::int32_t value) const {
    const auto v = static_cast<std::uint32_t>(value);
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    return Write(b, 4);
  }
  bool WriteString(const std::string& text) const {
    // "abc" goes out as the length 4 and four bytes. An empty string has length 1, which keeps it
    // apart from the length 0 that ReadString takes for null.
    return WriteInt(static_cast<std::int32_t>(text.size() + 1)) && Write(text.c_str(), text.size() + 1);
  }
  // A string of 1..kMaxString bytes ending with its only zero byte.
  bool ReadString(std::string& text, bool& null) const {
    std::int32_t size = 0;
    if (!ReadInt(size)) return false;
    // A null string counts as read and leaves `text` as it was. ServePlugin passes an empty name
    // in, and IsPlainName refuses that later.
    null = size == 0;
    if (null) return true;
    // Checked before the buffer is made, so the peer's number cannot ask for more than kMaxString
    // bytes of memory.
    if (size < 0 || size > kMaxString) return false;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!Read(bytes.data(), bytes.size())) return false;
    if (bytes.back() != '\0') return false;
    bytes.pop_back();
    if (bytes.find('\0') != std::string::npos) return false;
    text = bytes;
    return true;
  }
};

const char* PELMWebContainerSimulator::MisbehaviourName(Misbehaviour m) {
  for (const NamedMisbehaviour& n : kMisbehaviours)
    if (n.value == m) return n.name;
  return "none";
}

// Leaves `m` untouched when the name is unknown.
bool PELMWebContainerSimulator::ParseMisbehaviour(const std::string& name, Misbehaviour& m) {
  for (const NamedMisbehaviour& n : kMisbehaviours)
    if (name == n.name) {
      m = n.value;
      return true;
    }
  return false;
}

PELMWebContainerSimulator::PELMWebContainerSimulator(Options options) : _options(std::move(options)) {}

// Serve must have returned by now: its connection threads use this object, and it joins them
// before it returns.
PELMWebContainerSimulator::~PELMWebContainerSimulator() {
  if (_controlSocket >= 0) ::close(_controlSocket);
  if (_processSocket >= 0) ::close(_processSocket);
}

// With port 0 in the options, the port really bound is found in _controlPort or _processPort
// afterwards. If the second Listen fails, the control socket stays open until the destructor
// closes it.
HRESULT PELMWebContainerSimulator::Open(std::string& error) {
  for (const int port : {_options.controlPort, _options.processPort})
    if (port < 0 || port > 65535) {
      error = "a port must lie in 0..65535 (0: any free port)";
      return E_FAIL;
    }
  _controlSocket = Listen(_options.controlPort, _controlPort);
  if (_controlSocket < 0) {
    error = "cannot listen on the control port " + std::to_string(_options.controlPort) + ": " + std::strerror(errno);
    return E_FAIL;
  }
  _processSocket = Listen(_options.processPort, _processPort);
  if (_processSocket < 0) {
    error = "cannot listen on the process port " + std::to_string(_options.processPort) + ": " + std::strerror(errno);
    return E_FAIL;
  }
  return S_OK;
}

// Runs until _stop is set and no further connection is waiting, then joins the remaining threads.
// The worker list belongs to this thread alone; the connection threads are reached only through
// the atomics of their ConnectionState.
void PELMWebContainerSimulator::Serve() {
  // Each connection is served on a thread of its own, so that one that is
  // slow or idle holds no other; at most kMaxConnections at once (more wait
  // in the listening queue).
  struct Worker {
    std::thread thread;
    // Held by the thread as well as by this list, so it lives as long as either still needs it.
    std::shared_ptr<ConnectionState> state;
  };
  std::list<Worker> workers;
  auto reap = [&workers](bool all) {
    for (auto it = workers.begin(); it != workers.end();) {
      // `done` is the last thing a thread sets, so this join hardly waits; with `all` it waits for
      // connections still being served.
      if (all || it->state->done.load()) {
        it->thread.join();
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
  };
  for (;;) {
    reap(false);
    // Once stopped, the connections already made are still served, so that
    // a viewer's last request is never lost.
    const bool stopping = _stop.load();
    const bool room = workers.size() < kMaxConnections;
    if (!room) {
      // Every connection is taken: those that have waited long on their
      // peer go (else the one that waited longest), and a connection that
      // says nothing holds no newcomer back.
      const long long now = SteadyMs();
      ConnectionState* longest = nullptr;
      bool any = false;
      for (Worker& w : workers) {
        const long long since = w.state->waitingSince.load();
        // 0 means the connection is not waiting for its peer at the moment. One already evicted is
        // on its way out, though it fills a place until it is reaped.
        if (since == 0 || w.state->evicted.load()) continue;
        if (now - since > kIdleEvictMs) {
          w.state->evicted.store(true);
          any = true;
        } else if (longest == nullptr || since < longest->waitingSince.load()) {
          longest = w.state.get();
        }
      }
      // Waits of 700, 600 and 100 ms lose the first two above; with 300 and 100 ms none is past
      // kIdleEvictMs, and only the 300 goes here.
      if (!any && longest != nullptr) longest->evicted.store(true);
    }
    pollfd p[2] = {{_controlSocket, static_cast<short>(room ? POLLIN : 0), 0},
                   {_processSocket, static_cast<short>(room ? POLLIN : 0), 0}};
    // Without room no event is asked for, and the poll is merely a pause before the next reaping.
    // When stopping with room it does not wait at all: it picks up what is already queued, and
    // finding nothing ends the loop.
    const int rc = ::poll(p, 2, stopping && room ? 0 : kPollMs);
    if (rc <= 0) {
      if (stopping && room) break;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if ((p[i].revents & POLLIN) == 0) continue;
      const int fd = ::accept4(p[i].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) continue;
      auto state = std::make_shared<ConnectionState>();
      const bool control = i == 0;
      // A number once taken has to reach ServeConnection, because the log holds back all later
      // lines until the line with this number arrives.
      const std::uint64_t order = _accepted++;
      try {
        workers.push_back(Worker{std::thread([this, fd, control, order, state] {
                                   ServeConnection(fd, control, order, state.get());
                                   state->done.store(true);
                                 }),
                                 state});
      } catch (const std::system_error&) {
        // The number in `order` is already used up, so the connection cannot just be dropped. No
        // other is accepted until this one is finished.
        ServeConnection(fd, control, order, state.get());  // no thread to be had: served here
      }
    }
  }
  reap(true);
}

// Owns `fd` and closes it. The log line is an open JSON object to which each step adds its
// members; the brace is closed only when the line is handed over, so even a failed exchange leaves
// one complete line.
void PELMWebContainerSimulator::ServeConnection(int fd, bool control, std::uint64_t order, ConnectionState* state) {
  Connection c{fd, _options.timeoutMs, &_stop, &state->evicted, &state->waitingSince};
  std::string log = std::string("{\"port\":\"") + (control ? "control" : "process") + "\"";
  std::int32_t request = 0;
  if (!c.ReadInt(request)) {
    log += ",\"error\":\"no request code\"";
  } else {
    log += ",\"request\":" + std::to_string(request);
    // Each port takes a single request code; the right code on the wrong port is reported as
    // unexpected.
    if (control && request == kPluginRequest) {
      ServePlugin(c, log);
    } else if (!control && request == kExitRequest) {
      ServeExit(c, log);
    } else {
      log += ",\"error\":\"unexpected request\"";
    }
  }
  ::close(fd);
  {
    // The log follows the order the connections came in, whichever ends
    // first: a line waits for those of the connections accepted before it.
    const std::lock_guard<std::mutex> guard(_lock);
    _pendingLogs.emplace(order, log + "}\n");
    for (auto next = _pendingLogs.find(_nextLog); next != _pendingLogs.end(); next = _pendingLogs.find(++_nextLog)) {
      if (_options.log != nullptr) std::fputs(next->second.c_str(), _options.log);
      _pendingLogs.erase(next);
    }
    if (_options.log != nullptr) std::fflush(_options.log);
  }
  _exchanges.fetch_add(1);
}

// Checks the whole list before it writes anything, so a bad name installs nothing; a failure among
// the files leaves those before it in place. `plugin` must already have passed IsPlainName. The
// caller holds _installLock, as the temporary names are the same for every installation of a file.
bool PELMWebContainerSimulator::Install(const std::string& plugin, std::vector<std::string>& libraries,
                                        std::string& error) {
  namespace fs = std::filesystem;
  std::ifstream list(fs::path(_options.pluginFolder) / (plugin + ".plugin"));
  if (!list) {
    error = "no such plug-in";
    return false;
  }
  std::string line;
  std::vector<std::string> programs;
  while (std::getline(list, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    line = line.substr(start);
    // "program NAME": a program the plug-in runs, installed beside its
    // libraries but not one of them.
    const bool program = line.rfind("program ", 0) == 0;
    // Skips any further spaces after the eight characters of the prefix, so "program   tool" gives
    // "tool". Trailing blanks are gone by now, so a bare "program" does not match the prefix and
    // counts as a library.
    if (program) line = line.substr(std::min(line.find_first_not_of(' ', 8), line.size()));
    if (!IsPlainName(line)) {
      error = "the plug-in list names " + line + ", which is not a plain file name";
      return false;
    }
    (program ? programs : libraries).push_back(line);
  }
  std::error_code code;
  const fs::path bin = fs::path(_options.installFolder) / "code" / "bin";
  fs::create_directories(bin, code);
  if (code) {
    error = "cannot make " + bin.string() + ": " + code.message();
    return false;
  }
  std::vector<std::string> files = programs;
  files.insert(files.end(), libraries.begin(), libraries.end());
  for (const std::string& library : files) {
    // Linked (on the same file system) or copied under a temporary name,
    // then renamed: a viewer never sees half a library, and a library in
    // use is replaced, not overwritten. Either keeps the file's permissions
    // (a program stays executable).
    const fs::path target = bin / library;
    const fs::path temporary = bin / ("." + library + ".installing");
    const fs::path source = fs::path(_options.pluginFolder) / library;
    // A temporary file left by an interrupted installation would make the hard link fail. That
    // there is none to remove is no error.
    fs::remove(temporary, code);
    fs::create_hard_link(source, temporary, code);
    // The copy sets `code` anew, so a failed link is forgotten once the copy succeeds, and the
    // check below sees the last step tried.
    if (code) fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, code);
    if (!code) fs::rename(temporary, target, code);
    if (code) {
      fs::remove(temporary, code);
      error = "cannot install " + library + ": " + code.message();
      return false;
    }
  }
  // Comes last: any failure above returns before it is written.
  std::ofstream(bin / ("Archive_" + plugin)) << plugin << "\n";
  return true;
}

// After the request code come the plug-in's name and the viewer's loop id. The answer is a status
// and, if that is 1, the library count, the names and an icon count; then the wake-up is posted
// and the viewer's closing integer awaited.
void PELMWebContainerSimulator::ServePlugin(Connection& c, std::string& log) {
  std::string name;
  bool null = false;
  std::int32_t loopId = 0;
  if (!c.ReadString(name, null)) {
    log += ",\"error\":\"bad plug-in name\"";
    return;
  }
  if (!c.ReadInt(loopId)) {
    log += ",\"plugin\":" + JsonString(name) + ",\"error\":\"no loop id\"";
    return;
  }
  // Kept for ServeExit, which falls back on it when the options name no viewer thread; the latest
  // plug-in request wins.
  _lastLoopId.store(loopId);
  log += ",\"plugin\":" + JsonString(name) + ",\"loopId\":" + std::to_string(loopId);
  const Misbehaviour m = _options.misbehaviour;
  if (m != Misbehaviour::kNone) log += std::string(",\"misbehaviour\":\"") + MisbehaviourName(m) + "\"";

  std::vector<std::string> libraries;
  std::string error;
  std::int32_t status = 0;
  if (m == Misbehaviour::kStatusZero) {
    status = 0;
  } else if (m != Misbehaviour::kNone) {
    // Claims success without installing, so that the faulty part can follow. kNoWakeUp has no case
    // of its own below: it takes the default branch with no libraries and sends a well-formed 1,
    // 0, 0.
    status = 1;
  } else if (!IsPlainName(name)) {
    error = "the plug-in name is not a plain name";
  } else {
    // One installation at a time: two viewers may ask for the same plug-in.
    const std::lock_guard<std::mutex> guard(_installLock);
    if (Install(name, libraries, error)) status = 1;
  }
  if (!error.empty()) log += ",\"error\":" + JsonString(error);
  log += ",\"status\":" + std::to_string(status);

  bool woken = false;
  bool written = c.WriteInt(status);
  // Status 0 is the whole answer: no count follows, but the closing integer is still awaited.
  if (written && status == 1) {
    switch (m) {
      case Misbehaviour::kCloseMidAnswer:
        // Promises two libraries and then shuts the connection down. The descriptor itself stays
        // open, because ServeConnection closes it.
        c.WriteInt(2);
        ::shutdown(c.fd, SHUT_RDWR);
        written = false;
        break;
      case Misbehaviour::kNegativeLength:
        written = c.WriteInt(1) && c.WriteInt(-5) && c.WriteInt(0);
        break;
      case Misbehaviour::kHugeLength:
        // Announces one name of 2147483647 bytes and sends none of them. If the viewer keeps
        // waiting, the time bounds end the closing read below.
        written = c.WriteInt(1) && c.WriteInt(INT32_MAX);
        break;
      case Misbehaviour::kUnterminated:
        // The length 4 should take in a final zero byte, but 'd' stands in its place.
        written = c.WriteInt(1) && c.WriteInt(4) && c.Write("abcd", 4) && c.WriteInt(0);
        break;
      case Misbehaviour::kBadName:
        written = c.WriteInt(1) && c.WriteString("../libPELMWebEvil.so") && c.WriteInt(0);
        break;
      case Misbehaviour::kHugeCount:
        written = c.WriteInt(1 << 30);
        break;
      case Misbehaviour::kNegativeCount:
        written = c.WriteInt(-1) && c.WriteInt(1);
        break;
      case Misbehaviour::kLowestCount:
        written = c.WriteInt(INT32_MIN) && c.WriteInt(0);
        break;
      case Misbehaviour::kTrickle: {
        // Posted ahead of the list, unlike in the other cases, so the viewer wakes up while most
        // of the answer is still to come.
        woken = SUCCEEDED(KORPostThreadMessageToProcess(loopId, kWakeUpMessage, 0, 0));
        log += std::string(",\"wakeUp\":") + (woken ? "true" : "false");
        // From here on this only keeps the common wake-up below from posting again; the true
        // outcome is already in the log.
        woken = true;
        const std::string name = "libPELMWebTrickled.so";
        std::string answer;
        // Builds the bytes WriteInt and WriteString would send: the count 1, then the length 22
        // for a name of 21 characters. With the name and five zero bytes that makes 34 bytes, and
        // 33 pauses of 200 ms take about 6.6 seconds, so a timeoutMs below 2200 cuts the answer
        // off.
        for (const std::int32_t v : {1, static_cast<std::int32_t>(name.size() + 1)})
          for (int shift = 0; shift < 32; shift += 8)
            answer += static_cast<char>((static_cast<std::uint32_t>(v) >> shift) & 0xff);
        answer += name;
        answer.append(5, '\0');  // the name's final zero byte, then the icon flag 0
        for (std::size_t at = 0; written && at < answer.size(); ++at) {
          written = c.Write(answer.data() + at, 1);
          // A pause that the stop or the eviction cuts short.
          if (written && at + 1 < answer.size()) {
            // poll ignores a negative descriptor, which makes this a plain sleep; ten steps of 20
            // ms fill one pause.
            pollfd none{-1, 0, 0};
            const auto cut = [&] { return _stop.load() || c.evicted->load(); };
            for (int waited = 0; waited < kTrickleMs && !cut(); waited += 20) ::poll(&none, 1, 20);
            written = !cut();
          }
        }
        break;
      }
      default: {
        // With libA.so as the only library, the bytes after the status are the integers 1 and 8,
        // the seven characters with their zero byte, and the integer 0.
        written = c.WriteInt(static_cast<std::int32_t>(libraries.size()));
        std::string names;
        for (const std::string& library : libraries) {
          // After a failed write the others are skipped, while the loop still gathers every name
          // for the log.
          written = written && c.WriteString(library);
          names += (names.empty() ? "" : ",") + JsonString(library);
        }
        written = written && c.WriteInt(0);
        log += ",\"libraries\":[" + names + "],\"icons\":0";
      }
    }
  }
  // The reply is ready: wake the viewer's thread up.
  if (m != Misbehaviour::kNoWakeUp && !woken) {
    // Also reached after a refused request or a failed write, so the viewer's thread is told of
    // those as well.
    const HRESULT posted = KORPostThreadMessageToProcess(loopId, kWakeUpMessage, 0, 0);
    log += std::string(",\"wakeUp\":") + (SUCCEEDED(posted) ? "true" : "false");
  }
  if (!written) return;
  std::int32_t closing = 0;
  // Reading once more keeps this side from closing before the viewer has taken the answer. The log
  // shows null when the viewer closes without sending the integer or the time runs out.
  if (c.ReadInt(closing)) {
    log += ",\"closing\":" + std::to_string(closing);
  } else {
    log += ",\"closing\":null";
  }
}

// Nothing is sent back on the socket: the answer is the message posted to the viewer's thread,
// with the exit code as its first parameter. Without a configured thread and before any plug-in
// request has left a usable loop id, nothing is posted and the log says false.
void PELMWebContainerSimulator::ServeExit(Connection&, std::string& log) {
  const int thread = _options.viewerThread != 0 ? _options.viewerThread : _lastLoopId.load();
  if (thread > 0) {
    const HRESULT posted = KORPostThreadMessageToProcess(thread, kEndMessage, _options.exitCode, 0);
    log += ",\"endPosted\":" + std::string(SUCCEEDED(posted) ? "true" : "false");
  } else {
    log += ",\"endPosted\":false";
  }
}
