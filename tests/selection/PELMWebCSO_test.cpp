// The current selection set: ordering, equality of paths, its two events,
// and listeners that change the set from inside their callback.
#include "PELMWebCSO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "KORPathElement.h"
#include "KORPtr.h"
#include "PELMWebCSONotification.h"
#include "PELMWebTestProduct.h"

namespace {

using PathPtr = KORPtr<KORPathElement>;

// A new path through the named nodes of the product (a different object at
// each call, equal to the others of the same names).
PathPtr MakePath(const PELMWebTestProduct& product, std::initializer_list<const char*> names) {
  // Adopt takes over the reference the new object is born with, so the returned pointer holds the
  // only one. The tests that expect a RefCount of 1 depend on this.
  PathPtr path = PathPtr::Adopt(new KORPathElement());
  for (const char* name : names) path->AddChildElement(static_cast<KORIWebName*>(product.Node(name)));
  return path;
}

// Records every event of a set: its name and the paths it listed.
struct Recorder {
  // The paths are kept as bare pointers without a reference. They serve to compare identity after
  // the event, not to be dereferenced, and they do not disturb the reference counts the tests
  // check.
  struct Event {
    std::string name;
    std::vector<KORPathElement*> added;
    std::vector<KORPathElement*> removed;
  };
  std::vector<Event> events;

  // One callback serves both events and stores the event name to tell them apart. It captures
  // this, so the recorder must stay at its address for as long as it is subscribed.
  explicit Recorder(PELMWebCSO& cso) : _cso(cso) {
    for (const char* name : {PELMWebCSO::ADD_ELEMENT(), PELMWebCSO::REMOVE_ELEMENT()})
      _ids.push_back(cso.AddCallback(
          name,
          [this](const char* event, void*, KORNotification* n, void*, KORCallback) {
            // A failed ASSERT_NE returns from the callback only, which is possible because the
            // lambda returns void; the event is then not recorded and the test goes on.
            auto* notification = dynamic_cast<PELMWebCSONotification*>(n);
            ASSERT_NE(notification, nullptr);
            Event e{event, {}, {}};
            // These lists count from 1, so the loop runs up to and including Size().
            for (int i = 1; i <= notification->GetAddedElements().Size(); ++i)
              e.added.push_back(notification->GetAddedElements()[i]);
            for (int i = 1; i <= notification->GetRemovedElements().Size(); ++i)
              e.removed.push_back(notification->GetRemovedElements()[i]);
            events.push_back(e);
          },
          nullptr));
  }
  // The set may outlive the recorder: it must not call it afterwards.
  ~Recorder() {
    for (KORCallback id : _ids) _cso.RemoveCallback(id);
  }
  // A copy would remove the same callback ids a second time, while the callbacks would still write
  // to the original.
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

