// The message functions of KORMessageLoop.h, over the calling thread's
// KORMessageQueue and the process's KORLoopRegistry.
#include "KORMessageLoop.h"

#include <unistd.h>

#include <chrono>

#include "KORLoopRegistry.h"
#include "KORMessageQueue.h"

// The kernel's thread identifier differs between threads of different processes too, which lets it
// serve in a socket name.
int KORGetCurrentThreadId() { return static_cast<int>(::gettid()); }

KORWindow KORCreateWindow(KORWindowProcedure procedure) {
  // Dispatch calls the stored procedure without testing it, so an empty one is refused here.
  if (!procedure) return kKORNoWindow;
  KORMessageQueue* queue = KORMessageQueue::Current();
  if (queue == nullptr) return kKORNoWindow;
  return queue->CreateWindow(std::move(procedure));
}

// Looks only among the calling thread's own windows; a window made by another thread gives
// KOR_E_INVALID_WINDOW.
HRESULT KORDestroyWindow(KORWindow window) {
  KORMessageQueue* queue = KORMessageQueue::Current();
  if (queue == nullptr) return KOR_E_INVALID_WINDOW;
  return queue->DestroyWindow(window);
}

HRESULT KORPostMessage(KORWindow window, unsigned int message, std::intptr_t wParam, std::intptr_t lParam) {
  // kKORNoWindow marks a thread message, which has to go through KORPostThreadMessage.
  if (window == kKORNoWindow) return KOR_E_INVALID_WINDOW;
  return KORLoopRegistry::Instance().PostToWindow(KORLoopMessage{window, message, wParam, lParam});
}

// Reaches threads of this process only, and only once they have a queue: before a thread's first
// call that makes one, posting to it gives KOR_E_INVALID_THREAD.
HRESULT KORPostThreadMessage(int threadId, unsigned int message, std::intptr_t wParam, std::intptr_t lParam) {
  return KORLoopRegistry::Instance().PostToThread(threadId, KORLoopMessage{kKORNoWindow, message, wParam, lParam});
}

HRESULT KOROpenThreadEndpoint() {
  KORMessageQueue* queue = KORMessageQueue::Current();
  if (queue == nullptr) return E_OUTOFMEMORY;
  return queue->OpenEndpoint();
}

// Peek first moves pending datagrams into the queue, so messages from other processes show up here
// as well.
bool KORPeekMessage(KORLoopMessage* message) {
  if (message == nullptr) return false;
  KORMessageQueue* queue = KORMessageQueue::Current();
  return queue != nullptr && queue->Peek(message);
}

HRESULT KORWaitMessage(int timeoutMs) {
  KORMessageQueue* queue = KORMessageQueue::Current();
  if (queue == nullptr) return E_OUTOFMEMORY;
  return queue->Wait(timeoutMs);
}

// A result of 0 is ambiguous: it also stands for a thread message, an unknown window or a
// procedure that threw.
std::intptr_t KORDispatchMessage(const KORLoopMessage* message) {
  if (message == nullptr) return 0;
  KORMessageQueue* queue = KORMessageQueue::Current();
  return queue == nullptr ? 0 : queue->Dispatch(*message);
}

// Runs a message loop until the wanted thread message comes: window messages are dispatched
// meanwhile, so windows stay alive during the wait. A negative timeout waits without end.
HRESULT KORWaitForThreadMessage(unsigned int message, int timeoutMs, KORLoopMessage* received) {
  using Clock = std::chrono::steady_clock;
  KORMessageQueue* queue = KORMessageQueue::Current();
  if (queue == nullptr) return E_OUTOFMEMORY;
  // Opened before the first look, so that other processes can reach this thread while it waits; an
  // endpoint that is already open is kept.
  const HRESULT opened = queue->OpenEndpoint();
  if (FAILED(opened)) return opened;
  // Fixed once, so that messages handled on the way do not extend the wait.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    KORLoopMessage next;
    while (queue->Peek(&next)) {
      if (next.window != kKORNoWindow) {
        queue->Dispatch(next);
        // Procedures that keep posting would hold the wait here past its time.
        if (timeoutMs >= 0 && Clock::now() >= deadline) return KOR_E_TIMEOUT;
      } else if (next.message == message) {
        // Messages queued behind this one stay there for the next call.
        if (received != nullptr) *received = next;
        return S_OK;
      }
      // Any other thread message is dropped.
    }
    int remaining = -1;
    if (timeoutMs >= 0) {
      // Rounded up: with 0.4 ms left this gives 1, where rounding down would give 0 and end the
      // wait early. A timeout of 0 ends here after one pass over the queue.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return KOR_E_TIMEOUT;
      remaining = static_cast<int>(left);
    }
    // Success means only that some message is there, so the loop goes round to see whether it is
    // the wanted one.
    const HRESULT waited = queue->Wait(remaining);
    if (FAILED(waited)) return waited;
  }
}

KORLoopStatistics KORGetLoopStatistics() {
  KORMessageQueue* queue = KORMessageQueue::Current();
  return queue == nullptr ? KORLoopStatistics{} : queue->Statistics();
}
