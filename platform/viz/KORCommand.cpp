#include "KORCommand.h"

#include <algorithm>
#include <utility>

#include "KORPtr.h"

KOR_IMPLEMENT_CLASS(KORCommand, KORTypeOfClassImplementation, KOREventSubscriber, "KORNull")

struct KORCommand::Subscription {
  KORCallback id;
  KORCallbackManager* manager;
  KORCallback callback;
  AnalyseHandler handler;
  void* data;
};

KORCommand::KORCommand(KORCommand* father, const KORString& name) : _name(name) { SetFather(father); }

KORCommand::~KORCommand() {
  SetFather(nullptr);
  for (KORCommand* child : _children) child->_father = nullptr;
  // The subscriptions themselves end with the KOREventSubscriber base, and
  // those of others to this command with _senderCallbacks.
}

void KORCommand::SetFather(KORCommand* father) {
  if (father == _father || father == this) return;
  if (_father) {
    auto& siblings = _father->_children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
  }
  _father = father;
  if (_father) _father->_children.push_back(this);
}

KORCallback KORCommand::AddAnalyseHandler(KORCommand* sender, const char* notificationName, AnalyseHandler handler,
                                          void* data) {
  if (sender == nullptr || notificationName == nullptr || !handler) return 0;
  auto subscription = std::make_unique<Subscription>(
      Subscription{_nextAnalyseId, &sender->_senderCallbacks, 0, std::move(handler), data});
  subscription->callback =
      AddCallback<KORCommand>(subscription->manager, notificationName, &KORCommand::Analyse, subscription.get());
  if (subscription->callback == 0) return 0;
  _analyseSubscriptions.push_back(std::move(subscription));
  return _nextAnalyseId++;
}

HRESULT KORCommand::RemoveAnalyseNotificationCB(KORCallback id) {
  auto it = std::find_if(_analyseSubscriptions.begin(), _analyseSubscriptions.end(),
                         [id](const std::unique_ptr<Subscription>& s) { return s->id == id; });
  if (id == 0 || it == _analyseSubscriptions.end()) return E_FAIL;
  // When the sender went first, its manager is gone and the base knows it:
  // RemoveCallback then fails without touching the manager.
  const HRESULT rc = RemoveCallback((*it)->manager, (*it)->callback);
  _analyseSubscriptions.erase(it);
  return rc;
}

void KORCommand::Analyse(const char*, void* publisher, KORNotification* notification, void* data, KORCallback) {
  // Copies: the handler may end its own subscription, which frees the record.
  auto* subscription = static_cast<Subscription*>(data);
  AnalyseHandler handler = subscription->handler;
  void* handlerData = subscription->data;
  handler(static_cast<KORCommand*>(publisher), notification, handlerData);
}

void KORCommand::SendNotification(KORNotification* notification) {
  if (notification == nullptr) return;
  // A subscriber may destroy the sender or drop the notification meanwhile.
  KORPtr<KORCommand> self = KORPtr<KORCommand>::Share(this);
  KORPtr<KORNotification> held = KORPtr<KORNotification>::Share(notification);
  _senderCallbacks.DispatchCallbacks(notification->IsA(), notification, static_cast<KORCommand*>(this));
}

int KORCommand::CountAnalyseSubscribers(const char* notificationName) const {
  return _senderCallbacks.CountCallbacks(notificationName);
}
