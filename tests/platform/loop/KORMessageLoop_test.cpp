#include "KORMessageLoop.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "KORPostThreadMessageToProcess.h"
#include "PELMWebTestDescriptors.h"

namespace {

constexpr unsigned int kWakeUp = KOR_WM_USER + 20;
constexpr int kBound = 5000;  // ms; no test should come near it

struct Call {
  KORWindow window;
  unsigned int message;
  std::intptr_t wParam;
  std::intptr_t lParam;
};

using pelmweb_test::CountOpenDescriptors;

// Every test runs on the main thread and shares its queue: each starts and
// ends with it empty, and destroys the windows it made.
class KORMessageLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { Drain(); }
  void TearDown() override {
    for (KORWindow w : _windows) KORDestroyWindow(w);
    Drain();
  }
  static void Drain() {
    KORLoopMessage m;
    while (KORPeekMessage(&m)) {
    }
  }
  // A window whose procedure records its calls and gives the message number.
  KORWindow RecordingWindow() {
    const KORWindow w =
        KORCreateWindow([this](KORWindow window, unsigned int message, std::intptr_t wp, std::intptr_t lp) {
          _calls.push_back({window, message, wp, lp});
          return static_cast<std::intptr_t>(message);
        });
    _windows.push_back(w);
    return w;
  }

  std::vector<Call> _calls;
  std::vector<KORWindow> _windows;
};

TEST_F(KORMessageLoopTest, WindowMessagesGoToTheirProcedureThreadMessagesToNone) {
  const KORWindow a = RecordingWindow();
  const KORWindow b = RecordingWindow();
  ASSERT_NE(a, kKORNoWindow);
  ASSERT_NE(a, b);
  ASSERT_EQ(KORPostMessage(b, 0x0500, 1, 2), S_OK);
  ASSERT_EQ(KORPostThreadMessage(KORGetCurrentThreadId(), 0x0501, 3, 4), S_OK);
  ASSERT_EQ(KORPostMessage(a, 0x0502, -5, 6), S_OK);

  KORLoopMessage m;
  ASSERT_TRUE(KORPeekMessage(&m));
  EXPECT_EQ(m.window, b);
  EXPECT_EQ(KORDispatchMessage(&m), 0x0500);
  ASSERT_TRUE(KORPeekMessage(&m));
  EXPECT_EQ(m.window, kKORNoWindow);
  EXPECT_EQ(m.message, 0x0501u);
  EXPECT_EQ(KORDispatchMessage(&m), 0);
  ASSERT_TRUE(KORPeekMessage(&m));
  EXPECT_EQ(KORDispatchMessage(&m), 0x0502);
  EXPECT_FALSE(KORPeekMessage(&m));

  ASSERT_EQ(_calls.size(), 2u);
  EXPECT_EQ(_calls[0].window, b);
  EXPECT_EQ(_calls[0].wParam, 1);
  EXPECT_EQ(_calls[0].lParam, 2);
  EXPECT_EQ(_calls[1].window, a);
  EXPECT_EQ(_calls[1].wParam, -5);
  EXPECT_EQ(_calls[1].lParam, 6);
}

TEST_F(KORMessageLoopTest, WaitEndsOnAPostFromAnotherThreadOrOnTimeOut) {
  EXPECT_EQ(KORWaitMessage(0), KOR_E_TIMEOUT);
  EXPECT_EQ(KORWaitMessage(20), KOR_E_TIMEOUT);

  const KORWindow w = RecordingWindow();
  const int self = KORGetCurrentThreadId();
  std::thread poster([w, self] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    KORPostMessage(w, 0x0600, 0, 0);
    KORPostThreadMessage(self, 0x0601, 0, 0);
  });
  EXPECT_EQ(KORWaitMessage(kBound), S_OK);
  poster.join();
  KORLoopMessage m;
  ASSERT_TRUE(KORPeekMessage(&m));
  EXPECT_EQ(m.message, 0x0600u);
  EXPECT_EQ(KORWaitMessage(kBound), S_OK);  // the second is already there
}

