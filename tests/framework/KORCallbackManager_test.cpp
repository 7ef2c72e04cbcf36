/*
 * Checks how a callback manager and its subscribers work together: the order of calls, the
 * arguments passed on, and what happens when subscriptions, subscribers or the manager itself go
 * away, even in the middle of a dispatch. A Listener logs its name and then runs a hook, so a test
 * can change things from inside a handler and read from the log who was still called. Subscribing
 * does not keep a subscriber alive, so either side may die first and the other has to forget it.
 * The last test covers the hook through which a subscriber hears that a manager has gone.
 */
#include "KORCallbackManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KOREventSubscriber.h"
#include "KORNotification.h"
#include "KORPtr.h"

namespace {

constexpr const char* kEvent = "KORTestEventsCHANGEDEvt";
constexpr const char* kOtherEvent = "KORTestEventsOTHEREvt";

// A subscriber that writes "<name>" to a shared log on each call and then
// runs its hook, if any.
class Listener final : public KOREventSubscriber {
 public:
  // The log and the counter are borrowed and must outlive the listener, since its destructor still
  // writes to the counter. The tests declare them before their listeners, as locals are destroyed
  // in reverse order.
  Listener(std::string name, std::vector<std::string>* log, int* destroyed = nullptr)
      : _name(std::move(name)), _log(log), _destroyed(destroyed) {}

  // Returns the id that is needed to end this one subscription later.
  KORCallback Subscribe(KORCallbackManager* manager, const char* event = kEvent, void* data = nullptr) {
    return AddCallback(manager, event, &Listener::OnEvent, data);
  }
  // Logging and recording come before the hook, because the hook may end subscriptions or destroy
  // the manager; whatever it does, this call has already been noted.
  void OnEvent(const char* event, void* publisher, KORNotification* notification, void* data, KORCallback callback) {
    _log->push_back(_name);
    // Copies the text, so a test can check it after the caller's buffer is gone. This needs a
    // non-null event, and a dispatch of a null event reaches no listener.
    lastEvent = event;
    lastPublisher = publisher;
    lastNotification = notification;
    lastData = data;
    lastCallback = callback;
    if (hook) hook(callback);
  }

  // Hooks capture the test's locals by reference. Capturing a listener's own pointer by value
  // would make the listener hold a reference to itself and never die.
  std::function<void(KORCallback)> hook;
  std::string lastEvent;
  void* lastPublisher = nullptr;
  KORNotification* lastNotification = nullptr;
  void* lastData = nullptr;
  KORCallback lastCallback = 0;

