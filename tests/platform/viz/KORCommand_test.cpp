/*
 * Exercises command notifications, father links, and the references a manipulator holds on
 * representations. The tests subscribe a recording command to a sender, send notifications by
 * kind, and read back the recorded tags to see who was called and in what order. Objects come from
 * new and are taken over by Adopt, so a count of 1 means that the test alone holds the object.
 * Scopes are used on purpose: closing one ends an object while its partner lives on, which shows
 * that links are cut from either side.
 */
#include "KORCommand.h"

#include <gtest/gtest.h>

#include <vector>

#include "KORManipulator.h"
#include "KORPtr.h"
#include "KORVueNotification.h"

namespace {

// The destructor is protected, so a Recorder cannot live on the stack; it is made with new and
// ends when its last reference goes.
class Recorder : public KORCommand {
 public:
  using KORCommand::KORCommand;
  // The tag is recorded before the removal, so a call that ends its own subscription still shows
  // in the list. The data pointer is only converted back to a number, never dereferenced.
  void OnNotification(KORCommand* sender, KORNotification* notification, void* data) {
    calls.push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(data)));
    if (removeOnCall != 0) RemoveAnalyseNotificationCB(removeOnCall);
  }
  std::vector<int> calls;
  // 0 means "remove nothing". It can serve that way because 0 is what a refused subscription
  // returns.
  KORCallback removeOnCall = 0;

 protected:
  ~Recorder() override = default;
};

// Packs a small number into the callback's data pointer; OnNotification reverses the cast, so
// Tag(2) is logged as 2.
void* Tag(int n) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(n)); }

// The local pointer holds the notification for the whole send and gives its reference up on
// return.
void SendKind(KORCommand* sender, const char* kind) {
  KORPtr<KORVueNotification> n = KORPtr<KORVueNotification>::Adopt(new KORVueNotification(kind, nullptr));
  sender->SendNotification(n.Get());
}

TEST(KORCommand, NotificationKindIsItsClass) {
  KORPtr<KORVueNotification> n =
      KORPtr<KORVueNotification>::Adopt(new KORVueNotification(KORManipulator::GetKORActivate(), nullptr));
  // The kind given to the constructor is what IsA reports, not the C++ class name; the parent
  // classes are still found by IsAKindOf.
  EXPECT_STREQ(n->IsA(), "KORActivate");
  EXPECT_TRUE(n->IsAKindOf("KORVueNotification"));
  EXPECT_TRUE(n->IsAKindOf("KORNotification"));
  EXPECT_FALSE(n->IsAKindOf("KORMove"));
  EXPECT_EQ(n->GetDataNotification(), nullptr);
}

TEST(KORCommand, SubscribersGetTheirKindInOrderUntilRemoved) {
  KORPtr<KORCommand> sender = KORPtr<KORCommand>::Adopt(new KORCommand(nullptr, "sender"));
  KORPtr<Recorder> recorder = KORPtr<Recorder>::Adopt(new Recorder());
  const KORCallback first =
      recorder->AddAnalyseNotificationCB(sender.Get(), "KORMove", &Recorder::OnNotification, Tag(1));
  const KORCallback second =
      recorder->AddAnalyseNotificationCB(sender.Get(), "KORMove", &Recorder::OnNotification, Tag(2));
  KORPtr<KORVueNotification> activate =
      KORPtr<KORVueNotification>::Adopt(new KORVueNotification("KORActivate", nullptr));
  // Subscribes with a notification object instead of a kind name. It does not count as a KORMove
  // subscriber, so the count below is 2 although three subscriptions exist.
  recorder->AddAnalyseNotificationCB(sender.Get(), activate.Get(), &Recorder::OnNotification, Tag(3));
  EXPECT_NE(first, second);
  EXPECT_EQ(recorder->AddAnalyseNotificationCB(nullptr, "KORMove", &Recorder::OnNotification, nullptr), 0u);
  EXPECT_EQ(sender->CountAnalyseSubscribers("KORMove"), 2);

  SendKind(sender.Get(), "KORMove");
  sender->SendNotification(activate.Get());
  // The two KORMove handlers run in the order they were added, then the activate handler: 1, 2, 3.
  EXPECT_EQ(recorder->calls, (std::vector<int>{1, 2, 3}));

  EXPECT_EQ(recorder->RemoveAnalyseNotificationCB(first), S_OK);
  EXPECT_EQ(recorder->RemoveAnalyseNotificationCB(first), E_FAIL);
  EXPECT_EQ(recorder->RemoveAnalyseNotificationCB(0), E_FAIL);
  recorder->calls.clear();
  SendKind(sender.Get(), "KORMove");
  EXPECT_EQ(recorder->calls, (std::vector<int>{2}));

  // A handler that ends its own subscription is not called again.
  recorder->removeOnCall = second;
  SendKind(sender.Get(), "KORMove");
  SendKind(sender.Get(), "KORMove");
  // The list already held one 2. The first send adds another and removes the subscription during
  // the call; the second send adds nothing.
  EXPECT_EQ(recorder->calls, (std::vector<int>{2, 2}));
}

