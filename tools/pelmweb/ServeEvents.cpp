/*
 * Hands each published event to every listener's own queue under one mutex. All readers share one
 * condition variable, so a wake reaches each waiting thread, which then looks at its own queue. A
 * listener comes from Listen, is read with Next and dropped with Forget.
 */
#include "ServeEvents.h"

#include <algorithm>

void ServeEvents::Publish(const std::string& event, const std::string& data) {
  const std::string wire = "event: " + event + "\ndata: " + data + "\n\n";
  {
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto& listener : _listeners) {
      // A queue at its bound of 256 loses its oldest event first, so the publisher never waits for
      // a slow page.
      if (listener->queue.size() >= kQueueBound) listener->queue.pop_front();
      listener->queue.push_back(wire);
    }
  }
  _wake.notify_all();
}

std::shared_ptr<ServeEvents::Listener> ServeEvents::Listen() {
  auto listener = std::make_shared<Listener>();
  std::lock_guard<std::mutex> lock(_mutex);
  _listeners.push_back(listener);
  return listener;
}

void ServeEvents::Forget(const std::shared_ptr<Listener>& listener) {
  std::lock_guard<std::mutex> lock(_mutex);
  _listeners.erase(std::remove(_listeners.begin(), _listeners.end(), listener), _listeners.end());
}

bool ServeEvents::Next(Listener& listener, std::chrono::milliseconds timeout, std::string& event) {
  std::unique_lock<std::mutex> lock(_mutex);
  _wake.wait_for(lock, timeout, [&] { return _closed || !listener.queue.empty(); });
  // Close wins over the queue: events still waiting are not given.
  if (_closed) return false;
  event.clear();
  if (!listener.queue.empty()) {
    event = std::move(listener.queue.front());
    listener.queue.pop_front();
  }
  return true;
}

std::size_t ServeEvents::ListenerCount() {
  std::lock_guard<std::mutex> lock(_mutex);
  return _listeners.size();
}

void ServeEvents::Close() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _closed = true;
  }
  _wake.notify_all();
}
