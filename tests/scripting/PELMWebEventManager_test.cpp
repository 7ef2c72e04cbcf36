/*
 * Checks the web event manager that a document hands out through KORIWebEventManager:
 * registration, dispatch and release of listeners. The fixture makes a new document for each test
 * and takes its manager. Test listeners write their calls and their destruction to the shared
 * gLog, so comparing that log shows who was called, in which order and when an object died.
 * Listeners can also run an action inside OnEvent, which lets the tests change the list while a
 * dispatch is walking it.
 */
#include "PELMWebEventManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "KORDlgDocument.h"
#include "KORITestGreeter.h"
#include "KORIWebEventListener.h"
#include "KORIWebEventManager.h"
#include "KORPtr.h"

namespace {
std::vector<std::string> gLog;  // OnEvent calls and destructions, in order
}  // namespace

// Test components (outside the anonymous namespace: their class functions
// are the framework's to call).

// A listener that answers KORIWebEventListener directly; Greet lets an
// adapter present it as a second interface.
class EventTestListener final : public KORIWebEventListener {
  KOR_DECLARE_CLASS(EventTestListener)
 public:
  // The caller owns the reference of the returned object and must either adopt it into a KORPtr or
  // call Release. The constructor is private, so listeners come from here.
  static EventTestListener* Make(std::string name) {
    auto* listener = new EventTestListener();
    listener->_name = std::move(name);
    return listener;
  }

