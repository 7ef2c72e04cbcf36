// KORCommand: a node of the command tree of the user interface. A command has
// a father (not owned; a command going away detaches its children), a name,
// and subscribers: other commands that analyse the notifications it sends.
//
// A subscriber subscribes with AddAnalyseNotificationCB and a member handler
// taking (sender, notification, data); the sender calls its subscribers
// synchronously, in subscription order, with SendNotification. Subscriptions
// end with RemoveAnalyseNotificationCB, or by themselves when the subscriber
// or the sender goes away. Reference counted; not thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "KOREventSubscriber.h"
#include "KORNotification.h"
#include "KORString.h"

class KOR_EXPORT KORCommand : public KOREventSubscriber {
  KOR_DECLARE_CLASS(KORCommand)
 public:
  using AnalyseHandler = std::function<void(KORCommand* sender, KORNotification* notification, void* data)>;

  explicit KORCommand(KORCommand* father = nullptr, const KORString& name = KORString());

  // Moves the command under `father` (null: out of the tree).
  void SetFather(KORCommand* father);
  KORCommand* GetFather() const { return _father; }
  const KORString& GetName() const { return _name; }

  // Subscribes `method` of this command to the notifications of kind
  // `notificationName` (the notification's class name) that `sender` sends;
  // `data` is handed to the handler. Gives the subscription's identifier, or
  // 0 for a null sender, name or method.
  template <class Derived>
  KORCallback AddAnalyseNotificationCB(KORCommand* sender, const char* notificationName,
                                       void (Derived::*method)(KORCommand*, KORNotification*, void*), void* data) {
    if (method == nullptr) return 0;
    Derived* self = static_cast<Derived*>(this);
    return AddAnalyseHandler(
        sender, notificationName,
        [self, method](KORCommand* s, KORNotification* n, void* d) { (self->*method)(s, n, d); }, data);
  }
  // The same, for the kind of `notification` (its class name).
  template <class Derived>
  KORCallback AddAnalyseNotificationCB(KORCommand* sender, KORNotification* notification,
                                       void (Derived::*method)(KORCommand*, KORNotification*, void*), void* data) {
    return AddAnalyseNotificationCB(sender, notification ? notification->IsA() : nullptr, method, data);
  }
  // Ends a subscription made by this command; E_FAIL when it is not one of
  // its own, or it ended already.
  HRESULT RemoveAnalyseNotificationCB(KORCallback id);

  // Framework side: calls the subscribers of this command to the kind of
  // `notification` (null sends nothing). The sender and the notification are
  // kept alive during the calls.
  void SendNotification(KORNotification* notification);
  // The number of live subscriptions to this command's notifications of that
  // kind (all kinds for null).
  int CountAnalyseSubscribers(const char* notificationName = nullptr) const;

 protected:
  ~KORCommand() override;

 private:
  struct Subscription;

  KORCallback AddAnalyseHandler(KORCommand* sender, const char* notificationName, AnalyseHandler handler, void* data);
  void Analyse(const char* event, void* publisher, KORNotification* notification, void* data, KORCallback callback);

  KORCommand* _father = nullptr;
  std::vector<KORCommand*> _children;
  KORString _name;
  KORCallbackManager _senderCallbacks;  // the subscriptions to this command's notifications
  std::vector<std::unique_ptr<Subscription>> _analyseSubscriptions;
  KORCallback _nextAnalyseId = 1;
};