TEST(KORCommand, SubscriptionsEndWithEitherSide) {
  KORPtr<Recorder> recorder = KORPtr<Recorder>::Adopt(new Recorder());
  KORCallback onGoneSender = 0;
  {
    KORPtr<KORCommand> sender = KORPtr<KORCommand>::Adopt(new KORCommand());
    onGoneSender = recorder->AddAnalyseNotificationCB(sender.Get(), "KORMove", &Recorder::OnNotification, nullptr);
  }
  // The sender died with the block and took the subscription with it, so the identifier kept
  // outside no longer names anything.
  EXPECT_EQ(recorder->RemoveAnalyseNotificationCB(onGoneSender), E_FAIL);

  KORPtr<KORCommand> sender = KORPtr<KORCommand>::Adopt(new KORCommand());
  {
    KORPtr<Recorder> shortLived = KORPtr<Recorder>::Adopt(new Recorder());
    shortLived->AddAnalyseNotificationCB(sender.Get(), "KORMove", &Recorder::OnNotification, nullptr);
    EXPECT_EQ(sender->CountAnalyseSubscribers(), 1);
  }
  EXPECT_EQ(sender->CountAnalyseSubscribers(), 0);
  SendKind(sender.Get(), "KORMove");  // nobody left to call
}

TEST(KORCommand, FatherLinksFollowTheTree) {
  // Declared outside the block so that it outlives its father.
  KORPtr<KORCommand> child = KORPtr<KORCommand>::Adopt(new KORCommand(nullptr, "child"));
  {
    KORPtr<KORCommand> father = KORPtr<KORCommand>::Adopt(new KORCommand(nullptr, "father"));
    // Locals die in reverse order, so this child goes before its father, while the outer child
    // goes after it. Both orders of leaving the tree are covered.
    KORPtr<KORCommand> other = KORPtr<KORCommand>::Adopt(new KORCommand(father.Get(), "other"));
    child->SetFather(father.Get());
    EXPECT_EQ(child->GetFather(), father.Get());
    EXPECT_EQ(other->GetFather(), father.Get());
    EXPECT_TRUE(child->GetName() == "child");
    EXPECT_STREQ(child->IsA(), KORCommand::ClassName());
  }
  // The father went first: the child is out of the tree.
  EXPECT_EQ(child->GetFather(), nullptr);
}

TEST(KORManipulator, CoversRepresentationsWithReferencesAndDestroyLetsGo) {
  KORPtr<KORRep> rep = KORPtr<KORRep>::Adopt(new KORRep());
  KORPtr<KORCommand> father = KORPtr<KORCommand>::Adopt(new KORCommand());
  // Kept as a raw pointer because Destroy, not a KORPtr, gives up the reference that came from
  // new.
  auto* manipulator = new KORManipulator(father.Get(), "m", 2, 0);
  EXPECT_EQ(manipulator->GetFirstStyle(), 2);
  EXPECT_EQ(manipulator->GetBehaviour(), 0);
  manipulator->AddRepToManipulate(rep.Get());
  manipulator->AddRepToManipulate(rep.Get());
  manipulator->AddRepToManipulate(nullptr);
  EXPECT_EQ(manipulator->GetRepsToManipulate().size(), 2u);
  EXPECT_EQ(rep->GetManipulators().size(), 2u);
  // Adding the same representation twice makes two entries with a reference apiece, and null is
  // ignored: 1 + 2 = 3.
  EXPECT_EQ(rep->RefCount(), 3u);
  // Takes out one of the two entries, so the count goes from 3 to 2.
  EXPECT_EQ(manipulator->RemoveRepToManipulate(rep.Get()), S_OK);
  EXPECT_EQ(rep->RefCount(), 2u);
  EXPECT_EQ(manipulator->RemoveRepToManipulate(nullptr), E_FAIL);

  // Someone else still holds the manipulator after Destroy: it no longer
  // covers anything nor sits in the tree.
  KORPtr<KORManipulator> held = KORPtr<KORManipulator>::Share(manipulator);
  manipulator->Destroy();
  // Share added a second reference and Destroy gave up the first: 2 - 1 = 1. Without the share,
  // the checks below would read a dead object.
  EXPECT_EQ(held->RefCount(), 1u);
  EXPECT_EQ(held->GetFather(), nullptr);
  EXPECT_TRUE(rep->GetManipulators().empty());
  EXPECT_EQ(rep->RefCount(), 1u);
}

}  // namespace