 private:
  // The destructor calls the set, so the set must outlive the recorder. Declaring the recorder
  // after the set gives that order, since locals are destroyed in reverse.
  PELMWebCSO& _cso;
  std::vector<KORCallback> _ids;
};

// The product is declared first because the paths are built from its nodes in their initializers.
// Each path starts with one reference, the fixture's own, so any count above that belongs to a set
// or a notification.
class PELMWebCSOTest : public ::testing::Test {
 protected:
  PELMWebTestProduct product;
  PathPtr wheel = MakePath(product, {"Car", "FrontAxle", "Wheel.1"});
  PathPtr otherWheel = MakePath(product, {"Car", "FrontAxle", "Wheel.2"});
  PathPtr body = MakePath(product, {"Car", "Body"});
};

TEST_F(PELMWebCSOTest, EventNames) {
  EXPECT_STREQ(PELMWebCSO::ADD_ELEMENT(), "PELMWebCSOADD_ELEMENTEvt");
  EXPECT_STREQ(PELMWebCSO::REMOVE_ELEMENT(), "PELMWebCSOREMOVE_ELEMENTEvt");
  // Compares the pointers, not the characters: repeated calls must return the same address.
  EXPECT_EQ(PELMWebCSO::ADD_ELEMENT(), PELMWebCSO::ADD_ELEMENT());
  EXPECT_NE(KORMetaClass::FindMetaObject("PELMWebCSOREMOVE_ELEMENTEvt"), nullptr);
}

TEST_F(PELMWebCSOTest, AddingAndRemovingAnnounceOnlyRealChanges) {
  PELMWebCSO cso;
  Recorder recorder(cso);
  PathPtr equalWheel = MakePath(product, {"Car", "FrontAxle", "Wheel.1"});
  PathPtr unknown = MakePath(product, {"Car", "Bolt,M6"});
  EXPECT_EQ(cso.Empty(), S_OK);  // empty: nothing sent
  EXPECT_TRUE(recorder.events.empty());
  // The casts choose between the list and the path overload. A null list is an error, whereas a
  // null path is accepted and ignored.
  EXPECT_EQ(cso.Add(static_cast<KORListPtrKORPathElement*>(nullptr)), E_FAIL);
  EXPECT_EQ(cso.Remove(static_cast<KORListPtrKORPathElement*>(nullptr)), E_FAIL);
  EXPECT_EQ(cso.Add(static_cast<KORPathElement*>(nullptr)), S_OK);

  // A list with a null entry and the same path twice (as two objects).
  KORListPtrKORPathElement list;
  list.Append(wheel.Get());
  list.Append(nullptr);
  list.Append(equalWheel.Get());
  list.Append(body.Get());
  // The four entries shrink to two: the null is skipped and equalWheel is dropped because wheel,
  // an equal path, came before it. One event covers the whole list and names the first object of
  // each path; a second event or a third path would fail the checks.
  EXPECT_EQ(cso.Add(&list), S_OK);
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].name, PELMWebCSO::ADD_ELEMENT());
  EXPECT_EQ(recorder.events[0].added, (std::vector<KORPathElement*>{wheel.Get(), body.Get()}));
  EXPECT_TRUE(recorder.events[0].removed.empty());

  // The lambdas capture nothing, so they convert to plain function pointers, and their parameter
  // type selects the single path overload of Add and Remove.
  const struct {
    const char* what;
    HRESULT (*change)(PELMWebCSO&, KORPathElement*);
    KORPathElement* path;
  } kNoChange[] = {
      {"add an equal path", [](PELMWebCSO& s, KORPathElement* p) { return s.Add(p); }, equalWheel.Get()},
      {"remove an unknown path", [](PELMWebCSO& s, KORPathElement* p) { return s.Remove(p); }, unknown.Get()},
      {"remove null", [](PELMWebCSO& s, KORPathElement* p) { return s.Remove(p); }, nullptr},
  };
  for (const auto& row : kNoChange) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.change(cso, row.path), S_OK);
    // The count stays at 1, the event of the list added above, so none of these calls may send
    // even an empty notification.
    EXPECT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(cso.Size(), 2);
  }
  EXPECT_NE(cso.IsInSelection(equalWheel.Get()), 0);
  EXPECT_EQ(cso.IsInSelection(unknown.Get()), 0);
  EXPECT_EQ(cso.IsInSelection(nullptr), 0);

  // Removing by an equal object lists the given path, and takes the stored one out.
  EXPECT_EQ(cso.Remove(equalWheel.Get()), S_OK);
  ASSERT_EQ(recorder.events.size(), 2u);
  EXPECT_EQ(recorder.events[1].removed, std::vector<KORPathElement*>{equalWheel.Get()});
  EXPECT_EQ(cso.IsInSelection(wheel.Get()), 0);
  EXPECT_EQ(wheel->RefCount(), 1u);  // the set's reference is gone
}

