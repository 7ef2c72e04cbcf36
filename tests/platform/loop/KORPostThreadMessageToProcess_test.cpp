#include "KORPostThreadMessageToProcess.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "KORLoopDatagram.h"
#include "KORMessageLoop.h"
#include "PELMWebTestDescriptors.h"

namespace {

constexpr unsigned int kWakeUp = KOR_WM_USER + 20;
constexpr int kBound = 5000;  // ms; no test should come near it
constexpr uid_t kNobody = 65534;

// Runs `child` in a forked process (a real second process, which shares
// nothing with this one but the kernel); gives its exit status, or -1.
template <class F>
int RunChild(F child) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) ::_exit(child());
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Sends raw bytes to the socket of thread `threadId` of user `uid`, from a
// socket of its own; gives the errno of sendto, or 0.
int SendRaw(uid_t uid, int threadId, const void* data, std::size_t size) {
  sockaddr_un address;
  const socklen_t length = KORLoopDatagram::Address(uid, threadId, &address);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  const ssize_t sent = ::sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&address), length);
  const int error = sent < 0 ? errno : 0;
  ::close(fd);
  return error;
}

using pelmweb_test::CountOpenDescriptors;

class KORPostThreadMessageToProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KOROpenThreadEndpoint(), S_OK);
    Drain();
    _self = KORGetCurrentThreadId();
  }
  void TearDown() override { Drain(); }
  static void Drain() {
    KORLoopMessage m;
    while (KORPeekMessage(&m)) {
    }
  }
  int _self = 0;
};

// The container's side of the wake-up, played by a child process: it waits
// until the window procedure has run inside the wait, then posts another
// thread message and the wake-up.
TEST_F(KORPostThreadMessageToProcessTest, AnotherProcessWakesTheWaitingThread) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  int calls = 0;
  const KORWindow w = KORCreateWindow([&](KORWindow, unsigned int, std::intptr_t, std::intptr_t) {
    ++calls;
    (void)!::write(pipeFds[1], "x", 1);
    return std::intptr_t{0};
  });
  ASSERT_EQ(KORPostMessage(w, 0x0500, 0, 0), S_OK);

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    pollfd in{pipeFds[0], POLLIN, 0};
    char byte;
    if (::poll(&in, 1, kBound) != 1 || ::read(pipeFds[0], &byte, 1) != 1) ::_exit(2);
    if (KORPostThreadMessageToProcess(_self, 0x0501, 1, 1) != S_OK) ::_exit(3);
    if (KORPostThreadMessageToProcess(_self, kWakeUp, 25, -1) != S_OK) ::_exit(4);
    ::_exit(0);
  }
  KORLoopMessage received;
  const HRESULT rc = KORWaitForThreadMessage(kWakeUp, kBound, &received);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  KORDestroyWindow(w);

  ASSERT_EQ(rc, S_OK);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(received.window, kKORNoWindow);
  EXPECT_EQ(received.wParam, 25);
  EXPECT_EQ(received.lParam, -1);
  KORLoopMessage m;
  EXPECT_FALSE(KORPeekMessage(&m));  // 0x0501 was dropped
}

TEST_F(KORPostThreadMessageToProcessTest, PostsToNoListenerFail) {
  EXPECT_EQ(KORPostThreadMessageToProcess(0, kWakeUp, 0, 0), E_INVALIDARG);
  EXPECT_EQ(KORPostThreadMessageToProcess(-1, kWakeUp, 0, 0), E_INVALIDARG);
  // The thread id of a process that has ended listens no more.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(KOROpenThreadEndpoint() == S_OK ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(KORPostThreadMessageToProcess(pid, kWakeUp, 0, 0), KOR_E_INVALID_THREAD);
}

