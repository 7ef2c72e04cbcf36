// PELMWebContainerSimulator: a hosting container for viewers run without one
// (the tool, the tests). It listens on two loopback TCP ports, the control
// port and the process port, and answers the viewer's requests one
// connection at a time, as the container's end of the loopback channel:
//
//   control port, request 25 (a plug-in): reads the plug-in name and the
//     viewer's loop id; looks the plug-in up in its plug-in folder, where a
//     file NAME.plugin lists the plug-in's library file names (one a line,
//     '#' comments); copies those libraries into the viewer's installation,
//     "<install folder>/code/bin", with the archive mark "Archive_NAME"
//     beside them; answers status 1, the library count, the names and an
//     icon-refresh value of 0 (status 0 for an unknown or unplain name, or
//     when a copy fails); posts the wake-up message 0x0414 to the loop id's
//     thread; and reads the viewer's closing 25.
//   process port, request 11 (the end of the viewer): posts kEndMessage
//     (wParam: the exit code of the options) to the viewer's thread: the one
//     of the options, else the last loop id seen.
//
// Every exchange is logged as one JSON object a line, in the order the
// connections came in (flushed at once).
// Connections are served at the same time, each on a thread of its own (at
// most kMaxConnections at once; when they are all taken, those that have
// waited longest on their peer are closed to make room), so that an idle or
// slow one never holds another back, however many of them there are.
// Each read and write is bounded in time (and a whole exchange by three
// times that bound; once the simulator stops, by one second more), and
// strings from the viewer are bounded in size, so a viewer that misbehaves
// never holds the simulator. For tests it can be told to misbehave in one
// way on every plug-in request.
//
// One thread runs Serve, which serves every connection on threads of its
// own and joins them before it returns; Stop may be called from another
// thread or a signal handler. Integers go little-endian, as the channel
// defines.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KORLoopMessage.h"
#include "KORTypes.h"

class KOR_EXPORT PELMWebContainerSimulator {
 public:
  // What the simulator posts to the viewer's thread on request 11.
  static constexpr unsigned int kEndMessage = KOR_WM_USER + 21;
  static constexpr unsigned int kWakeUpMessage = 0x0414;
  // The most connections served at once.
  static constexpr std::size_t kMaxConnections = 64;

  enum class Misbehaviour {
    kNone,
    kStatusZero,      // status 0 for every plug-in
    kNoWakeUp,        // the answer is written, the wake-up never posted
    kCloseMidAnswer,  // status 1 and a count of 2, then the connection closes
    kNegativeLength,  // a library name of length -5
    kHugeLength,      // a library name of length 2^31-1, and no bytes
    kUnterminated,    // a library name whose last byte is not zero
    kBadName,         // the library name "../libPELMWebEvil.so"
    kHugeCount,       // a library count of 2^30
    kNegativeCount,   // a library count of -1, then an icon-refresh value of 1
    kLowestCount,     // a library count of -2^31
    kTrickle,         // the wake-up, then an answer of one library a byte every 200 ms
  };
  // The names used on the command line ("none", "status-zero", "no-wakeup",
  // "close-mid-answer", "negative-length", "huge-length", "unterminated",
  // "bad-name", "huge-count", "negative-count", "lowest-count", "trickle").
  static const char* MisbehaviourName(Misbehaviour m);
  static bool ParseMisbehaviour(const std::string& name, Misbehaviour& m);

  struct Options {
    std::string pluginFolder;   // where NAME.plugin files and libraries are
    std::string installFolder;  // the viewer's installation folder
    int controlPort = 0;        // 0: an ephemeral port
    int processPort = 0;
    Misbehaviour misbehaviour = Misbehaviour::kNone;
    int viewerThread = 0;      // 0: the last loop id seen
    int exitCode = 0;          // wParam of kEndMessage
    std::FILE* log = nullptr;  // not owned; null: no log
    int timeoutMs = 10000;     // the bound of each read and write
  };

  explicit PELMWebContainerSimulator(Options options);
  PELMWebContainerSimulator(const PELMWebContainerSimulator&) = delete;
  PELMWebContainerSimulator& operator=(const PELMWebContainerSimulator&) = delete;
  ~PELMWebContainerSimulator();

  // Listens on both ports. E_FAIL with `error` set when a port cannot be had.
  HRESULT Open(std::string& error);
  int GetControlPort() const { return _controlPort; }
  int GetProcessPort() const { return _processPort; }

  // Serves connections until Stop (looked at every 100 ms); connections
  // already waiting when it stops are served first, and every connection
  // has been served when it returns.
  void Serve();
  void Stop() { _stop.store(true); }
  // The number of exchanges served so far.
  int GetExchangeCount() const { return _exchanges.load(); }

 private:
  struct Connection;
  // What the acceptor and a connection's thread share.
  struct ConnectionState {
    std::atomic<bool> done{false};
    std::atomic<bool> evicted{false};
    std::atomic<long long> waitingSince{0};
  };
  static constexpr int kPollMs = 100;
  // Serves the connection accepted as number `order` (from 0) and logs it.
  void ServeConnection(int fd, bool control, std::uint64_t order, ConnectionState* state);
  void ServePlugin(Connection& c, std::string& log);
  void ServeExit(Connection& c, std::string& log);
  bool Install(const std::string& plugin, std::vector<std::string>& libraries, std::string& error);

  Options _options;
  int _controlSocket = -1;
  int _processSocket = -1;
  int _controlPort = 0;
  int _processPort = 0;
  std::atomic<int> _lastLoopId{0};
  std::mutex _lock;  // the log and the lines waiting for it
  std::uint64_t _accepted = 0;  // Serve's thread only
  std::uint64_t _nextLog = 0;
  std::map<std::uint64_t, std::string> _pendingLogs;
  std::mutex _installLock;  // one installation at a time
  std::atomic<bool> _stop{false};
  std::atomic<int> _exchanges{0};
};