// The paths are added as otherWheel, wheel, body and must be announced in that order. Here the
// event lists the stored objects, since the caller of Empty passes none.
TEST_F(PELMWebCSOTest, EmptyListsTheStoredPathsInOrderAndKeepsThemAliveDuringTheEvent) {
  PELMWebCSO cso;
  cso.Add(otherWheel.Get());
  cso.Add(wheel.Get());
  cso.Add(body.Get());
  std::vector<KORPathElement*> heard;
  std::vector<ULONG> countsDuringEvent;
  cso.AddCallback(
      PELMWebCSO::REMOVE_ELEMENT(),
      [&](const char*, void* publisher, KORNotification* n, void*, KORCallback) {
        EXPECT_EQ(publisher, &cso);
        const auto& removed = dynamic_cast<PELMWebCSONotification*>(n)->GetRemovedElements();
        for (int i = 1; i <= removed.Size(); ++i) {
          heard.push_back(removed[i]);
          // The count is read inside the callback because afterwards both the set and the
          // notification have let go of the paths.
          countsDuringEvent.push_back(removed[i]->RefCount());
        }
      },
      nullptr);
  // This count includes the set's reference, which is why exactly one less is expected after
  // Empty.
  const ULONG before = wheel->RefCount();
  EXPECT_EQ(cso.Empty(), S_OK);
  EXPECT_EQ(heard, (std::vector<KORPathElement*>{otherWheel.Get(), wheel.Get(), body.Get()}));
  for (ULONG count : countsDuringEvent) EXPECT_GE(count, 3u);  // ours, the set's, the notification's
  EXPECT_EQ(wheel->RefCount(), before - 1);
  EXPECT_EQ(cso.Size(), 0);
}

// The caller owns each returned list, hence the unique_ptr. The first list holds body and wheel
// and keeps them when body is removed and otherWheel added; only the second shows wheel and
// otherWheel.
TEST_F(PELMWebCSOTest, CurrentSelectionIsANewIndependentListInOrder) {
  PELMWebCSO cso;
  cso.Add(body.Get());
  cso.Add(wheel.Get());
  std::unique_ptr<KORListPtrKORPathElement> first(cso.GetCurrentSelection());
  cso.Remove(body.Get());
  cso.Add(otherWheel.Get());
  std::unique_ptr<KORListPtrKORPathElement> second(cso.GetCurrentSelection());
  ASSERT_EQ(first->Size(), 2);
  EXPECT_EQ((*first)[1], body.Get());
  EXPECT_EQ((*first)[2], wheel.Get());
  ASSERT_EQ(second->Size(), 2);
  EXPECT_EQ((*second)[1], wheel.Get());
  EXPECT_EQ((*second)[2], otherWheel.Get());
}

// Removing the 100 even paths leaves the 100 odd ones, and adding back every fourth gives 50 more
// at the end. The expected order is therefore 1, 3, up to 199, then 0, 4, up to 196: 150 paths,
// where a path added again goes last and does not return to its old place.
TEST_F(PELMWebCSOTest, OrderSurvivesManyRemovalsAndReadditions) {
  PELMWebCSO cso;
  std::vector<PathPtr> paths;
  for (int i = 0; i < 200; ++i) {
    // Distinct paths: the wheel followed by i stand-in objects.
    PathPtr p = MakePath(product, {"Car", "FrontAxle", "Wheel.1"});
    // Path i has 3 + i elements, so no two are equal even though the added elements are all the
    // same node.
    for (int k = 0; k < i; ++k) p->AddChildElement(static_cast<KORIWebName*>(product.Node("Body")));
    paths.push_back(p);
    cso.Add(p.Get());
  }
  for (int i = 0; i < 200; i += 2) cso.Remove(paths[std::size_t(i)].Get());  // compacts on the way
  for (int i = 0; i < 200; i += 4) cso.Add(paths[std::size_t(i)].Get());
  std::unique_ptr<KORListPtrKORPathElement> now(cso.GetCurrentSelection());
  std::vector<KORPathElement*> expected;
  for (int i = 1; i < 200; i += 2) expected.push_back(paths[std::size_t(i)].Get());
  for (int i = 0; i < 200; i += 4) expected.push_back(paths[std::size_t(i)].Get());
  ASSERT_EQ(now->Size(), static_cast<int>(expected.size()));
  // The selection list counts from 1 and the vector from 0, hence the shift by one.
  for (int i = 1; i <= now->Size(); ++i) EXPECT_EQ((*now)[i], expected[std::size_t(i - 1)]) << i;
  // Lookup must also find each path after the removals have moved the entries.
  for (KORPathElement* p : expected) EXPECT_NE(cso.IsInSelection(p), 0);
}

