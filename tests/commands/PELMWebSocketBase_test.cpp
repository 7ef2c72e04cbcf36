// The viewer's end of the container channel against real loopback peers: a
// scripted raw peer in a thread for exact bytes and broken answers, the
// thread-message wake-up, and the bounds.
#include "PELMWebSocketBase.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "KORMessageLoop.h"
#include "KORPostThreadMessageToProcess.h"
#include "TestEnvironment.h"

namespace {

// A peer on 127.0.0.1 that accepts one connection and runs `script` on it.
class RawPeer {
 public:
  using Script = std::function<void(int fd)>;
  // The socket is bound and listening before the thread starts, so a client may connect as soon as
  // the constructor returns; the kernel queues the connection until the thread accepts it. The
  // thread keeps its own copy of the script, but whatever the script captures by reference must
  // outlive this peer.
  explicit RawPeer(Script script) {
    _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero here, which asks the kernel for a free one; getsockname below reads back
    // its choice.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(_listen, 1);
    ::getsockname(_listen, reinterpret_cast<sockaddr*>(&address), &size);
    _port = ntohs(address.sin_port);
    _thread = std::thread([this, script] {
      pollfd p{_listen, POLLIN, 0};
      // Without a client the script never runs and the thread ends after 5 s, so the join in the
      // destructor cannot hang.
      if (::poll(&p, 1, 5000) <= 0) return;
      const int fd = ::accept(_listen, nullptr, nullptr);
      if (fd < 0) return;
      script(fd);
      ::close(fd);
    });
  }
  // The join comes first because the thread may still be using _listen. Once it returns, whatever
  // the script wrote to captured variables can be read without a lock.
  ~RawPeer() {
    _thread.join();
    ::close(_listen);
  }
  int Port() const { return _port; }

