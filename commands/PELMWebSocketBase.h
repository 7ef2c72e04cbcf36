// PELMWebSocketBase: the viewer's end of the loopback channel to its hosting
// container. One object is one short-lived TCP connection to 127.0.0.1 on a
// port the container published; it is made on the stack by the operation
// that needs it and destroyed when that operation returns.
//
// Wire format (no greeting, no message length; the request code says what
// follows):
//   integer  4 bytes, signed 32-bit, little-endian;
//   string   an integer N counting the terminating zero byte, then N bytes
//            ("ab" is 3, 'a', 'b', 0; an empty text is 1, 0; null is 0 and
//            no bytes);
//   buffer   the bytes alone;
//   loop id  an integer: the kernel identifier of the calling thread, to
//            which the container posts the wake-up message kWakeUpMessage
//            (through the platform's thread messages) once its reply can be
//            read.
//
// Every operation throws PELMWebSocketBaseException on failure, with the
// texts listed in the source; the typed operations wrap the errors of the
// lower ones (outer text, "\r\n", inner text). Nothing waits forever: one
// deadline, TimeoutSeconds() from Connect, bounds the whole exchange (the
// connect, every send and receive, and the wait for the wake-up), so that a
// peer that trickles its bytes cannot make it last longer; and a peer that
// closes the connection ends a receive or the wait with an error.
//
// Not thread-safe: one thread (the viewer's user-interface thread) uses an
// object. SIGPIPE is never raised by a send.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "KORTypes.h"
#include "PELMWebSocketBaseException.h"

class PELMWEB_EXPORT PELMWebSocketBase {
 public:
  // The window message the container posts to the waiting thread.
  static constexpr unsigned int kWakeUpMessage = 0x0414;
  // The longest string accepted from the peer, its zero byte included.
  static constexpr std::int32_t kMaxStringLength = 4096;

  PELMWebSocketBase();
  PELMWebSocketBase(const PELMWebSocketBase&) = delete;
  PELMWebSocketBase& operator=(const PELMWebSocketBase&) = delete;
  // Closes the connection; never throws.
  virtual ~PELMWebSocketBase();

  // Connects to 127.0.0.1:`port` (closing a connection held before). A port
  // outside 1..65535 (-1: the container published none) is refused with
  // "[Connect] connect error"; nothing is sent anywhere.
  void Connect(int port);
  // Closes the connection held, if any.
  void Close();

  void SendBuffer(const void* bytes, std::int32_t length);
  void RecvBuffer(void* destination, std::int32_t length);
  void SendInteger(std::int32_t value);
  std::int32_t RecvInteger();
  // Sends N, then the N bytes (N = 0 for null).
  void SendString(const char* text);
  // The N bytes received (a new array the caller frees with delete[]), or
  // null when N is 0. A length outside 0..kMaxStringLength, or bytes whose
  // last is not zero or that hold another zero, are refused with
  // "[RecvString] recv error" and nothing is kept.
  char* RecvString();
  // Sends the calling thread's identifier, after opening the thread's
  // endpoint so that the container's wake-up can reach it.
  void SendLoopId();
  // Dispatches window messages, and drops other thread messages, until the
  // wake-up message arrives; messages queued behind it stay queued. Fails
  // with "[WaitLoopMessage] wait error" when the connection's time runs out,
  // the peer closes the connection without waking the thread, or the
  // process asked its work to stop (PELMWebProgress::RequestCancel).
  void WaitLoopMessage();

  bool IsConnected() const { return _connected != 0; }

  // Between BeginMessage and EndMessage the sends are gathered and go out
  // as one write at EndMessage (a request and its arguments in one
  // segment); a failure then throws what SendBuffer throws. Destroying or
  // closing the object drops what was gathered.
  void BeginMessage();
  void EndMessage();

  // The bound of one connection, in seconds: the environment variable
  // PELMWEB_CONTAINER_TIMEOUT_SECONDS (1 to 86400), else 120.
  static int TimeoutSeconds();

 private:
  // Milliseconds left before the connection's deadline (0 when passed).
  int RemainingMs() const;
  // Waits until the socket is ready for `events` (POLLIN, POLLOUT); false
  // when the deadline passes or the work is asked to stop first.
  bool WaitReady(short events) const;

  int _socket = -1;
  int _connected = 0;
  std::chrono::steady_clock::time_point _deadline;
  bool _gathering = false;
  std::string _gathered;
};
