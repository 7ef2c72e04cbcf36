#include "KORLoopEndpoint.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

// Descriptors that a sender attaches are taken in and closed at once, so that
// none leaks into the process; room for a few is enough.
constexpr std::size_t kMaxAttachedDescriptors = 8;

}  // namespace

KORLoopEndpoint::~KORLoopEndpoint() { ::close(_fd); }

HRESULT KORLoopEndpoint::Open(int threadId, std::unique_ptr<KORLoopEndpoint>* endpoint) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return E_FAIL;
  // Before bind, so that no datagram can arrive without its sender's
  // credentials.
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    ::close(fd);
    return E_FAIL;
  }
  const uid_t uid = ::getuid();
  sockaddr_un address;
  const socklen_t length = KORLoopDatagram::Address(uid, threadId, &address);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EADDRINUSE ? KOR_E_ENDPOINT_TAKEN : E_FAIL;
  }
  endpoint->reset(new KORLoopEndpoint(fd, uid));
  return S_OK;
}

bool KORLoopEndpoint::Receive(KORLoopDatagram::Verdict* verdict, KORLoopMessage* message) {
  // One byte more than a datagram may hold: a longer one shows as too long.
  unsigned char data[KORLoopDatagram::kSize + 1];
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int) * kMaxAttachedDescriptors)];
  iovec vector{data, sizeof data};
  msghdr header{};
  header.msg_iov = &vector;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t received;
  do {
    received = ::recvmsg(_fd, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (received < 0 && errno == EINTR);
  if (received < 0) return false;

  std::optional<uid_t> sender;
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level != SOL_SOCKET) continue;
    if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      ucred credentials;
      std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
      sender = credentials.uid;
    } else if (c->cmsg_type == SCM_RIGHTS) {
      const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int attached;
        std::memcpy(&attached, CMSG_DATA(c) + i * sizeof(int), sizeof attached);
        ::close(attached);
      }
    }
  }
  *verdict = KORLoopDatagram::Check(data, static_cast<std::size_t>(received), sender, _uid, message);
  return true;
}
