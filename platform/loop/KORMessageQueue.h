// KORMessageQueue: the message queue of one thread, with the window
// procedures of the windows that thread made and, once opened, the socket
// that other processes post to.
//
// Thread-safety: Post may be called from any thread, but only through
// KORLoopRegistry, which keeps the queue alive while it posts. Everything else
// is for the owning thread, which reaches its queue through Current().
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "KORLoopEndpoint.h"
#include "KORLoopMessage.h"
#include "KORMessageLoop.h"
#include "KORTypes.h"

class KORMessageQueue final {
 public:
  KORMessageQueue(const KORMessageQueue&) = delete;
  KORMessageQueue& operator=(const KORMessageQueue&) = delete;
  ~KORMessageQueue();

  // The calling thread's queue, made (and made known to the registry) at the
  // first call and destroyed when the thread ends. Null when it cannot be
  // made (no descriptor left).
  static KORMessageQueue* Current();

  int ThreadId() const { return _threadId; }

  // Appends a message and wakes the owner. Fails with KOR_E_QUEUE_FULL.
  HRESULT Post(const KORLoopMessage& message);

  // Takes the oldest message off the queue; false when there is none.
  bool Peek(KORLoopMessage* message);
  // Waits until the queue holds a message; see KORWaitMessage.
  HRESULT Wait(int timeoutMs);

  // See KOROpenThreadEndpoint.
  HRESULT OpenEndpoint();

  // Gives the handle of a new window with `procedure`; REQUIRES: procedure
  // is not empty.
  KORWindow CreateWindow(KORWindowProcedure procedure);
  HRESULT DestroyWindow(KORWindow window);
  // See KORDispatchMessage.
  std::intptr_t Dispatch(const KORLoopMessage& message);

  KORLoopStatistics Statistics() const { return _statistics; }

 private:
  KORMessageQueue(int threadId, int eventFd) : _threadId(threadId), _eventFd(eventFd) {}

  // Moves the datagrams pending on the endpoint into the queue, as long as
  // it has room, and counts those turned away.
  void DrainEndpoint();
  void ClearWakeUp();
  bool IsEmpty();

  const int _threadId;
  const int _eventFd;  // counts posts not yet seen by Wait

  std::mutex _mutex;  // guards _messages
  std::deque<KORLoopMessage> _messages;

  // Owner thread only. Procedures are shared so that one survives its
  // window's destruction while it runs.
  std::unordered_map<KORWindow, std::shared_ptr<const KORWindowProcedure>> _procedures;
  std::unique_ptr<KORLoopEndpoint> _endpoint;
  KORLoopStatistics _statistics;
};
