#include "PELMWebSocketBase.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "KORMessageLoop.h"
#include "PELMWebProgress.h"

namespace {

// The messages of the channel.
constexpr const char* kConnectSocket = "[Connect] socket error";
constexpr const char* kConnectConnect = "[Connect] connect error";
constexpr const char* kCloseError = "[Close] error";
constexpr const char* kSendBufferNotConnected = "[SendBuffer] not connected";
constexpr const char* kSendBufferInvalid = "[SendBuffer] invalid arguments";
constexpr const char* kSendBufferSend = "[SendBuffer] send error";
constexpr const char* kRecvBufferNotConnected = "[RecvBuffer] not connected";
constexpr const char* kRecvBufferInvalid = "[RecvBuffer] invalid arguments";
constexpr const char* kRecvBufferRecv = "[RecvBuffer] recv error";
constexpr const char* kSendIntegerNotConnected = "[SendInteger] not connected";
constexpr const char* kSendIntegerSend = "[SendInteger] send error";
constexpr const char* kRecvIntegerNotConnected = "[RecvInteger] not connected";
constexpr const char* kRecvIntegerRecv = "[RecvInteger] recv error";
constexpr const char* kSendStringNotConnected = "[SendString] not connected";
constexpr const char* kSendStringSend = "[SendString] send error";
constexpr const char* kRecvStringNotConnected = "[RecvString] not connected";
// RecvString compares an exception with this text to recognise its own, so no lower receive
// message may equal it.
constexpr const char* kRecvStringRecv = "[RecvString] recv error";
constexpr const char* kSendLoopIdNotConnected = "[SendLoopId] not connected";
constexpr const char* kSendLoopIdSend = "[SendLoopId] send error";
constexpr const char* kWaitLoopMessage = "[WaitLoopMessage] wait error";

// The wait for the wake-up looks at the connection this often.
constexpr int kWaitSliceMs = 100;

}  // namespace

PELMWebSocketBase::PELMWebSocketBase() = default;

PELMWebSocketBase::~PELMWebSocketBase() {
  try {
    Close();
  } catch (const PELMWebSocketBaseException&) {
    // A failing close during destruction is dropped.
  }
}

int PELMWebSocketBase::TimeoutSeconds() {
  if (const char* text = std::getenv("PELMWEB_CONTAINER_TIMEOUT_SECONDS")) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be a number from 1 to 86400: "30" gives 30, while "30s" and "0" fall
    // back to 120.
    if (end != text && *end == '\0' && value >= 1 && value <= 86400) return static_cast<int>(value);
  }
  return 120;
}

