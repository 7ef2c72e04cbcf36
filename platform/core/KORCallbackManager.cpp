#include "KORCallbackManager.h"

#include <algorithm>
#include <utility>

#include "KOREventSubscriber.h"

KORCallbackManager::~KORCallbackManager() {
  if (_destroyedFlag != nullptr) *_destroyedFlag = true;
  auto subscriptions = std::move(_subscriptions);
  _subscriptions.clear();
  // Ended subscriptions have no owner left to tell (it may be gone already).
  for (const Subscription& s : subscriptions)
    if (s.alive && s.owner) s.owner->ManagerGone(this);
}

void KORCallbackManager::DispatchCallbacks(const char* event, KORNotification* notification, void* publisher) {
  if (event == nullptr) return;
  // Walk by identifier, not by position: handlers may add or remove
  // subscriptions, which moves the entries.
  std::vector<KORCallback> ids;
  for (const Subscription& s : _subscriptions)
    if (s.alive && s.event == event) ids.push_back(s.id);
  if (ids.empty()) return;

  bool destroyed = false;
  bool* const outerFlag = std::exchange(_destroyedFlag, &destroyed);
  ++_dispatchDepth;
  for (KORCallback id : ids) {
    auto it =
        std::find_if(_subscriptions.begin(), _subscriptions.end(), [id](const Subscription& s) { return s.id == id; });
    if (it == _subscriptions.end() || !it->alive) continue;
    // A copy, so that the handler may end its own subscription.
    KORCallbackFunction function = it->function;
    void* data = it->data;
    function(event, publisher, notification, data, id);
    if (destroyed) {
      // The handler destroyed this manager: touch nothing of it, and let the
      // enclosing dispatches know.
      if (outerFlag != nullptr) *outerFlag = true;
      return;
    }
  }
  _destroyedFlag = outerFlag;
  if (--_dispatchDepth == 0) {
    _subscriptions.erase(
        std::remove_if(_subscriptions.begin(), _subscriptions.end(), [](const Subscription& s) { return !s.alive; }),
        _subscriptions.end());
  }
}

KORCallback KORCallbackManager::AddCallback(const char* event, KORCallbackFunction function, void* data,
                                            KOREventSubscriber* owner) {
  if (event == nullptr || !function) return 0;
  const KORCallback id = _nextId++;
  _subscriptions.push_back(Subscription{id, event, std::move(function), data, owner, true});
  return id;
}

HRESULT KORCallbackManager::RemoveCallback(KORCallback callback) {
  auto it = std::find_if(_subscriptions.begin(), _subscriptions.end(),
                         [callback](const Subscription& s) { return s.id == callback && s.alive; });
  if (it == _subscriptions.end()) return E_FAIL;
  KOREventSubscriber* const owner = std::exchange(it->owner, nullptr);
  if (_dispatchDepth > 0) {
    it->alive = false;  // erased when the outermost dispatch ends
    it->function = nullptr;
  } else {
    _subscriptions.erase(it);
  }
  // The subscription may have been ended here directly rather than through
  // its owner: the owner must not keep it, or it would later reach a manager
  // that is gone.
  if (owner != nullptr) owner->SubscriptionEnded(this, callback);
  return S_OK;
}

int KORCallbackManager::CountCallbacks(const char* event) const {
  return static_cast<int>(std::count_if(_subscriptions.begin(), _subscriptions.end(), [event](const Subscription& s) {
    return s.alive && (event == nullptr || s.event == event);
  }));
}