TEST_F(KORMessageLoopTest, BadHandlesAndUnknownThreadsFailCleanly) {
  const KORWindow gone = RecordingWindow();
  ASSERT_EQ(KORPostMessage(gone, 0x0700, 0, 0), S_OK);
  ASSERT_EQ(KORDestroyWindow(gone), S_OK);
  EXPECT_EQ(KORDestroyWindow(gone), KOR_E_INVALID_WINDOW);
  EXPECT_EQ(KORPostMessage(gone, 0x0700, 0, 0), KOR_E_INVALID_WINDOW);
  EXPECT_EQ(KORPostMessage(kKORNoWindow, 0x0700, 0, 0), KOR_E_INVALID_WINDOW);
  EXPECT_EQ(KORCreateWindow(KORWindowProcedure()), kKORNoWindow);
  // The message queued before the window went is dropped at dispatch.
  KORLoopMessage m;
  ASSERT_TRUE(KORPeekMessage(&m));
  EXPECT_EQ(KORDispatchMessage(&m), 0);
  EXPECT_TRUE(_calls.empty());

  // A thread that never used its queue has none, nor a socket; a window of
  // another thread is neither destroyed nor dispatched here.
  std::atomic<int> idleId{0};
  std::atomic<bool> release{false};
  std::thread idle([&] {
    idleId = KORGetCurrentThreadId();
    while (!release) std::this_thread::yield();
  });
  while (idleId == 0) std::this_thread::yield();
  EXPECT_EQ(KORPostThreadMessage(idleId, 0x0701, 0, 0), KOR_E_INVALID_THREAD);
  EXPECT_EQ(KORPostThreadMessageToProcess(idleId, 0x0701, 0, 0), KOR_E_INVALID_THREAD);
  release = true;
  idle.join();

  release = false;
  std::atomic<KORWindow> otherWindow{kKORNoWindow};
  std::atomic<int> otherCalls{0};
  std::atomic<bool> ready{false};
  std::thread owner([&] {
    otherWindow = KORCreateWindow([&](KORWindow, unsigned int, std::intptr_t, std::intptr_t) {
      ++otherCalls;
      return std::intptr_t{0};
    });
    ready = true;
    while (!release) std::this_thread::yield();
  });
  while (!ready) std::this_thread::yield();
  EXPECT_EQ(KORDestroyWindow(otherWindow), KOR_E_INVALID_WINDOW);
  const KORLoopMessage foreign{otherWindow, 0x0702, 0, 0};
  EXPECT_EQ(KORDispatchMessage(&foreign), 0);
  EXPECT_EQ(otherCalls, 0);
  release = true;
  owner.join();
  // The thread has ended: its window went with it.
  EXPECT_EQ(KORPostMessage(otherWindow, 0x0703, 0, 0), KOR_E_INVALID_WINDOW);
}

TEST_F(KORMessageLoopTest, AProcedureMayDestroyItsOwnWindow) {
  std::string seen = "captured state that must outlive the call";
  KORWindow self = kKORNoWindow;
  self = KORCreateWindow([&self, seen](KORWindow, unsigned int message, std::intptr_t, std::intptr_t) {
    KORDestroyWindow(self);
    return static_cast<std::intptr_t>(seen.size() + message);  // reads the capture after the destruction
  });
  ASSERT_EQ(KORPostMessage(self, 1, 0, 0), S_OK);
  KORLoopMessage m;
  ASSERT_TRUE(KORPeekMessage(&m));
  EXPECT_EQ(KORDispatchMessage(&m), static_cast<std::intptr_t>(seen.size() + 1));
  EXPECT_EQ(KORPostMessage(self, 1, 0, 0), KOR_E_INVALID_WINDOW);
}

TEST_F(KORMessageLoopTest, AThrowingProcedureDoesNotEscapeTheDispatch) {
  const KORWindow w = KORCreateWindow([](KORWindow, unsigned int, std::intptr_t, std::intptr_t) -> std::intptr_t {
    throw std::runtime_error("procedure failed");
  });
  _windows.push_back(w);
  const KORLoopMessage m{w, 1, 0, 0};
  EXPECT_EQ(KORDispatchMessage(&m), 0);
}

TEST_F(KORMessageLoopTest, AFullQueueRefusesPosts) {
  const int self = KORGetCurrentThreadId();
  for (int i = 0; i < kKORMessageQueueLimit; ++i) ASSERT_EQ(KORPostThreadMessage(self, 1, i, 0), S_OK);
  EXPECT_EQ(KORPostThreadMessage(self, 1, 0, 0), KOR_E_QUEUE_FULL);
  KORLoopMessage m;
  ASSERT_TRUE(KORPeekMessage(&m));
  EXPECT_EQ(m.wParam, 0);  // oldest first
  EXPECT_EQ(KORPostThreadMessage(self, 1, 0, 0), S_OK);
}

