/*
 * Routes a message to a queue by looking up its thread or window in one of two maps. The maps hold
 * plain pointers, so RemoveThread must run before a queue is freed. Post takes the queue's own
 * lock inside the registry's, so code that holds a queue's lock must not call in here.
 */
#include "KORLoopRegistry.h"

#include "KORMessageQueue.h"

KORLoopRegistry& KORLoopRegistry::Instance() {
  static KORLoopRegistry* const registry = new KORLoopRegistry;
  return *registry;
}

void KORLoopRegistry::AddThread(KORMessageQueue* queue) {
  std::lock_guard<std::mutex> lock(_mutex);
  _threads[queue->ThreadId()] = queue;
}

void KORLoopRegistry::RemoveThread(KORMessageQueue* queue) {
  std::lock_guard<std::mutex> lock(_mutex);
  auto thread = _threads.find(queue->ThreadId());
  // Erases the entry only if it still names this queue, since a later AddThread under the same
  // identifier replaces it.
  if (thread != _threads.end() && thread->second == queue) _threads.erase(thread);
  for (auto it = _windows.begin(); it != _windows.end();) {
    if (it->second == queue) {
      it = _windows.erase(it);
    } else {
      ++it;
    }
  }
}

KORWindow KORLoopRegistry::AddWindow(KORMessageQueue* queue) {
  std::lock_guard<std::mutex> lock(_mutex);
  // Counts up from 1 and takes no handle back, so a stale handle cannot reach a newer window.
  const KORWindow window = _nextWindow++;
  _windows[window] = queue;
  return window;
}

bool KORLoopRegistry::RemoveWindow(KORWindow window, const KORMessageQueue* owner) {
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _windows.find(window);
  // A handle that belongs to another queue is refused and stays in the table.
  if (it == _windows.end() || it->second != owner) return false;
  _windows.erase(it);
  return true;
}

HRESULT KORLoopRegistry::PostToThread(int threadId, const KORLoopMessage& message) {
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _threads.find(threadId);
  if (it == _threads.end()) return KOR_E_INVALID_THREAD;
  return it->second->Post(message);
}

HRESULT KORLoopRegistry::PostToWindow(const KORLoopMessage& message) {
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _windows.find(message.window);
  if (it == _windows.end()) return KOR_E_INVALID_WINDOW;
  return it->second->Post(message);
}