// Listeners that change the set from inside their callback: each later
// listener still reads live paths.
TEST_F(PELMWebCSOTest, ListenersChangingTheSetInsideTheirCallback) {
  const struct {
    const char* what;
    bool removeJustAdded;  // else: empty the set from the addition
  } kRows[] = {{"remove the path just added", true}, {"empty the set", false}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    auto cso = std::make_unique<PELMWebCSO>();
    PELMWebCSO* set = cso.get();
    // Added before any listener exists, so it sends nothing to them. It also tells the two rows
    // apart: removing only the new path leaves body, so the size is 1, while emptying the set
    // leaves 0.
    cso->Add(body.Get());
    // The caller drops its reference in the first listener: once the set
    // lets the path go too, only the notification keeps it alive.
    PathPtr added = MakePath(product, {"Car", "FrontAxle", "Wheel.2"});
    int removals = 0;
    cso->AddCallback(
        PELMWebCSO::ADD_ELEMENT(),
        [&, set](const char*, void*, KORNotification* n, void*, KORCallback) {
          // This listener changes the set while the addition is still being delivered. The removal
          // event is sent from inside this callback, before the last listener hears of the
          // addition.
          KORPathElement* path = dynamic_cast<PELMWebCSONotification*>(n)->GetAddedElements()[1];
          if (row.removeJustAdded)
            set->Remove(path);
          else
            set->Empty();
          added.Reset();
        },
        nullptr);
    // One removal event is expected in both rows; emptying the set takes out two paths but
    // announces them together.
    cso->AddCallback(
        PELMWebCSO::REMOVE_ELEMENT(), [&](const char*, void*, KORNotification*, void*, KORCallback) { ++removals; },
        nullptr);
    std::string leafName;
    // Registered after the listener that drops the path, so it reads a path that neither the set
    // nor the caller holds any more. The last element, at index GetSize() as elements count from
    // 1, must still give its name.
    cso->AddCallback(
        PELMWebCSO::ADD_ELEMENT(),
        [&](const char*, void*, KORNotification* n, void*, KORCallback) {
          KORPathElement* path = dynamic_cast<PELMWebCSONotification*>(n)->GetAddedElements()[1];
          KORPtr<KORIWebName> name = KORQuery<KORIWebName>(path->GetElement(path->GetSize()));
          KORUnicodeString text;
          name->GetName(text);
          leafName = text.ToUTF8();
        },
        nullptr);
    KORListPtrKORPathElement list;
    list.Append(added.Get());
    cso->Add(&list);
    EXPECT_EQ(leafName, "Wheel.2");
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(cso->Size(), row.removeJustAdded ? 1 : 0);
    // In the first row body is still in the set, so destruction sends one more removal event and
    // increments removals. The set was declared before that counter, so leaving its destruction to
    // the end of the scope would run the listener after the counter is gone.
    cso.reset();
  }
}

// Destroying a set that is not empty works like Empty for its listeners: one pass over the stored
// paths in order of addition. The listener must therefore stay usable until the destructor has
// run.
TEST_F(PELMWebCSOTest, DestructionAnnouncesTheRemovalOfEverything) {
  auto cso = std::make_unique<PELMWebCSO>();
  cso->Add(wheel.Get());
  cso->Add(body.Get());
  std::vector<KORPathElement*> removed;
  cso->AddCallback(
      PELMWebCSO::REMOVE_ELEMENT(),
      [&](const char*, void*, KORNotification* n, void*, KORCallback) {
        const auto& list = dynamic_cast<PELMWebCSONotification*>(n)->GetRemovedElements();
        for (int i = 1; i <= list.Size(); ++i) removed.push_back(list[i]);
      },
      nullptr);
  // Destroyed by hand while the vector the listener writes to still exists; that vector was
  // declared later and would otherwise go first.
  cso.reset();
  EXPECT_EQ(removed, (std::vector<KORPathElement*>{wheel.Get(), body.Get()}));
  EXPECT_EQ(wheel->RefCount(), 1u);
  EXPECT_EQ(body->RefCount(), 1u);
}

