// KOREventSubscriber: base of objects that subscribe member handlers to the
// events of publishers. It remembers its subscriptions and ends those still
// running when it is destroyed; a manager destroyed first tells it, so that a
// subscriber never reaches a manager that is gone, and the subscriber hears
// of it through OnPublisherGone. Not thread-safe.
#pragma once

#include <utility>
#include <vector>

#include "KORBaseUnknown.h"
#include "KORCallbackManager.h"

class KOR_EXPORT KOREventSubscriber : public virtual KORBaseUnknown {
  KOR_DECLARE_CLASS(KOREventSubscriber)
 public:
  // A member handler with the framework's five callback arguments.
  using Method = void (KOREventSubscriber::*)(const char* event, void* publisher, KORNotification* notification,
                                              void* data, KORCallback callback);

  KOREventSubscriber() = default;

  // Subscribes `method` of this object to `event` of the publisher whose
  // callback manager is `manager`. Gives the identifier for RemoveCallback,
  // or 0 for a null manager or method.
  KORCallback AddCallback(KORCallbackManager* manager, const char* event, Method method, void* data);
  template <class Derived>
  KORCallback AddCallback(KORCallbackManager* manager, const char* event,
                          void (Derived::*method)(const char*, void*, KORNotification*, void*, KORCallback),
                          void* data) {
    if (method == nullptr) return 0;
    auto* self = static_cast<Derived*>(this);
    return Subscribe(
        manager, event,
        [self, method](const char* e, void* p, KORNotification* n, void* d, KORCallback c) {
          (self->*method)(e, p, n, d, c);
        },
        data);
  }
  // Ends one subscription made by this object; gives S_OK or E_FAIL.
  HRESULT RemoveCallback(KORCallbackManager* manager, KORCallback callback);

 protected:
  ~KOREventSubscriber() override;

  // Called once per subscription still running when the callback manager
  // `manager` goes away (the subscription has already been forgotten). The
  // manager is being destroyed: compare its address, call nothing on it.
  // This base does nothing.
  virtual void OnPublisherGone(KORCallbackManager* manager);

 private:
  friend class KORCallbackManager;
  KORCallback Subscribe(KORCallbackManager* manager, const char* event, KORCallbackFunction function, void* data);
  // Called by a manager that goes away, and by one whose subscription ended.
  void ManagerGone(KORCallbackManager* manager);
  void SubscriptionEnded(KORCallbackManager* manager, KORCallback callback);

  std::vector<std::pair<KORCallbackManager*, KORCallback>> _subscriptions;
};
