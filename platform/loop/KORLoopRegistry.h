// KORLoopRegistry: the process-wide table of message queues by thread
// identifier and of windows by handle, through which any thread posts to a
// queue. Thread-safe: one lock guards the tables, and posting happens under
// it, so a queue cannot go away while a message is being posted to it.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "KORLoopMessage.h"
#include "KORTypes.h"

class KORMessageQueue;

class KORLoopRegistry final {
 public:
  KORLoopRegistry(const KORLoopRegistry&) = delete;
  KORLoopRegistry& operator=(const KORLoopRegistry&) = delete;

  // The process's registry; it is never destroyed, so that queues of
  // threads ending during process exit can still leave it.
  static KORLoopRegistry& Instance();

  void AddThread(KORMessageQueue* queue);
  // Forgets the queue and all its windows; no post reaches it afterwards.
  void RemoveThread(KORMessageQueue* queue);

  // Gives a new handle, never given before, for a window of `queue`.
  KORWindow AddWindow(KORMessageQueue* queue);
  // Forgets a window of `owner`; false when it is not one of owner's.
  bool RemoveWindow(KORWindow window, const KORMessageQueue* owner);

  HRESULT PostToThread(int threadId, const KORLoopMessage& message);
  HRESULT PostToWindow(const KORLoopMessage& message);

 private:
  KORLoopRegistry() = default;

  std::mutex _mutex;
  std::unordered_map<int, KORMessageQueue*> _threads;
  std::unordered_map<KORWindow, KORMessageQueue*> _windows;
  KORWindow _nextWindow = 1;
};