// A selected path that grows is found by what it holds now.
TEST_F(PELMWebCSOTest, APathGrownWhileSelectedIsStillFound) {
  PELMWebCSO cso;
  PathPtr axle = MakePath(product, {"Car", "FrontAxle"});
  cso.Add(axle.Get());
  cso.Add(body.Get());
  axle->AddChildElement(static_cast<KORIWebName*>(product.Node("Wheel.1")));  // now equal to `wheel`
  EXPECT_NE(cso.IsInSelection(axle.Get()), 0);
  EXPECT_NE(cso.IsInSelection(wheel.Get()), 0);
  EXPECT_EQ(cso.IsInSelection(MakePath(product, {"Car", "FrontAxle"}).Get()), 0);
  cso.Add(wheel.Get());  // equal to the grown path: nothing added
  EXPECT_EQ(cso.Size(), 2);

  // A path grown into one equal to another selected path stays beside it;
  // Remove takes out the one given.
  cso.Add(otherWheel.Get());
  otherWheel->AddChildElement(static_cast<KORIWebName*>(product.Node("Body")));
  PathPtr twin = MakePath(product, {"Car", "FrontAxle", "Wheel.2"});
  cso.Add(twin.Get());
  twin->AddChildElement(static_cast<KORIWebName*>(product.Node("Body")));  // now equal to `otherWheel`
  EXPECT_EQ(cso.Size(), 4);

  Recorder recorder(cso);
  EXPECT_EQ(cso.Remove(axle.Get()), S_OK);
  EXPECT_EQ(cso.IsInSelection(axle.Get()), 0);
  EXPECT_EQ(cso.Remove(twin.Get()), S_OK);
  EXPECT_EQ(twin->RefCount(), 1u);  // the one given went
  EXPECT_NE(cso.IsInSelection(otherWheel.Get()), 0);
  EXPECT_EQ(cso.Remove(otherWheel.Get()), S_OK);
  ASSERT_EQ(recorder.events.size(), 3u);
  EXPECT_EQ(cso.Size(), 1);
  std::unique_ptr<KORListPtrKORPathElement> left(cso.GetCurrentSelection());
  ASSERT_EQ(left->Size(), 1);
  EXPECT_EQ((*left)[1], body.Get());
  EXPECT_EQ(axle->RefCount(), 1u);
}

// Thousands of additions, removals and emptyings of paths that are equal
// in pairs (two path objects per selection) agree with a plain model of the
// set, in membership, size and order, and give every reference back.
TEST_F(PELMWebCSOTest, ManyChangesAgreeWithAPlainModel) {
  const char* const nodes[] = {"FrontAxle", "Wheel.1", "Wheel.2", "Body", "Bolt,M6"};
  std::vector<PathPtr> paths;  // paths[2k] and paths[2k + 1] are equal
  for (const char* a : nodes)
    for (const char* b : nodes)
      for (const char* c : nodes)
        for (const char* d : nodes)
          for (int twin = 0; twin < 2; ++twin) paths.push_back(MakePath(product, {"Car", a, b, c, d}));
  PELMWebCSO cso;
  std::vector<std::size_t> model;  // the selected pairs in order
  std::mt19937 random(7);
  for (int step = 0; step < 20000; ++step) {
    const std::size_t i = random() % paths.size();
    const std::size_t pair = i / 2;
    const auto at = std::find(model.begin(), model.end(), pair);
    const unsigned op = random() % 100;
    if (op < 55) {
      cso.Add(paths[i].Get());
      if (at == model.end()) model.push_back(pair);
    } else if (op < 99) {
      cso.Remove(paths[i].Get());
      if (at != model.end()) model.erase(at);
    } else {
      cso.Empty();
      model.clear();
    }
    ASSERT_EQ(cso.Size(), static_cast<int>(model.size())) << "step " << step;
    const std::size_t probe = random() % paths.size();
    ASSERT_EQ(cso.IsInSelection(paths[probe].Get()) != 0,
              std::find(model.begin(), model.end(), probe / 2) != model.end())
        << "step " << step;
  }
  std::unique_ptr<KORListPtrKORPathElement> selected(cso.GetCurrentSelection());
  ASSERT_EQ(selected->Size(), static_cast<int>(model.size()));
  for (std::size_t k = 0; k < model.size(); ++k)
    EXPECT_EQ(*(*selected)[static_cast<int>(k) + 1], *paths[2 * model[k]]) << k;
  cso.Empty();
  for (const PathPtr& path : paths) EXPECT_EQ(path->RefCount(), 1u);
}

}  // namespace