  using KORBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const KORIID& iid, void** out) override {
    return KORQueryDirect<KORIWebEventListener>(this, iid, out);
  }
  HRESULT OnEvent(std::intptr_t a, std::intptr_t b, std::intptr_t c, std::intptr_t d) override {
    gLog.push_back(_name + "(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
                   std::to_string(d) + ")");
    // Runs after the log entry is written, so the call stands in the log before anything the
    // action causes, such as a destruction.
    if (_action) _action();
    return E_FAIL;  // the manager does not look at it
  }
  // Not part of KORIWebEventListener. It gives TIEKORITestGreeter a method to forward to, and the
  // tests never need its result.
  HRESULT Greet(const char*, KORUnicodeString&) { return E_NOTIMPL; }

  std::function<void()> _action;  // run inside OnEvent

 private:
  EventTestListener() = default;
  // Private, so a listener cannot live on the stack or be deleted by a test; it goes when its
  // references do, and the log entry marks that moment.
  ~EventTestListener() override { gLog.push_back("~" + _name); }
  std::string _name;
};
KOR_IMPLEMENT_CLASS(EventTestListener, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")

// A component without KORIWebEventListener.
class EventTestMute final : public KORBaseUnknown {
  KOR_DECLARE_CLASS(EventTestMute)
 public:
  EventTestMute() = default;

 private:
  ~EventTestMute() override = default;
};
KOR_IMPLEMENT_CLASS(EventTestMute, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")

// An object with no implementation object behind it.
class EventTestHollow final : public KORBaseUnknown {
  KOR_DECLARE_CLASS(EventTestHollow)
 public:
  EventTestHollow() = default;
  // Gives AddListener and RemoveListener an object that is not null but has no implementation to
  // identify it by; both must answer E_FAIL.
  KORBaseUnknown* GetImpl(int = 0) const override { return nullptr; }

 private:
  ~EventTestHollow() override = default;
};
KOR_IMPLEMENT_CLASS(EventTestHollow, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")

namespace {

// A document and its event manager; the document goes with the fixture.
class EventManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is global and outlives each test, so entries left by an earlier test are dropped
    // here.
    gLog.clear();
    _document = new KORDlgDocument();
    _manager = KORQuery<KORIWebEventManager>(_document);
    ASSERT_TRUE(_manager);
  }
  void TearDown() override { DestroyDocument(); }

  void DestroyDocument() {
    // The test's own reference to the manager goes before the document is asked to go, so it
    // cannot delay the release of the listeners.
    _manager = KORPtr<KORIWebEventManager>();
    // The null check lets a test call DestroyDocument itself; TearDown then calls it a second time
    // and finds nothing to do.
    if (_document != nullptr) _document->RequestDelayedDestruction();
    _document = nullptr;
  }

  KORDlgDocument* _document = nullptr;  // the toolkit's reference
  KORPtr<KORIWebEventManager> _manager;
};

TEST_F(EventManagerTest, OneListPerDocument) {
  KORPtr<KORIWebEventManager> again = KORQuery<KORIWebEventManager>(_document);
  EXPECT_EQ(again.Get(), _manager.Get());
  auto a = KORPtr<EventTestListener>::Adopt(EventTestListener::Make("A"));
  // HasListeners answers with an HRESULT: E_FAIL for an empty list, S_OK otherwise. Testing it as
  // a bool would give the wrong answer, since S_OK is zero.
  EXPECT_EQ(_manager->HasListeners(), E_FAIL);
  EXPECT_EQ(again->AddListener(a.Get()), S_OK);
  EXPECT_EQ(_manager->HasListeners(), S_OK);
  EXPECT_EQ(_manager->RemoveListener(a.Get()), S_OK);
  EXPECT_EQ(again->HasListeners(), E_FAIL);

  // Another document has a list of its own.
  auto* other = new KORDlgDocument();
  {
    KORPtr<KORIWebEventManager> otherManager = KORQuery<KORIWebEventManager>(other);
    ASSERT_TRUE(otherManager);
    EXPECT_NE(otherManager.Get(), _manager.Get());
    // The same listener may be in the lists of two documents at once, and adding it to one does
    // not show in the other.
    EXPECT_EQ(otherManager->AddListener(a.Get()), S_OK);
    EXPECT_EQ(_manager->HasListeners(), E_FAIL);
  }
  // The inner scope has ended, so otherManager has given up its reference before this document is
  // asked to go.
  other->RequestDelayedDestruction();
}

TEST_F(EventManagerTest, AddAndRemoveResults) {
  auto a = KORPtr<EventTestListener>::Adopt(EventTestListener::Make("A"));
  // Another interface pointer of the same component, through an adapter.
  auto greeter = KORPtr<KORITestGreeter>::Adopt(new TIEKORITestGreeter<EventTestListener>(a.Get(), KORTiePlain));
  // The pointers must differ, or the adapter rows below would prove nothing: the manager has to
  // recognise the component behind a pointer, not compare addresses.
  ASSERT_NE(static_cast<KORBaseUnknown*>(greeter.Get()), static_cast<KORBaseUnknown*>(a.Get()));
  auto b = KORPtr<EventTestListener>::Adopt(EventTestListener::Make("B"));
  auto hollow = KORPtr<EventTestHollow>::Adopt(new EventTestHollow());
  // Counted after the adapter is made, so any reference the adapter holds is already in the figure
  // compared at the end.
  const ULONG aRefs = a->RefCount();

  // The rows run in order on one list, and each starts from the state the previous one left. For
  // example, "add again" fails because "add" succeeded just before, and "has" is the expected
  // answer of HasListeners after the step.
  const struct {
    const char* step;
    bool add;
    KORBaseUnknown* object;
    HRESULT rc;
    HRESULT has;
  } rows[] = {
      {"remove before any add", false, a.Get(), E_FAIL, E_FAIL},
      {"add null", true, nullptr, E_FAIL, E_FAIL},
      {"add without implementation", true, hollow.Get(), E_FAIL, E_FAIL},
      {"add", true, a.Get(), S_OK, S_OK},
      {"add again", true, a.Get(), E_FAIL, S_OK},
      {"add through the adapter", true, greeter.Get(), E_FAIL, S_OK},
      {"remove never added", false, b.Get(), E_FAIL, S_OK},
      {"remove null", false, nullptr, E_FAIL, S_OK},
      {"remove without implementation", false, hollow.Get(), E_FAIL, S_OK},
      {"remove through the adapter", false, greeter.Get(), S_OK, E_FAIL},
      {"remove again", false, a.Get(), E_FAIL, E_FAIL},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    EXPECT_EQ(row.add ? _manager->AddListener(row.object) : _manager->RemoveListener(row.object), row.rc);
    EXPECT_EQ(_manager->HasListeners(), row.has);
  }
  EXPECT_EQ(a->RefCount(), aRefs);  // the list's reference went with the removal
}

TEST_F(EventManagerTest, DispatchCallsEachListenerOnceInOrder) {
  auto a = KORPtr<EventTestListener>::Adopt(EventTestListener::Make("A"));
  auto b = KORPtr<EventTestListener>::Adopt(EventTestListener::Make("B"));
  auto mute = KORPtr<EventTestMute>::Adopt(new EventTestMute());
  auto greeter = KORPtr<KORITestGreeter>::Adopt(new TIEKORITestGreeter<EventTestListener>(a.Get(), KORTiePlain));
  EXPECT_EQ(_manager->DispatchEvent(1, 2, 3, 4), S_OK);  // nobody listens
  EXPECT_EQ(_manager->AddListener(mute.Get()), S_OK);    // skipped when dispatching
  EXPECT_EQ(_manager->AddListener(b.Get()), S_OK);
  EXPECT_EQ(_manager->AddListener(greeter.Get()), S_OK);
  // The adapter already registered this component, so the second add is refused and A is heard
  // once below.
  EXPECT_EQ(_manager->AddListener(a.Get()), E_FAIL);
  // A negative value and the largest intptr_t show that the four arguments pass through without
  // being narrowed or changing sign.
  EXPECT_EQ(_manager->DispatchEvent(1, -2, INTPTR_MAX, 0), S_OK);
  const std::string big = std::to_string(INTPTR_MAX);
  EXPECT_EQ(gLog, (std::vector<std::string>{"B(1,-2," + big + ",0)", "A(1,-2," + big + ",0)"}));
}

TEST_F(EventManagerTest, AListenerMayRemoveItselfDuringADispatch) {
  auto a = KORPtr<EventTestListener>::Adopt(EventTestListener::Make("A"));
  // Held by the list alone: its removal must not destroy it while it runs.
  EventTestListener* once = EventTestListener::Make("Once");
  KORIWebEventManager* manager = _manager.Get();
  // Captures plain pointers: an owning pointer to the listener inside its own action would keep it
  // alive for good.
  once->_action = [manager, once] { EXPECT_EQ(manager->RemoveListener(once), S_OK); };
  ASSERT_EQ(_manager->AddListener(a.Get()), S_OK);
  ASSERT_EQ(_manager->AddListener(once), S_OK);
  // From here the list holds the last reference, so the pointer must not be used once the dispatch
  // below has removed the listener.
  once->Release();

  EXPECT_EQ(_manager->DispatchEvent(7, 0, 0, 0), S_OK);
  // "~Once" in the log shows that the listener was gone by the time DispatchEvent returned, not
  // merely taken off the list.
  EXPECT_EQ(gLog, (std::vector<std::string>{"A(7,0,0,0)", "Once(7,0,0,0)", "~Once"}));
  gLog.clear();
  EXPECT_EQ(_manager->DispatchEvent(8, 0, 0, 0), S_OK);
  EXPECT_EQ(gLog, (std::vector<std::string>{"A(8,0,0,0)"}));
}

// Removals during a dispatch shift the list under it: nobody registered
// when its turn comes may miss the event, and nobody removed before its turn
// hears it.
TEST_F(EventManagerTest, RemovalsDuringADispatchMakeNobodyMissIt) {
  // With A to D at indexes 0 to 3, B removing itself moves C from 2 to 1; a loop that simply went
  // on to index 2 would skip C. When C removes A, D moves from 3 to 2 and would be skipped
  // likewise. When B removes C, C must stay silent and D must still be heard.
  const struct {
    const char* name;
    int remover;  // index of the listener that removes
    int removed;  // index of the listener it removes
    std::vector<std::string> heard;
  } rows[] = {
      {"itself", 1, 1, {"A", "B", "C", "D"}},
      {"an earlier one", 2, 0, {"A", "B", "C", "D"}},
      {"the next one", 1, 2, {"A", "B", "D"}},
      {"the first removes itself", 0, 0, {"A", "B", "C", "D"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // These references keep a removed listener alive, so no destruction entry mixes with the calls
    // in the log.
    std::vector<KORPtr<EventTestListener>> listeners;
    for (const char* name : {"A", "B", "C", "D"})
      listeners.push_back(KORPtr<EventTestListener>::Adopt(EventTestListener::Make(name)));
    for (auto& l : listeners) ASSERT_EQ(_manager->AddListener(l.Get()), S_OK);
    KORIWebEventManager* manager = _manager.Get();
    EventTestListener* removed = listeners[static_cast<std::size_t>(row.removed)].Get();
    listeners[static_cast<std::size_t>(row.remover)]->_action = [manager, removed] {
      EXPECT_EQ(manager->RemoveListener(removed), S_OK);
    };
    gLog.clear();
    EXPECT_EQ(_manager->DispatchEvent(5, 0, 0, 0), S_OK);
    std::vector<std::string> expected;
    for (const std::string& n : row.heard) expected.push_back(n + "(5,0,0,0)");
    EXPECT_EQ(gLog, expected);
    for (auto& l : listeners) {
      // Disarms the remover before the next row; the action holds plain pointers to the manager
      // and to a listener that is about to go.
      l->_action = nullptr;
      // The result is not checked, because one of the four is already off the list and its removal
      // fails.
      _manager->RemoveListener(l.Get());
    }
    // Dropping the last references logs four destructions, so the log has to be cleared after this
    // step and not before.
    listeners.clear();
    gLog.clear();
  }
}

TEST_F(EventManagerTest, ListenersAddedDuringADispatchAreCalledInIt) {
  auto a = KORPtr<EventTestListener>::Adopt(EventTestListener::Make("A"));
  auto late = KORPtr<EventTestListener>::Adopt(EventTestListener::Make("Late"));
  KORIWebEventManager* manager = _manager.Get();
  // Late is captured by reference, which holds because it outlives the dispatch. The result of
  // AddListener is not needed: a further dispatch would try to add it again and be refused.
  a->_action = [manager, &late] { manager->AddListener(late.Get()); };
  ASSERT_EQ(_manager->AddListener(a.Get()), S_OK);
  EXPECT_EQ(_manager->DispatchEvent(1, 0, 0, 0), S_OK);
  // Late was appended while A ran, so the dispatch must look at the current end of the list and
  // not at a length taken at the start.
  EXPECT_EQ(gLog, (std::vector<std::string>{"A(1,0,0,0)", "Late(1,0,0,0)"}));
}

TEST_F(EventManagerTest, ListenersAreReleasedInOrderWhenTheDocumentGoes) {
  for (const char* name : {"A", "B", "C"}) {
    EventTestListener* listener = EventTestListener::Make(name);
    ASSERT_EQ(_manager->AddListener(listener), S_OK);
    listener->Release();  // the list holds the last reference
  }
  auto kept = KORPtr<EventTestListener>::Adopt(EventTestListener::Make("Kept"));
  ASSERT_EQ(_manager->AddListener(kept.Get()), S_OK);
  // Taken after AddListener, so it includes the list's reference; exactly that one must be missing
  // once the document has gone.
  const ULONG keptRefs = kept->RefCount();
  EXPECT_TRUE(gLog.empty());
  DestroyDocument();
  // Kept is absent here because the test still holds it; the others die in the order they were
  // added.
  EXPECT_EQ(gLog, (std::vector<std::string>{"~A", "~B", "~C"}));
  EXPECT_EQ(kept->RefCount(), keptRefs - 1);
}

}  // namespace
