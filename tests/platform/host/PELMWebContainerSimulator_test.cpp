// The container simulator in this process: connections that say nothing
// hold no other back, and none holds a stopping simulator for long.
#include "PELMWebContainerSimulator.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

int ConnectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the simulator closed `fd` within `ms` (it reads end of file).
bool ClosedWithin(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) != 1) return false;
  char byte;
  return ::recv(fd, &byte, 1, 0) == 0;
}

TEST(PELMWebContainerSimulator, IdleConnectionsHoldNeitherOthersNorAStoppingSimulator) {
  PELMWebContainerSimulator::Options options;
  options.timeoutMs = 60000;  // far longer than any bound below
  PELMWebContainerSimulator simulator(options);
  std::string error;
  ASSERT_EQ(simulator.Open(error), S_OK) << error;
  std::thread serving([&] { simulator.Serve(); });

  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(ConnectTo(simulator.GetControlPort()));
  // A connection after them is served at once: a request the simulator does
  // not know is answered by closing it.
  const int other = ConnectTo(simulator.GetProcessPort());
  ASSERT_GE(other, 0);
  const unsigned char unknown[4] = {99, 0, 0, 0};
  ASSERT_EQ(::send(other, unknown, sizeof unknown, MSG_NOSIGNAL), 4);
  EXPECT_TRUE(ClosedWithin(other, 20000));
  ::close(other);

  // Stopped, the simulator lets the idle ones go within its grace.
  simulator.Stop();
  for (int fd : idle) {
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(ClosedWithin(fd, 20000));
    ::close(fd);
  }
  serving.join();
  EXPECT_EQ(simulator.GetExchangeCount(), 4);
}

}  // namespace
