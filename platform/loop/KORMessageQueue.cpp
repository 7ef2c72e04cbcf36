#include "KORMessageQueue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "KORLoopRegistry.h"

namespace {

// Owns the calling thread's queue; its destruction at the end of the thread
// takes the queue out of the registry before freeing it.
struct QueueHolder {
  std::unique_ptr<KORMessageQueue> queue;

  void Reset() {
    if (queue) KORLoopRegistry::Instance().RemoveThread(queue.get());
    queue.reset();
  }
  ~QueueHolder() { Reset(); }
};

thread_local QueueHolder t_holder;

}  // namespace

KORMessageQueue::~KORMessageQueue() { ::close(_eventFd); }

KORMessageQueue* KORMessageQueue::Current() {
  const int threadId = KORGetCurrentThreadId();
  // A child made by fork inherits its parent thread's queue, under the
  // parent's identifier: it gets a queue of its own instead.
  if (t_holder.queue && t_holder.queue->ThreadId() != threadId) t_holder.Reset();
  if (!t_holder.queue) {
    const int eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (eventFd < 0) return nullptr;
    t_holder.queue.reset(new KORMessageQueue(threadId, eventFd));
    KORLoopRegistry::Instance().AddThread(t_holder.queue.get());
  }
  return t_holder.queue.get();
}

HRESULT KORMessageQueue::Post(const KORLoopMessage& message) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_messages.size() >= static_cast<std::size_t>(kKORMessageQueueLimit)) return KOR_E_QUEUE_FULL;
    _messages.push_back(message);
  }
  const std::uint64_t one = 1;
  // Cannot fail short of 2^64 - 1 unseen posts.
  (void)!::write(_eventFd, &one, sizeof one);
  return S_OK;
}

bool KORMessageQueue::Peek(KORLoopMessage* message) {
  DrainEndpoint();
  std::lock_guard<std::mutex> lock(_mutex);
  if (_messages.empty()) return false;
  *message = _messages.front();
  _messages.pop_front();
  return true;
}

HRESULT KORMessageQueue::Wait(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    // Clear first, then look: a post that lands after the look has set the
    // event again, so poll below sees it.
    ClearWakeUp();
    DrainEndpoint();
    if (!IsEmpty()) return S_OK;
    int remaining = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      remaining = static_cast<int>(left < 0 ? 0 : left);
    }
    pollfd descriptors[2] = {{_eventFd, POLLIN, 0}, {_endpoint ? _endpoint->Descriptor() : -1, POLLIN, 0}};
    const int ready = ::poll(descriptors, _endpoint ? 2 : 1, remaining);
    if (ready == 0) {
      // Time is up; a message that came with it still counts.
      DrainEndpoint();
      return IsEmpty() ? KOR_E_TIMEOUT : S_OK;
    }
    if (ready < 0 && errno != EINTR) return E_FAIL;
  }
}

HRESULT KORMessageQueue::OpenEndpoint() {
  if (_endpoint) return S_OK;
  return KORLoopEndpoint::Open(_threadId, &_endpoint);
}

KORWindow KORMessageQueue::CreateWindow(KORWindowProcedure procedure) {
  const KORWindow window = KORLoopRegistry::Instance().AddWindow(this);
  _procedures[window] = std::make_shared<const KORWindowProcedure>(std::move(procedure));
  return window;
}

HRESULT KORMessageQueue::DestroyWindow(KORWindow window) {
  if (_procedures.erase(window) == 0) return KOR_E_INVALID_WINDOW;
  KORLoopRegistry::Instance().RemoveWindow(window, this);
  return S_OK;
}

std::intptr_t KORMessageQueue::Dispatch(const KORLoopMessage& message) {
  if (message.window == kKORNoWindow) return 0;
  auto it = _procedures.find(message.window);
  if (it == _procedures.end()) return 0;
  // Held here: the procedure may destroy its window, or make others.
  const std::shared_ptr<const KORWindowProcedure> procedure = it->second;
  try {
    return (*procedure)(message.window, message.message, message.wParam, message.lParam);
  } catch (...) {
    // The procedure is the caller's code; nothing of it crosses back.
    return 0;
  }
}

void KORMessageQueue::DrainEndpoint() {
  if (!_endpoint) return;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      // A full queue leaves the rest on the socket; once the socket is full
      // too, senders are told (KOR_E_QUEUE_FULL) instead of memory growing.
      if (_messages.size() >= static_cast<std::size_t>(kKORMessageQueueLimit)) return;
    }
    KORLoopDatagram::Verdict verdict;
    KORLoopMessage message;
    if (!_endpoint->Receive(&verdict, &message)) return;
    switch (verdict) {
      case KORLoopDatagram::Verdict::kAccepted: {
        std::lock_guard<std::mutex> lock(_mutex);
        _messages.push_back(message);
        break;
      }
      case KORLoopDatagram::Verdict::kForeignUser:
        ++_statistics.foreignUser;
        break;
      case KORLoopDatagram::Verdict::kNoCredentials:
        ++_statistics.noCredentials;
        break;
      case KORLoopDatagram::Verdict::kMalformed:
        ++_statistics.malformed;
        break;
    }
  }
}

void KORMessageQueue::ClearWakeUp() {
  std::uint64_t count;
  while (::read(_eventFd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

bool KORMessageQueue::IsEmpty() {
  std::lock_guard<std::mutex> lock(_mutex);
  return _messages.empty();
}