// The wait of the container channel: window messages run inside it, other
// thread messages are lost, the awaited one ends it at once.
TEST_F(KORMessageLoopTest, WaitForThreadMessageDispatchesDropsAndStopsAtTheMessage) {
  const KORWindow w = RecordingWindow();
  const int self = KORGetCurrentThreadId();
  ASSERT_EQ(KORPostMessage(w, 0x0801, 0, 0), S_OK);
  ASSERT_EQ(KORPostThreadMessage(self, 0x0802, 0, 0), S_OK);
  ASSERT_EQ(KORPostMessage(w, kWakeUp, 0, 0), S_OK);  // a window's own message of that number
  ASSERT_EQ(KORPostThreadMessage(self, kWakeUp, 25, -1), S_OK);
  ASSERT_EQ(KORPostMessage(w, 0x0803, 0, 0), S_OK);
  ASSERT_EQ(KORPostThreadMessage(self, 0x0804, 0, 0), S_OK);

  KORLoopMessage received;
  ASSERT_EQ(KORWaitForThreadMessage(kWakeUp, kBound, &received), S_OK);
  EXPECT_EQ(received.window, kKORNoWindow);
  EXPECT_EQ(received.wParam, 25);
  EXPECT_EQ(received.lParam, -1);
  ASSERT_EQ(_calls.size(), 2u);
  EXPECT_EQ(_calls[0].message, 0x0801u);
  EXPECT_EQ(_calls[1].message, kWakeUp);

  // What came behind the wake-up is still queued, in order.
  KORLoopMessage m;
  ASSERT_TRUE(KORPeekMessage(&m));
  EXPECT_EQ(m.message, 0x0803u);
  ASSERT_TRUE(KORPeekMessage(&m));
  EXPECT_EQ(m.message, 0x0804u);
  EXPECT_FALSE(KORPeekMessage(&m));
}

TEST_F(KORMessageLoopTest, WaitForThreadMessageTimesOutAfterHandlingWhatCame) {
  const KORWindow w = RecordingWindow();
  ASSERT_EQ(KORPostMessage(w, 0x0901, 0, 0), S_OK);
  ASSERT_EQ(KORPostThreadMessage(KORGetCurrentThreadId(), 0x0902, 0, 0), S_OK);
  EXPECT_EQ(KORWaitForThreadMessage(kWakeUp, 30), KOR_E_TIMEOUT);
  EXPECT_EQ(_calls.size(), 1u);
  KORLoopMessage m;
  EXPECT_FALSE(KORPeekMessage(&m));  // the other thread message was dropped

  // A procedure that keeps posting to itself cannot hold the wait past its
  // time.
  KORWindow busy = kKORNoWindow;
  busy = KORCreateWindow([&busy](KORWindow, unsigned int, std::intptr_t, std::intptr_t) {
    KORPostMessage(busy, 1, 0, 0);
    return std::intptr_t{0};
  });
  _windows.push_back(busy);
  ASSERT_EQ(KORPostMessage(busy, 1, 0, 0), S_OK);
  EXPECT_EQ(KORWaitForThreadMessage(kWakeUp, 30), KOR_E_TIMEOUT);
}

// A thread's queue, windows and socket go with the thread.
TEST_F(KORMessageLoopTest, AnEndedThreadLeavesNothingBehind) {
  const int before = CountOpenDescriptors();
  int threadId = 0;
  KORWindow window = kKORNoWindow;
  HRESULT opened = E_FAIL;
  std::thread worker([&] {
    threadId = KORGetCurrentThreadId();
    window = KORCreateWindow([](KORWindow, unsigned int, std::intptr_t, std::intptr_t) { return std::intptr_t{0}; });
    opened = KOROpenThreadEndpoint();
    if (SUCCEEDED(opened)) opened = KOROpenThreadEndpoint();  // a second open changes nothing
    KORPostThreadMessageToProcess(threadId, 1, 0, 0);         // left unread
  });
  worker.join();
  ASSERT_EQ(opened, S_OK);
  EXPECT_EQ(KORPostMessage(window, 1, 0, 0), KOR_E_INVALID_WINDOW);
  EXPECT_EQ(KORPostThreadMessage(threadId, 1, 0, 0), KOR_E_INVALID_THREAD);
  EXPECT_EQ(KORPostThreadMessageToProcess(threadId, 1, 0, 0), KOR_E_INVALID_THREAD);
  EXPECT_EQ(CountOpenDescriptors(), before);
}

}  // namespace
