/*
 * Sends one thread message as a single datagram to the socket that the target thread has bound.
 * The socket is made for this call and closed again, so calls share no state.
 */
#include "KORPostThreadMessageToProcess.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include "KORLoopDatagram.h"

HRESULT KORPostThreadMessageToProcess(int threadId, unsigned int message, std::intptr_t wParam, std::intptr_t lParam) {
  if (threadId < 1) return E_INVALIDARG;
  sockaddr_un address;
  const socklen_t length = KORLoopDatagram::Address(::getuid(), threadId, &address);
  unsigned char datagram[KORLoopDatagram::kSize];
  KORLoopDatagram::Encode(message, wParam, lParam, datagram);

  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return E_FAIL;
  ssize_t sent;
  do {
    // Never block on a receiver that does not drain its socket.
    sent = ::sendto(fd, datagram, sizeof datagram, MSG_DONTWAIT | MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&address), length);
  } while (sent < 0 && errno == EINTR);
  // Saved before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);

  // The datagram is on the receiver's socket; whether the receiver accepts it is not reported
  // back.
  if (sent == static_cast<ssize_t>(sizeof datagram)) return S_OK;
  if (sent >= 0) return E_FAIL;
  switch (error) {
    // No socket is bound to the name: the thread is gone or has not opened its endpoint.
    case ECONNREFUSED:
    case ENOENT:
      return KOR_E_INVALID_THREAD;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ENOBUFS:
      return KOR_E_QUEUE_FULL;
    default:
      return E_FAIL;
  }
}
