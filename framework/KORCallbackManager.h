// KORCallbackManager: the subscriptions to the events of one publisher, and
// their synchronous dispatch.
//
// Subscribers are called in subscription order, on the dispatching thread,
// before DispatchCallbacks returns. A subscription removed during a dispatch
// is not called afterwards in it; one added during a dispatch is called from
// the next dispatch on. A handler may dispatch again (nested dispatch), and
// may even destroy the manager: the dispatch then stops after that handler.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KORTypes.h"

class KORNotification;
class KOREventSubscriber;

// The identifier of a subscription; 0 is never a valid one.
using KORCallback = std::uintptr_t;

// The framework's five callback arguments: the event name, the publisher data
// given to DispatchCallbacks, the notification (may be null), the data given
// at subscription, and the subscription's identifier.
using KORCallbackFunction = std::function<void(const char* event, void* publisher, KORNotification* notification,
                                               void* data, KORCallback callback)>;

class KOR_EXPORT KORCallbackManager {
 public:
  KORCallbackManager() = default;
  KORCallbackManager(const KORCallbackManager&) = delete;
  KORCallbackManager& operator=(const KORCallbackManager&) = delete;
  // Forgets every subscription (their subscribers are told).
  ~KORCallbackManager();

  // Calls every subscriber to `event`. `publisher` is handed to each handler.
  void DispatchCallbacks(const char* event, KORNotification* notification, void* publisher);

  // Subscribes `function` to `event`; gives the subscription's identifier.
  // `owner` (may be null) is told when the manager goes away.
  KORCallback AddCallback(const char* event, KORCallbackFunction function, void* data,
                          KOREventSubscriber* owner = nullptr);
  // Ends a subscription (its owner forgets it too); gives S_OK, or E_FAIL
  // when it is not a live one of this manager's.
  HRESULT RemoveCallback(KORCallback callback);

  // The number of live subscriptions to `event` (all of them for null).
  int CountCallbacks(const char* event = nullptr) const;

 private:
  struct Subscription {
    KORCallback id;
    std::string event;
    KORCallbackFunction function;
    void* data;
    KOREventSubscriber* owner;
    bool alive;
  };

  std::vector<Subscription> _subscriptions;
  KORCallback _nextId = 1;
  int _dispatchDepth = 0;
  // The flag of the innermost running dispatch, set when the manager is
  // destroyed under it.
  bool* _destroyedFlag = nullptr;
};