 private:
  ~Listener() override {
    if (_destroyed) ++*_destroyed;
  }
  std::string _name;
  std::vector<std::string>* _log;
  int* _destroyed;
};

using ListenerPtr = KORPtr<Listener>;

// A new object already has one reference; Adopt takes that one over instead of adding a second.
ListenerPtr MakeListener(const char* name, std::vector<std::string>* log, int* destroyed = nullptr) {
  return ListenerPtr::Adopt(new Listener(name, log, destroyed));
}

using Log = std::vector<std::string>;

TEST(KORCallbackManager, CallsSubscribersInOrderWithTheFiveArguments) {
  KORCallbackManager manager;
  Log log;
  auto a = MakeListener("a", &log);
  auto b = MakeListener("b", &log);
  auto other = MakeListener("other", &log);
  int dataA = 0;
  int dataB = 0;
  // b subscribes first although a was made first, so the log shows that calls follow the order of
  // subscription.
  const KORCallback idB = b->Subscribe(&manager, kEvent, &dataB);
  const KORCallback idA = a->Subscribe(&manager, kEvent, &dataA);
  other->Subscribe(&manager, kOtherEvent);
  // Zero is what AddCallback returns for a refused subscription, so a valid id must differ from
  // it.
  EXPECT_NE(idA, 0u);
  EXPECT_NE(idA, idB);
  EXPECT_EQ(manager.CountCallbacks(kEvent), 2);
  EXPECT_EQ(manager.CountCallbacks(), 3);

  auto notification = KORPtr<KORNotification>::Adopt(new KORNotification());
  int publisher = 0;
  // The event name need not be the subscription's pointer, only its text.
  const std::string eventCopy = kEvent;
  manager.DispatchCallbacks(eventCopy.c_str(), notification.Get(), &publisher);
  EXPECT_EQ(log, (Log{"b", "a"}));
  EXPECT_EQ(a->lastEvent, kEvent);
  EXPECT_EQ(a->lastPublisher, &publisher);
  EXPECT_EQ(a->lastNotification, notification.Get());
  EXPECT_EQ(a->lastData, &dataA);
  EXPECT_EQ(a->lastCallback, idA);
  EXPECT_EQ(b->lastData, &dataB);
  EXPECT_EQ(b->lastCallback, idB);

  log.clear();
  manager.DispatchCallbacks(kOtherEvent, nullptr, nullptr);
  // An event nobody subscribed to and a null event both pass without a call, so the log holds just
  // the one entry from the line above.
  manager.DispatchCallbacks("KORTestEventsNOBODYEvt", nullptr, nullptr);
  manager.DispatchCallbacks(nullptr, nullptr, nullptr);
  EXPECT_EQ(log, (Log{"other"}));
  EXPECT_EQ(other->lastNotification, nullptr);
}

TEST(KORCallbackManager, RemovalsDuringADispatchTakeEffectAtOnce) {
  KORCallbackManager manager;
  Log log;
  auto a = MakeListener("a", &log);
  auto b = MakeListener("b", &log);
  auto c = MakeListener("c", &log);
  const KORCallback idA = a->Subscribe(&manager);
  b->Subscribe(&manager);
  const KORCallback idC = c->Subscribe(&manager);
  // a removes itself, b removes c, which comes after it.
  bool first = true;
  // Ends the very subscription whose handler is running.
  a->hook = [&](KORCallback) { EXPECT_EQ(a->RemoveCallback(&manager, idA), S_OK); };
  b->hook = [&](KORCallback) {
    // The exchange returns true once and clears the flag. In the second dispatch the id of c has
    // already ended, and removing it again would give E_FAIL.
    if (std::exchange(first, false)) {
      EXPECT_EQ(c->RemoveCallback(&manager, idC), S_OK);
    }
  };
  manager.DispatchCallbacks(kEvent, nullptr, nullptr);
  // c was subscribed when the dispatch began, but b removed it before its turn came.
  EXPECT_EQ(log, (Log{"a", "b"}));
  EXPECT_EQ(manager.CountCallbacks(kEvent), 1);
  log.clear();
  manager.DispatchCallbacks(kEvent, nullptr, nullptr);
  EXPECT_EQ(log, (Log{"b"}));
  // Ended subscriptions cannot be ended again.
  EXPECT_EQ(a->RemoveCallback(&manager, idA), E_FAIL);
  EXPECT_EQ(manager.RemoveCallback(idC), E_FAIL);
  EXPECT_EQ(a->RemoveCallback(nullptr, idA), E_FAIL);
}

TEST(KORCallbackManager, SubscriptionAddedDuringADispatchRunsFromTheNextOne) {
  KORCallbackManager manager;
  Log log;
  auto a = MakeListener("a", &log);
  auto late = MakeListener("late", &log);
  a->Subscribe(&manager);
  a->hook = [&](KORCallback) {
    // The count is 1 in the first dispatch and 2 in the second, so late subscribes only once.
    if (manager.CountCallbacks(kEvent) == 1) late->Subscribe(&manager);
  };
  manager.DispatchCallbacks(kEvent, nullptr, nullptr);
  // The new subscription already exists here, yet the running dispatch passed it by.
  EXPECT_EQ(log, (Log{"a"}));
  log.clear();
  manager.DispatchCallbacks(kEvent, nullptr, nullptr);
  EXPECT_EQ(log, (Log{"a", "late"}));
}

TEST(KORCallbackManager, NestedDispatch) {
  KORCallbackManager manager;
  Log log;
  auto outer = MakeListener("outer", &log);
  auto inner = MakeListener("inner", &log);
  auto last = MakeListener("last", &log);
  // outer has to come before last, so that the nested dispatch can remove last while it is still
  // waiting for its turn.
  outer->Subscribe(&manager, kEvent);
  const KORCallback idInner = inner->Subscribe(&manager, kOtherEvent);
  const KORCallback idLast = last->Subscribe(&manager, kEvent);
  // Starts a second dispatch on the same manager while the first is still going through its
  // subscribers.
  outer->hook = [&](KORCallback) { manager.DispatchCallbacks(kOtherEvent, nullptr, nullptr); };
  // The inner handler ends its own subscription and one of the outer
  // dispatch, which must then not be called.
  inner->hook = [&](KORCallback) {
    EXPECT_EQ(inner->RemoveCallback(&manager, idInner), S_OK);
    EXPECT_EQ(last->RemoveCallback(&manager, idLast), S_OK);
  };
  manager.DispatchCallbacks(kEvent, nullptr, nullptr);
  EXPECT_EQ(log, (Log{"outer", "inner"}));
  EXPECT_EQ(manager.CountCallbacks(), 1);
  log.clear();
  manager.DispatchCallbacks(kEvent, nullptr, nullptr);
  // outer dispatches the other event again, but nobody listens to it any more, so the inner hook,
  // whose removals would now fail, does not run.
  EXPECT_EQ(log, (Log{"outer"}));
}

TEST(KORCallbackManager, SubscriberDestroyedBeforeTheManager) {
  KORCallbackManager manager;
  Log log;
  int destroyed = 0;
  auto gone = MakeListener("gone", &log, &destroyed);
  auto stays = MakeListener("stays", &log);
  gone->Subscribe(&manager, kEvent);
  // A second subscription under another event: both must go when the subscriber dies.
  gone->Subscribe(&manager, kOtherEvent);
  stays->Subscribe(&manager);
  // Drops the only reference. The manager holds none of its own, so the listener dies here and the
  // count falls from 3 to 1.
  gone.Reset();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(manager.CountCallbacks(), 1);
  manager.DispatchCallbacks(kEvent, nullptr, nullptr);
  manager.DispatchCallbacks(kOtherEvent, nullptr, nullptr);
  EXPECT_EQ(log, (Log{"stays"}));

  // Destroyed by a handler of the running dispatch: its later subscriptions
  // in that dispatch are not called.
  auto victim = MakeListener("victim", &log, &destroyed);
  victim->Subscribe(&manager);
  // Detach gives up the pointer without releasing it, so the handler below owns the last reference
  // and can end the object in mid-dispatch.
  Listener* raw = victim.Detach();
  stays->hook = [&](KORCallback) {
    // Clears raw before the release, so a further call of this hook would not release the object
    // twice.
    if (raw) std::exchange(raw, nullptr)->Release();
  };
  log.clear();
  manager.DispatchCallbacks(kEvent, nullptr, nullptr);
  // One for gone and one for victim, which share the counter.
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(log, (Log{"stays"}));
  EXPECT_EQ(manager.CountCallbacks(), 1);
}

TEST(KORCallbackManager, ManagerDestroyedBeforeTheSubscriber) {
  Log log;
  int destroyed = 0;
  auto a = MakeListener("a", &log, &destroyed);
  auto b = MakeListener("b", &log, &destroyed);
  {
    KORCallbackManager first;
    auto second = std::make_unique<KORCallbackManager>();
    a->Subscribe(&first);
    a->Subscribe(second.get());
    const KORCallback idB = b->Subscribe(second.get());
    // Ended on the manager directly, behind the subscriber's back.
    EXPECT_EQ(second->RemoveCallback(idB), S_OK);
    // a is subscribed to both managers. Only its link to this one may be dropped, and b has none
    // left here.
    second.reset();
    // `a` still has its subscription to `first`.
    first.DispatchCallbacks(kEvent, nullptr, nullptr);
    EXPECT_EQ(log, (Log{"a"}));
  }
  // Neither subscriber may reach a manager now: destroying them must not.
  a.Reset();
  b.Reset();
  // Both destructors ran after both managers were gone, which is the case this test is about.
  EXPECT_EQ(destroyed, 2);
}

TEST(KORCallbackManager, ManagerDestroyedByAHandlerStopsTheDispatch) {
  Log log;
  // Held by a unique_ptr so that a handler can destroy it while its own methods are still on the
  // call stack.
  auto manager = std::make_unique<KORCallbackManager>();
  auto a = MakeListener("a", &log);
  auto b = MakeListener("b", &log);
  auto c = MakeListener("c", &log);
  a->Subscribe(manager.get(), kEvent);
  b->Subscribe(manager.get(), kOtherEvent);
  c->Subscribe(manager.get(), kEvent);
  // The outer dispatch runs a, which dispatches the other event, whose
  // handler b destroys the manager: neither dispatch goes on, c is not called.
  a->hook = [&](KORCallback) { manager->DispatchCallbacks(kOtherEvent, nullptr, nullptr); };
  // Two dispatches of this manager are running at this point. Once the handler returns, neither
  // may touch the manager's members again.
  b->hook = [&](KORCallback) { manager.reset(); };
  manager->DispatchCallbacks(kEvent, nullptr, nullptr);
  EXPECT_EQ(manager, nullptr);
  EXPECT_EQ(log, (Log{"a", "b"}));
}

TEST(KORCallbackManager, PlainFunctionsCanSubscribe) {
  KORCallbackManager manager;
  int calls = 0;
  // A null event or an empty function is refused with id 0, and nothing is subscribed.
  EXPECT_EQ(manager.AddCallback(
                nullptr, [&](const char*, void*, KORNotification*, void*, KORCallback) {}, nullptr),
            0u);
  EXPECT_EQ(manager.AddCallback(kEvent, KORCallbackFunction(), nullptr), 0u);
  // The lambda takes the same five arguments as a subscriber's method and needs no subscriber
  // object; the returned id is then the only way used here to end it.
  const KORCallback id = manager.AddCallback(
      kEvent, [&](const char*, void*, KORNotification*, void*, KORCallback) { ++calls; }, nullptr);
  manager.DispatchCallbacks(kEvent, nullptr, nullptr);
  EXPECT_EQ(manager.RemoveCallback(id), S_OK);
  manager.DispatchCallbacks(kEvent, nullptr, nullptr);
  // The second dispatch came after the removal, so the count stays at 1.
  EXPECT_EQ(calls, 1);
}

}  // namespace

