// ServeEvents: the events "pelmweb serve" tells the pages that listen (the
// progress of long work, the report of each script), each as a server-sent
// event: a name and one line of JSON. Each listener has a queue of its own,
// bounded: when a slow page lets it fill, the oldest events are dropped.
//
// Thread-safe: events are published from the viewer's thread and read from
// the server's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ServeEvents {
 public:
  // The most events a listener's queue holds.
  static constexpr std::size_t kQueueBound = 256;

  struct Listener {
    std::deque<std::string> queue;  // events in their wire form
  };

  ServeEvents() = default;
  ServeEvents(const ServeEvents&) = delete;
  ServeEvents& operator=(const ServeEvents&) = delete;

  // Tells every listener `event` with `data` (one line of JSON).
  void Publish(const std::string& event, const std::string& data);
  // A new listener, which hears the events published from now on.
  std::shared_ptr<Listener> Listen();
  void Forget(const std::shared_ptr<Listener>& listener);
  // Waits up to `timeout` for the next event of `listener` and gives it in
  // its wire form ("event: NAME\ndata: JSON\n\n"); an empty text when the
  // time ran out, false once Close was called.
  bool Next(Listener& listener, std::chrono::milliseconds timeout, std::string& event);
  // How many listen now.
  std::size_t ListenerCount();
  // Wakes every listener for good: Next gives false from now on.
  void Close();

 private:
  std::mutex _mutex;
  std::condition_variable _wake;
  std::vector<std::shared_ptr<Listener>> _listeners;
  bool _closed = false;
};