TEST_F(KORPostThreadMessageToProcessTest, MalformedDatagramsAreDroppedAndCounted) {
  unsigned char good[KORLoopDatagram::kSize];
  KORLoopDatagram::Encode(kWakeUp, 1, 2, good);
  unsigned char wrongMagic[KORLoopDatagram::kSize];
  std::memcpy(wrongMagic, good, sizeof good);
  wrongMagic[3] ^= 0x01;
  const std::vector<unsigned char> tooLong(KORLoopDatagram::kSize + 1, 0);
  const struct {
    const char* name;
    const void* data;
    std::size_t size;
  } rows[] = {
      {"empty", good, 0},
      {"short", good, KORLoopDatagram::kSize - 1},
      {"long", tooLong.data(), tooLong.size()},
      {"wrong magic", wrongMagic, sizeof wrongMagic},
  };
  const KORLoopStatistics before = KORGetLoopStatistics();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SendRaw(::getuid(), _self, row.data, row.size), 0);
  }
  EXPECT_EQ(KORWaitForThreadMessage(kWakeUp, 0), KOR_E_TIMEOUT);
  EXPECT_EQ(KORGetLoopStatistics().malformed - before.malformed, std::size(rows));
  // The socket still takes a good one.
  ASSERT_EQ(SendRaw(::getuid(), _self, good, sizeof good), 0);
  EXPECT_EQ(KORWaitForThreadMessage(kWakeUp, kBound), S_OK);
}

TEST_F(KORPostThreadMessageToProcessTest, DescriptorsSentAlongAreClosed) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const int before = CountOpenDescriptors();
  unsigned char datagram[KORLoopDatagram::kSize];
  KORLoopDatagram::Encode(kWakeUp, 0, 0, datagram);
  sockaddr_un address;
  const socklen_t length = KORLoopDatagram::Address(::getuid(), _self, &address);
  iovec vector{datagram, sizeof datagram};
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(2 * sizeof(int))] = {};
  msghdr header{};
  header.msg_name = &address;
  header.msg_namelen = length;
  header.msg_iov = &vector;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&header);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(2 * sizeof(int));
  std::memcpy(CMSG_DATA(c), pipeFds, sizeof pipeFds);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::sendmsg(fd, &header, 0), static_cast<ssize_t>(sizeof datagram));
  ::close(fd);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);

  EXPECT_EQ(KORWaitForThreadMessage(kWakeUp, kBound), S_OK);
  EXPECT_EQ(CountOpenDescriptors(), before - 2);
}

// Another user can reach the abstract name, but not the thread: the kernel
// tells the receiver who sent the datagram.
TEST_F(KORPostThreadMessageToProcessTest, PostsOfAnotherUserAreRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run a child as another user; the rule itself is covered by "
                    "KORLoopDatagram.OnlyWellFormedDatagramsOfTheSameUserPass";
  }
  const uid_t owner = ::getuid();
  const int self = _self;
  const KORLoopStatistics before = KORGetLoopStatistics();
  const int child = RunChild([owner, self] {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 10;
    // Aimed at this user's name: its own name for the thread id is not
    // listened on.
    if (KORPostThreadMessageToProcess(self, kWakeUp, 0, 0) != KOR_E_INVALID_THREAD) return 11;
    unsigned char datagram[KORLoopDatagram::kSize];
    KORLoopDatagram::Encode(kWakeUp, 0, 0, datagram);
    return SendRaw(owner, self, datagram, sizeof datagram) == 0 ? 0 : 12;
  });
  ASSERT_EQ(child, 0);
  EXPECT_EQ(KORWaitForThreadMessage(kWakeUp, 50), KOR_E_TIMEOUT);
  EXPECT_EQ(KORGetLoopStatistics().foreignUser - before.foreignUser, 1u);
  // The same post from this user still wakes the thread.
  ASSERT_EQ(RunChild([self] { return KORPostThreadMessageToProcess(self, kWakeUp, 0, 0) == S_OK ? 0 : 1; }), 0);
  EXPECT_EQ(KORWaitForThreadMessage(kWakeUp, kBound), S_OK);
}

}  // namespace