namespace {

// A subscriber that records the managers it hears going.
class GoneListener final : public KOREventSubscriber {
 public:
  // Subscribing needs a handler, but no event is dispatched to this class, so it stays empty.
  void OnEvent(const char*, void*, KORNotification*, void*, KORCallback) {}
  std::vector<std::uintptr_t> gone;  // addresses only: the managers are gone

 protected:
  void OnPublisherGone(KORCallbackManager* manager) override {
    gone.push_back(reinterpret_cast<std::uintptr_t>(manager));
  }
  ~GoneListener() override = default;
};

// Each manager stands for one case: kept outlives the listener, going dies while still subscribed
// to, and ended dies after its subscription was removed.
TEST(KOREventSubscriberHook, HearsItsPublisherGo) {
  KORPtr<GoneListener> listener = KORPtr<GoneListener>::Adopt(new GoneListener());
  auto kept = std::make_unique<KORCallbackManager>();
  auto going = std::make_unique<KORCallbackManager>();
  auto ended = std::make_unique<KORCallbackManager>();
  listener->AddCallback(kept.get(), kEvent, &GoneListener::OnEvent, nullptr);
  listener->AddCallback(going.get(), kEvent, &GoneListener::OnEvent, nullptr);
  const KORCallback id = listener->AddCallback(ended.get(), kEvent, &GoneListener::OnEvent, nullptr);
  EXPECT_EQ(listener->RemoveCallback(ended.get(), id), S_OK);
  // Taken before the reset, since the unique_ptr holds null afterwards.
  const auto goingAddress = reinterpret_cast<std::uintptr_t>(going.get());
  going.reset();
  ended.reset();  // no subscription left there: nothing to hear
  EXPECT_EQ(listener->gone, std::vector<std::uintptr_t>{goingAddress});
  // The end of one manager leaves the subscription at another untouched.
  EXPECT_EQ(kept->CountCallbacks(), 1);
  listener.Reset();  // ends the subscription that is left
  EXPECT_EQ(kept->CountCallbacks(), 0);
}

}  // namespace