// Time left until the deadline set by Connect, with 0 once it has passed. The largest bound, 86400
// seconds, is 86400000 ms and fits an int.
int PELMWebSocketBase::RemainingMs() const {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(_deadline - std::chrono::steady_clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool PELMWebSocketBase::WaitReady(short events) const {
  for (;;) {
    const int left = RemainingMs();
    if (left <= 0 || PELMWebProgress::CancelRequested()) return false;
    pollfd fd{_socket, events, 0};
    const int rc = ::poll(&fd, 1, left);
    if (rc > 0) return true;  // ready, or an error or hang-up the call will report
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

void PELMWebSocketBase::Connect(int port) {
  if (_connected) Close();
  if (port < 1 || port > 65535) throw PELMWebSocketBaseException(kConnectConnect);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw PELMWebSocketBaseException(kConnectSocket);
  _socket = fd;
  const int seconds = TimeoutSeconds();
  // One deadline for the whole exchange, not for each call; the steady clock ignores changes of
  // the wall clock.
  _deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // Every blocking call on the socket (connect and send included) gives up
  // after the bound.
  const timeval bound{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR && RemainingMs() > 0);
  // _connected is still 0 here, so Close would pass over the descriptor; it has to be closed by
  // hand.
  if (rc != 0) {
    ::close(fd);
    _socket = -1;
    throw PELMWebSocketBaseException(kConnectConnect);
  }
  _connected = 1;
}

void PELMWebSocketBase::Close() {
  _gathering = false;
  _gathered.clear();
  if (!_connected) return;
  _connected = 0;
  const int fd = _socket;
  _socket = -1;
  if (::close(fd) != 0 && errno != EINTR) throw PELMWebSocketBaseException(kCloseError);
}

void PELMWebSocketBase::SendBuffer(const void* bytes, std::int32_t length) {
  if (!_connected) throw PELMWebSocketBaseException(kSendBufferNotConnected);
  if (bytes == nullptr || length < 1) throw PELMWebSocketBaseException(kSendBufferInvalid);
  if (_gathering) {
    _gathered.append(static_cast<const char*>(bytes), static_cast<std::size_t>(length));
    return;
  }
  const char* next = static_cast<const char*>(bytes);
  std::int32_t remaining = length;
  while (remaining > 0) {
    // One deadline for the whole connection, not one bound per call: a peer
    // that takes a byte at a time cannot stretch the exchange.
    if (!WaitReady(POLLOUT)) throw PELMWebSocketBaseException(kSendBufferSend);
    const ssize_t sent = ::send(_socket, next, static_cast<std::size_t>(remaining), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if ((errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) && RemainingMs() > 0) continue;
      throw PELMWebSocketBaseException(kSendBufferSend);  // an error, or the bound ran out
    }
    next += sent;
    remaining -= static_cast<std::int32_t>(sent);
  }
}

void PELMWebSocketBase::BeginMessage() {
  _gathering = true;
  _gathered.clear();
}

void PELMWebSocketBase::EndMessage() {
  if (!_gathering) return;
  _gathering = false;
  std::string message = std::move(_gathered);
  _gathered.clear();
  if (message.size() > static_cast<std::size_t>(INT32_MAX)) throw PELMWebSocketBaseException(kSendBufferInvalid);
  if (!message.empty()) SendBuffer(message.data(), static_cast<std::int32_t>(message.size()));
}

void PELMWebSocketBase::RecvBuffer(void* destination, std::int32_t length) {
  if (!_connected) throw PELMWebSocketBaseException(kRecvBufferNotConnected);
  if (destination == nullptr || length < 1) throw PELMWebSocketBaseException(kRecvBufferInvalid);
  char* next = static_cast<char*>(destination);
  std::int32_t remaining = length;
  while (remaining > 0) {
    // One deadline for the whole connection (a peer that trickles its
    // answer a byte at a time runs out of it like a silent one).
    if (!WaitReady(POLLIN)) throw PELMWebSocketBaseException(kRecvBufferRecv);
    const ssize_t got = ::recv(_socket, next, static_cast<std::size_t>(remaining), MSG_DONTWAIT);
    if (got < 0) {
      // A signal that asked the work to stop ends the wait like an error.
      if ((errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) && RemainingMs() > 0 &&
          !PELMWebProgress::CancelRequested())
        continue;
      throw PELMWebSocketBaseException(kRecvBufferRecv);  // an error, or the bound ran out
    }
    // The peer closed the connection before all the bytes came.
    if (got == 0) throw PELMWebSocketBaseException(kRecvBufferRecv);
    next += got;
    remaining -= static_cast<std::int32_t>(got);
  }
}

void PELMWebSocketBase::SendInteger(std::int32_t value) {
  if (!_connected) throw PELMWebSocketBaseException(kSendIntegerNotConnected);
  // Low byte first, whatever the host's order: 258 goes out as 02 01 00 00 and -1 as FF FF FF FF.
  // The unsigned copy keeps the sign out of the shifts.
  const auto bits = static_cast<std::uint32_t>(value);
  const unsigned char bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                  static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
  try {
    SendBuffer(bytes, 4);
  } catch (const PELMWebSocketBaseException& inner) {
    throw PELMWebSocketBaseException(kSendIntegerSend, inner);
  }
}

std::int32_t PELMWebSocketBase::RecvInteger() {
  if (!_connected) throw PELMWebSocketBaseException(kRecvIntegerNotConnected);
  unsigned char bytes[4] = {};
  try {
    RecvBuffer(bytes, 4);
  } catch (const PELMWebSocketBaseException& inner) {
    throw PELMWebSocketBaseException(kRecvIntegerRecv, inner);
  }
  // Each byte is widened to unsigned before its shift, because a top byte of 80 hex or more
  // shifted by 24 would not fit an int. 02 01 00 00 gives 258 again.
  const std::uint32_t bits = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                             (static_cast<std::uint32_t>(bytes[2]) << 16) |
                             (static_cast<std::uint32_t>(bytes[3]) << 24);
  return static_cast<std::int32_t>(bits);
}

// The length sent counts the terminator: "abc" goes as 4 and four bytes, an empty text as 1 and a
// single zero byte, and null as a bare 0, so the last two stay distinct.
void PELMWebSocketBase::SendString(const char* text) {
  if (!_connected) throw PELMWebSocketBaseException(kSendStringNotConnected);
  try {
    if (text == nullptr) {
      SendInteger(0);
      return;
    }
    const std::size_t size = std::strlen(text) + 1;
    if (size > static_cast<std::size_t>(INT32_MAX)) throw PELMWebSocketBaseException(kSendBufferInvalid);
    SendInteger(static_cast<std::int32_t>(size));
    SendBuffer(text, static_cast<std::int32_t>(size));
  } catch (const PELMWebSocketBaseException& inner) {
    throw PELMWebSocketBaseException(kSendStringSend, inner);
  }
}

// The caller owns the array and frees it with delete[]. A length of 0 gives null. Otherwise the
// last byte must be the only zero: length 4 with "abc" and its terminator passes, while "ab"
// followed by two zeros is refused.
char* PELMWebSocketBase::RecvString() {
  if (!_connected) throw PELMWebSocketBaseException(kRecvStringNotConnected);
  std::unique_ptr<char[]> bytes;
  std::int32_t size = 0;
  try {
    size = RecvInteger();
    if (size == 0) return nullptr;
    // A length the peer cannot mean: refused before anything is allocated.
    if (size < 0 || size > kMaxStringLength) throw PELMWebSocketBaseException(kRecvStringRecv);
    bytes = std::make_unique<char[]>(static_cast<std::size_t>(size));
    RecvBuffer(bytes.get(), size);
  } catch (const PELMWebSocketBaseException& inner) {
    // The refusal thrown just above already carries this method's message and passes unwrapped;
    // failures from RecvInteger or RecvBuffer are wrapped.
    if (std::strcmp(inner.GetMessage(), kRecvStringRecv) == 0) throw;
    throw PELMWebSocketBaseException(kRecvStringRecv, inner);
  }
  // Callers use the bytes as one zero-terminated text.
  if (bytes[static_cast<std::size_t>(size - 1)] != '\0' ||
      std::memchr(bytes.get(), '\0', static_cast<std::size_t>(size - 1)) != nullptr)
    throw PELMWebSocketBaseException(kRecvStringRecv);
  return bytes.release();
}

void PELMWebSocketBase::SendLoopId() {
  if (!_connected) throw PELMWebSocketBaseException(kSendLoopIdNotConnected);
  try {
    // The endpoint must listen before the container learns the thread's id.
    if (FAILED(KOROpenThreadEndpoint())) throw PELMWebSocketBaseException(kSendBufferSend);
    SendInteger(KORGetCurrentThreadId());
  } catch (const PELMWebSocketBaseException& inner) {
    throw PELMWebSocketBaseException(kSendLoopIdSend, inner);
  }
}

void PELMWebSocketBase::WaitLoopMessage() {
  if (!_connected) throw PELMWebSocketBaseException(kWaitLoopMessage);
  for (;;) {
    // With 250 ms left the slices are about 100, 100 and 50. At 0 the wait still takes one look,
    // since the deadline is tested only after it.
    const int left = RemainingMs();
    const int slice = left < kWaitSliceMs ? left : kWaitSliceMs;
    const HRESULT rc = KORWaitForThreadMessage(kWakeUpMessage, slice);
    if (rc == S_OK) return;
    if (rc != KOR_E_TIMEOUT || left == 0 || PELMWebProgress::CancelRequested())
      throw PELMWebSocketBaseException(kWaitLoopMessage);
    // A peer that hung up will not wake the thread any more; a wake-up it
    // posted just before is still taken.
    pollfd p{_socket, POLLRDHUP, 0};
    // This poll returns at once and only looks for a hang-up; answer bytes that came early do not
    // end the wait.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
      if (KORWaitForThreadMessage(kWakeUpMessage, 0) == S_OK) return;
      throw PELMWebSocketBaseException(kWaitLoopMessage);
    }
  }
}