  // Reads what the viewer sends until it closes (at most 5 s).
  static std::string ReadAll(int fd) {
    std::string bytes;
    char buffer[256];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      // The 5 s start anew with each wait, so they limit the silence between chunks. On a timeout
      // the bytes gathered so far are still returned.
      if (::poll(&p, 1, 5000) <= 0) break;
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  // MSG_NOSIGNAL turns a send to a closed connection into an error; the SIGPIPE raised otherwise
  // would end the whole test process.
  static void Write(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

 private:
  int _listen = -1;
  int _port = 0;
  std::thread _thread;
};

// Spells the value as four bytes, lowest first, whatever the host's own order. The unsigned copy
// gives negatives a defined bit pattern: -5 becomes 0xfffffffb and goes out as fb ff ff ff.
std::string Int(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return std::string{static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                     static_cast<char>(u >> 24)};
}

// Returns a copy of the text, since the exception is gone after the handler. Exceptions of other
// types pass through to the test framework, and a call that unexpectedly succeeds shows up as a
// readable mismatch.
std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const PELMWebSocketBaseException& e) {
    return e.GetMessage();
  }
  return "(no exception)";
}

TEST(PELMWebSocketBase, SendsIntegersAndStringsLittleEndianWithTheirZero) {
  // Declared outside the block so that the peer is destroyed, and its thread joined, before the
  // bytes are compared.
  std::string received;
  {
    RawPeer peer([&](int fd) { received = RawPeer::ReadAll(fd); });
    PELMWebSocketBase channel;
    channel.Connect(peer.Port());
    channel.SendInteger(25);
    channel.SendInteger(-2);
    channel.SendString(nullptr);
    channel.SendString("");
    channel.SendString("ab");
    channel.Close();
  }
  // A null string is a bare length of 0, while an empty one has length 1 and its zero byte. The
  // explicit sizes are needed because a std::string built from a plain literal would stop at the
  // first zero.
  EXPECT_EQ(received, std::string("\x19\0\0\0", 4) + std::string("\xfe\xff\xff\xff", 4) + std::string(4, '\0') +
                          std::string("\x01\0\0\0\0", 5) +
                          std::string("\x03\0\0\0"
                                      "ab\0",
                                      7));
}

TEST(PELMWebSocketBase, ReceivesStringsAndRefusesBrokenOnes) {
  struct Row {
    const char* name;
    std::string answer;
    std::string expected;  // the string, or the error text
  };
  const std::string recvString = "[RecvString] recv error";
  // The announced length counts the terminating zero, so "ab" has length 3. A bad length or bad
  // content gives the RecvString text alone; a connection that ends early adds one line per failed
  // inner call, outermost first.
  const Row rows[] = {
      {"text", Int(3) + std::string("ab\0", 3), "ab"},
      {"null", Int(0) + "junk", "(null)"},
      {"negative length", Int(-5), recvString},
      {"length over the bound", Int(PELMWebSocketBase::kMaxStringLength + 1), recvString},
      {"unterminated", Int(4) + "abcd", recvString},
      {"inner zero", Int(4) + std::string("a\0b\0", 4), recvString},
      {"peer closes in the length", std::string("\x03\0", 2),
       recvString + "\r\n[RecvInteger] recv error\r\n[RecvBuffer] recv error"},
      {"peer closes in the bytes", Int(5) + "ab", recvString + "\r\n[RecvBuffer] recv error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RawPeer peer([&](int fd) { RawPeer::Write(fd, row.answer); });
    PELMWebSocketBase channel;
    channel.Connect(peer.Port());
    std::string got;
    try {
      // The caller owns the returned array and must free it with delete[].
      std::unique_ptr<char[]> text(channel.RecvString());
      got = text ? text.get() : "(null)";
    } catch (const PELMWebSocketBaseException& e) {
      got = e.GetMessage();
    }
    EXPECT_EQ(got, row.expected);
  }
}

TEST(PELMWebSocketBase, EveryOperationBeforeConnectSaysSoUnwrapped) {
  PELMWebSocketBase channel;
  char byte = 0;
  const std::pair<std::function<void()>, const char*> rows[] = {
      {[&] { channel.SendBuffer("x", 1); }, "[SendBuffer] not connected"},
      {[&] { channel.RecvBuffer(&byte, 1); }, "[RecvBuffer] not connected"},
      {[&] { channel.SendInteger(1); }, "[SendInteger] not connected"},
      {[&] { channel.RecvInteger(); }, "[RecvInteger] not connected"},
      {[&] { channel.SendString("x"); }, "[SendString] not connected"},
      {[&] { delete[] channel.RecvString(); }, "[RecvString] not connected"},
      {[&] { channel.SendLoopId(); }, "[SendLoopId] not connected"},
  };
  for (const auto& [call, text] : rows) EXPECT_EQ(MessageOf(call), text);
  EXPECT_NO_THROW(channel.Close());
}

TEST(PELMWebSocketBase, RefusesPortsOutsideTheRangeAndAbsentListeners) {
  // A port that nobody listens on: one taken and freed at once.
  int freePort = 0;
  {
    RawPeer peer([](int) {});
    freePort = peer.Port();
    PELMWebSocketBase c;
    // Connecting once lets the peer's thread finish at once; otherwise its destructor would wait
    // up to 5 s for a client.
    c.Connect(freePort);
  }
  // Cut to 16 bits, 65536 would turn into 0 and 70025 into 4489, so these values catch a port that
  // is narrowed before its range is checked.
  for (const int port : {-1, 0, 65536, 70000 + 25, freePort}) {
    SCOPED_TRACE(port);
    PELMWebSocketBase channel;
    EXPECT_EQ(MessageOf([&] { channel.Connect(port); }), "[Connect] connect error");
    EXPECT_FALSE(channel.IsConnected());
  }
  PELMWebSocketBase channel;
  // Both the connection and the arguments are wrong here, and the missing connection is what gets
  // reported.
  EXPECT_EQ(MessageOf([&] { channel.SendBuffer(nullptr, 1); }), "[SendBuffer] not connected");
}

TEST(PELMWebSocketBase, ConnectClosesTheConnectionHeldBefore) {
  std::string first;
  {
    RawPeer one([&](int fd) { first = RawPeer::ReadAll(fd); });
    RawPeer two([](int fd) { RawPeer::ReadAll(fd); });
    PELMWebSocketBase channel;
    channel.Connect(one.Port());
    channel.SendInteger(1);
    channel.Connect(two.Port());  // the first peer sees its connection end
    channel.SendInteger(2);
    channel.Close();
  }
  EXPECT_EQ(first, Int(1));
}

TEST(PELMWebSocketBase, InvalidArgumentsAreRefused) {
  RawPeer peer([](int fd) { RawPeer::ReadAll(fd); });
  PELMWebSocketBase channel;
  // The connection is needed to reach the argument checks; without it each call would say "not
  // connected".
  channel.Connect(peer.Port());
  char byte = 0;
  EXPECT_EQ(MessageOf([&] { channel.SendBuffer(nullptr, 1); }), "[SendBuffer] invalid arguments");
  EXPECT_EQ(MessageOf([&] { channel.SendBuffer("x", 0); }), "[SendBuffer] invalid arguments");
  EXPECT_EQ(MessageOf([&] { channel.RecvBuffer(&byte, -1); }), "[RecvBuffer] invalid arguments");
}

TEST(PELMWebSocketBase, WaitDispatchesWindowMessagesDropsOthersAndEndsAtTheWakeUp) {
  std::vector<unsigned int> dispatched;
  const KORWindow window = KORCreateWindow([&](KORWindow, unsigned int message, std::intptr_t, std::intptr_t) {
    dispatched.push_back(message);
    return 0;
  });
  // Taken on the thread that will wait, because inside the script the same call would name the
  // peer's thread.
  const int self = KORGetCurrentThreadId();
  RawPeer peer([&](int fd) {
    std::string id;
    // TCP may deliver the four bytes of SendLoopId in pieces. Nothing is posted until all of them
    // have arrived.
    while (id.size() < 4) {
      char b[4];
      const ssize_t got = ::recv(fd, b, 4 - id.size(), 0);
      if (got <= 0) return;
      id.append(b, static_cast<std::size_t>(got));
    }
    KORPostMessage(window, KOR_WM_USER + 1, 0, 0);
    // Posts of one sender reach the thread in order.
    KORPostThreadMessageToProcess(self, KOR_WM_USER + 2, 0, 0);
    KORPostThreadMessageToProcess(self, PELMWebSocketBase::kWakeUpMessage, 0, 0);
    KORPostThreadMessageToProcess(self, KOR_WM_USER + 3, 0, 0);
    // Keeps the connection open, since a hang-up would also end the wait, but with an error.
    RawPeer::ReadAll(fd);
  });
  PELMWebSocketBase channel;
  channel.Connect(peer.Port());
  channel.SendLoopId();
  channel.WaitLoopMessage();
  channel.Close();
  // KOR_WM_USER + 2 was posted to the thread and not to a window, so no procedure saw it.
  EXPECT_EQ(dispatched, std::vector<unsigned int>{KOR_WM_USER + 1});
  // What came behind the wake-up is still queued.
  KORLoopMessage behind;
  // The peer may post this message only after the wait has returned, hence the wait before the
  // peek.
  ASSERT_EQ(KORWaitMessage(5000), S_OK);
  ASSERT_TRUE(KORPeekMessage(&behind));
  EXPECT_EQ(behind.message, KOR_WM_USER + 3);
  KORDestroyWindow(window);
}

TEST(PELMWebSocketBase, WaitEndsWhenThePeerHangsUpOrTheTimeRunsOut) {
  {
    RawPeer peer([](int) {});  // accepts, says nothing, closes
    PELMWebSocketBase channel;
    channel.Connect(peer.Port());
    channel.SendLoopId();
    EXPECT_EQ(MessageOf([&] { channel.WaitLoopMessage(); }), "[WaitLoopMessage] wait error");
  }
  pelmweb_test::ScopedEnv bound("PELMWEB_CONTAINER_TIMEOUT_SECONDS", "1");
  RawPeer silent([](int fd) { RawPeer::ReadAll(fd); });  // holds the connection, never wakes
  PELMWebSocketBase channel;
  channel.Connect(silent.Port());
  channel.SendLoopId();
  // A timeout gives the same text as a hang-up, so callers cannot tell the two apart by the
  // message.
  EXPECT_EQ(MessageOf([&] { channel.WaitLoopMessage(); }), "[WaitLoopMessage] wait error");
  char byte = 0;
  EXPECT_EQ(MessageOf([&] { channel.RecvBuffer(&byte, 1); }), "[RecvBuffer] recv error");
}

// A peer that trickles its answer a byte at a time, each byte well within
// the bound: the bound holds for the whole connection, so the receive fails
// once it has passed, long before the last byte would come.
TEST(PELMWebSocketBase, OneDeadlineBoundsTheWholeExchange) {
  pelmweb_test::ScopedEnv bound("PELMWEB_CONTAINER_TIMEOUT_SECONDS", "1");
  RawPeer trickle([](int fd) {
    // Forty bytes at 250 ms apart take about 10 s, and only some four arrive within the 1 s bound.
    // A limit restarted for each byte would never expire.
    for (int i = 0; i < 40; ++i) {
      if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) return;  // the viewer gave up
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  });
  PELMWebSocketBase channel;
  channel.Connect(trickle.Port());
  char answer[40];
  EXPECT_EQ(MessageOf([&] { channel.RecvBuffer(answer, sizeof answer); }), "[RecvBuffer] recv error");
  // After the close the peer's sends begin to fail, so its thread ends without sitting out the 10
  // s.
  channel.Close();
}

TEST(PELMWebSocketBaseException, TextsAndWrapping) {
  EXPECT_STREQ(PELMWebSocketBaseException().GetMessage(), "Unspecified error");
  const PELMWebSocketBaseException inner("[RecvBuffer] recv error");
  const PELMWebSocketBaseException outer("[RecvInteger] recv error", inner);
  EXPECT_STREQ(outer.GetMessage(), "[RecvInteger] recv error\r\n[RecvBuffer] recv error");
  // A null text falls back to the default one and still gets the inner text appended.
  EXPECT_STREQ(PELMWebSocketBaseException(nullptr, inner).GetMessage(), "Unspecified error\r\n[RecvBuffer] recv error");
  const PELMWebSocketBaseException copy = outer;
  // EXPECT_EQ compares the two pointers here, not the characters as EXPECT_STREQ does.
  EXPECT_EQ(copy.GetMessage(), outer.GetMessage());  // one shared text
}

}  // namespace
