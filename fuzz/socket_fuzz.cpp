// The container channel's reads: the viewer's end connected to a loopback
// peer that sends the input's bytes and closes, read as a sequence of
// integers, strings and buffers chosen by the input's first byte. Every
// read either gives a value or fails with the channel's exception; none
// waits (the peer's close ends it).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "FuzzSupport.h"
#include "PELMWebSocketBase.h"
#include "PELMWebSocketBaseException.h"

namespace {

int gListener = -1;
int gPort = 0;

bool Listen() {
  gListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (gListener < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(gListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(gListener, 4) != 0 ||
      ::getsockname(gListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return false;
  gPort = ntohs(address.sin_port);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A read that would wait gives up soon (the peer closes anyway).
  ::setenv("PELMWEB_CONTAINER_TIMEOUT_SECONDS", "2", 1);
  if (!Listen()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 60000) return 0;  // within one socket buffer
  const unsigned plan = data[0];
  PELMWebSocketBase channel;
  try {
    channel.Connect(gPort);
  } catch (const PELMWebSocketBaseException&) {
    std::abort();
  }
  const int peer = ::accept4(gListener, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) std::abort();
  for (std::size_t done = 1; done < size;) {
    const ssize_t n = ::send(peer, data + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::shutdown(peer, SHUT_WR);

  // Two bits of the plan per read: integer, string, a small buffer, string.
  for (int step = 0; step < 4; ++step) {
    try {
      switch ((plan >> (2 * step)) & 3) {
        case 0:
          (void)channel.RecvInteger();
          break;
        case 2: {
          char buffer[16];
          channel.RecvBuffer(buffer, static_cast<std::int32_t>(1 + (plan & 15)));
          break;
        }
        default: {
          std::unique_ptr<char[]> text(channel.RecvString());
          break;
        }
      }
    } catch (const PELMWebSocketBaseException&) {
      break;
    }
  }
  ::close(peer);
  return 0;
}
