/*
 * Keeps the subscriber's half of subscriptions that also live in callback managers, so that
 * whichever side goes first can tell the other. Subscribe records a manager and identifier pair,
 * which goes when either side ends the subscription or the manager is destroyed. The destructor
 * ends what is left, so no manager keeps a handler bound to a dead object.
 */
#include "KOREventSubscriber.h"

#include <algorithm>

#include "KORNotification.h"

KOR_IMPLEMENT_CLASS(KOREventSubscriber, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")

KORCallback KOREventSubscriber::AddCallback(KORCallbackManager* manager, const char* event, Method method, void* data) {
  if (method == nullptr) return 0;
  return Subscribe(
      manager, event,
      [this, method](const char* e, void* p, KORNotification* n, void* d, KORCallback c) {
        (this->*method)(e, p, n, d, c);
      },
      data);
}

KORCallback KOREventSubscriber::Subscribe(KORCallbackManager* manager, const char* event, KORCallbackFunction function,
                                          void* data) {
  if (manager == nullptr) return 0;
  const KORCallback id = manager->AddCallback(event, std::move(function), data, this);
  // Zero means the manager refused the subscription, so there is nothing to end later.
  if (id != 0) _subscriptions.emplace_back(manager, id);
  return id;
}

HRESULT KOREventSubscriber::RemoveCallback(KORCallbackManager* manager, KORCallback callback) {
  if (manager == nullptr) return E_FAIL;
  auto it = std::find(_subscriptions.begin(), _subscriptions.end(), std::make_pair(manager, callback));
  if (it == _subscriptions.end()) return E_FAIL;
  // Our record goes first; the manager then calls SubscriptionEnded, which finds nothing left to
  // erase.
  _subscriptions.erase(it);
  return manager->RemoveCallback(callback);
}

KOREventSubscriber::~KOREventSubscriber() {
  // The managers call back into SubscriptionEnded: walk a list of our own.
  const auto subscriptions = std::move(_subscriptions);
  _subscriptions.clear();
  for (const auto& [manager, id] : subscriptions) manager->RemoveCallback(id);
}

void KOREventSubscriber::SubscriptionEnded(KORCallbackManager* manager, KORCallback callback) {
  auto it = std::find(_subscriptions.begin(), _subscriptions.end(), std::make_pair(manager, callback));
  if (it != _subscriptions.end()) _subscriptions.erase(it);
}

// The manager calls this once per live subscription. With two, the first call drops both pairs and
// the second finds none, yet OnPublisherGone runs both times, so an override must accept repeats.
// The manager is being destroyed, so its pointer serves only to identify it.
void KOREventSubscriber::ManagerGone(KORCallbackManager* manager) {
  _subscriptions.erase(std::remove_if(_subscriptions.begin(), _subscriptions.end(),
                                      [manager](const auto& s) { return s.first == manager; }),
                       _subscriptions.end());
  OnPublisherGone(manager);
}

void KOREventSubscriber::OnPublisherGone(KORCallbackManager*) {}
