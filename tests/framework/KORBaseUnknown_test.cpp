/*
 * Checks the base that objects get their identity and lifetime from: meta classes kept by name,
 * the walk along the base chain, reference counts and interface queries. Small classes defined
 * here stand in for real ones, and the destructors of KORTestAnimal and KORTestBoth add to a
 * shared counter that the fixture clears before each test. A successful query hands out a
 * reference, so each test either adopts the pointer into a KORPtr or releases it by hand.
 */
#include "KORBaseUnknown.h"

#include <gtest/gtest.h>

#include "KORInterface.h"
#include "KORPtr.h"

// Each OP entry gives the return type, the name, the parenthesised parameter list and the same
// parameters as bare arguments; a method without parameters still needs both empty pairs.
#define KORITestLeft_OPERATIONS(OP) OP(int, Left, (), ())
#define KORITestRight_OPERATIONS(OP) OP(int, Right, (int x), (x))
KOR_DECLARE_INTERFACE(KORITestLeft, 0x1a2b3c4d5e6f7081ull, 0x0102030405060708ull, KORITestLeft_OPERATIONS)
KOR_DECLARE_INTERFACE(KORITestRight, 0x1a2b3c4d5e6f7082ull, 0x0102030405060709ull, KORITestRight_OPERATIONS)

namespace {
int gBaseTestDestroyed = 0;
}

// A class of its own, and one derived from it.
class KORTestAnimal : public KORBaseUnknown {
  KOR_DECLARE_CLASS(KORTestAnimal)
 protected:
  // Not public, so objects end through Release and not through delete. It also runs when a
  // KORTestDog dies, whose own destructor adds nothing, so one dog counts once.
  ~KORTestAnimal() override { ++gBaseTestDestroyed; }
};

class KORTestDog final : public KORTestAnimal {
  KOR_DECLARE_CLASS(KORTestDog)
 private:
  ~KORTestDog() override = default;
};

// Derives from two interfaces directly and answers them without adapters.
class KORTestBoth final : public KORITestLeft, public KORITestRight {
  KOR_DECLARE_CLASS(KORTestBoth)
 public:
  using KORBaseUnknown::QueryInterface;
  // The using-declaration above keeps the overload that takes an interface name visible; this
  // override alone would hide it.
  HRESULT QueryInterface(const KORIID& iid, void** out) override {
    // An identifier that is neither of the two listed interfaces still gets the base's answers, so
    // asking for KORBaseUnknown works as well.
    return KORQueryDirect<KORITestLeft, KORITestRight>(this, iid, out);
  }
  int Left() override { return 7; }
  int Right(int x) override { return x * 2; }

 private:
  ~KORTestBoth() override { ++gBaseTestDestroyed; }
};

KOR_IMPLEMENT_CLASS(KORTestAnimal, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
KOR_IMPLEMENT_CLASS(KORTestDog, KORTypeOfClassImplementation, KORTestAnimal, "KORNull")
KOR_IMPLEMENT_CLASS(KORTestBoth, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")

namespace {

class KORBaseUnknownTest : public ::testing::Test {
 protected:
  // The counter is global and outlives a test, so without this the exact counts below would depend
  // on which tests ran before.
  void SetUp() override { gBaseTestDestroyed = 0; }
};

TEST_F(KORBaseUnknownTest, MetaClassIsMadeOncePerName) {
  // No C++ class stands behind this name: a meta class is only a record of a name, a kind, a base,
  // an extended class, a framework and a size.
  KORMetaClass* first = KORMetaClass::fct_RetrieveMetaObject(
      "KORTestOnce", KORTypeOfClassImplementation, KORBaseUnknown::MetaObject(), "KORNull", "PELMWebViewer", 8);
  ASSERT_NE(first, nullptr);
  // A second call, even with other arguments, gives the same, unchanged, meta class.
  KORMetaClass* again = KORMetaClass::fct_RetrieveMetaObject("KORTestOnce", KORTypeOfClassDataExtension, nullptr,
                                                             "KORTestAnimal", "Other", 99);
  EXPECT_EQ(again, first);
  EXPECT_EQ(KORMetaClass::FindMetaObject("KORTestOnce"), first);
  EXPECT_STREQ(first->GetClassName(), "KORTestOnce");
  EXPECT_EQ(first->GetTypeOfClass(), KORTypeOfClassImplementation);
  EXPECT_EQ(first->GetBaseMetaClass(), KORBaseUnknown::MetaObject());
  EXPECT_STREQ(first->GetExtendedClassName(), "KORNull");
  EXPECT_STREQ(first->GetFrameworkName(), "PELMWebViewer");
  EXPECT_EQ(first->GetObjectSize(), 8u);
  // The identifier is derived from the name, so two places that know only the text agree on it.
  EXPECT_EQ(first->GetClassId(), KORIID::FromName("KORTestOnce"));

  // Made on first use, then found by name.
  KORMetaClass* dog = KORTestDog::MetaObject();
  EXPECT_EQ(KORMetaClass::FindMetaObject("KORTestDog"), dog);
  EXPECT_EQ(KORTestDog::MetaObject()->GetBaseMetaClass(), KORTestAnimal::MetaObject());
  EXPECT_EQ(KORTestDog::ClassId(), KORIID::FromName("KORTestDog"));
  // Looking up a name does not make a meta class for it; an unknown or null name just gives null.
  EXPECT_EQ(KORMetaClass::FindMetaObject("KORTestNeverMade"), nullptr);
  EXPECT_EQ(KORMetaClass::FindMetaObject(nullptr), nullptr);
  EXPECT_EQ(KORMetaClass::fct_RetrieveMetaObject("", KORTypeOfClassImplementation, nullptr, "KORNull", "x", 0),
            nullptr);
}

TEST_F(KORBaseUnknownTest, IsAKindOfFollowsTheBaseChain) {
  auto dog = KORPtr<KORTestDog>::Adopt(new KORTestDog());
  EXPECT_STREQ(dog->IsA(), "KORTestDog");
  // The kind is 1 for the object's own class and for each class on its base chain, and 0 for an
  // unrelated, empty or null name.
  const struct {
    const char* name;
    int kind;
  } rows[] = {{"KORTestDog", 1}, {"KORTestAnimal", 1}, {"KORBaseUnknown", 1}, {"KORTestBoth", 0},
              {"", 0},           {nullptr, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name ? row.name : "(null)");
    // Compared as truth values, because the call returns an int and only zero or non-zero matters.
    EXPECT_EQ(dog->IsAKindOf(row.name) != 0, row.kind != 0);
    // The lookup gives null for a name without a meta class, so the second overload is also
    // checked to answer no for null.
    KORMetaClass* meta = row.name ? KORMetaClass::FindMetaObject(row.name) : nullptr;
    EXPECT_EQ(dog->IsAKindOf(meta) != 0, row.kind != 0);
  }
  auto animal = KORPtr<KORTestAnimal>::Adopt(new KORTestAnimal());
  // The relation goes one way: a base object is not a kind of its derived class.
  EXPECT_EQ(animal->IsAKindOf("KORTestDog"), 0);
  EXPECT_NE(animal->IsAKindOf(KORTestAnimal::MetaObject()), 0);
}

TEST_F(KORBaseUnknownTest, LastReleaseDestroysExactlyOnce) {
  // Held by a raw pointer so that the count can be followed by hand: new gives 1, AddRef 2, the
  // query 3, and three releases lead back to 0.
  KORTestDog* dog = new KORTestDog();
  EXPECT_EQ(dog->RefCount(), 1u);
  EXPECT_EQ(dog->AddRef(), 2u);
  void* out = nullptr;
  ASSERT_EQ(dog->QueryInterface(KORBaseUnknown::ClassId(), &out), S_OK);
  EXPECT_EQ(out, static_cast<KORBaseUnknown*>(dog));
  EXPECT_EQ(dog->RefCount(), 3u);
  EXPECT_EQ(dog->Release(), 2u);
  EXPECT_EQ(dog->Release(), 1u);
  EXPECT_EQ(gBaseTestDestroyed, 0);
  // This release deletes the object, so dog must not be used after it.
  EXPECT_EQ(dog->Release(), 0u);
  EXPECT_EQ(gBaseTestDestroyed, 1);
}

TEST_F(KORBaseUnknownTest, UnknownInterfaceGivesNullAndNoReference) {
  auto dog = KORPtr<KORTestDog>::Adopt(new KORTestDog());
  // Starts from a non-null value, so a null afterwards can only have been written by the failing
  // query.
  void* out = reinterpret_cast<void*>(&out);
  EXPECT_LT(dog->QueryInterface(KORITestLeft::ClassId(), &out), 0);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(&out);
  EXPECT_LT(dog->QueryInterface("KORITestNoSuchInterface", &out), 0);
  EXPECT_EQ(out, nullptr);
  // The cast selects the overload that takes a name.
  EXPECT_LT(dog->QueryInterface(static_cast<const char*>(nullptr), &out), 0);
  EXPECT_EQ(dog->QueryInterface(KORITestLeft::ClassId(), nullptr), E_INVALIDARG);
  // None of the failed queries left a reference behind.
  EXPECT_EQ(dog->RefCount(), 1u);
}

TEST_F(KORBaseUnknownTest, QueryDirectAnswersBothInterfacesOfOneObject) {
  KORTestBoth* both = new KORTestBoth();
  KORBaseUnknown* unknown = static_cast<KORITestLeft*>(both);
  void* out = nullptr;
  ASSERT_EQ(unknown->QueryInterface(KORITestLeft::ClassId(), &out), S_OK);
  // The pointer comes back as void*, so it must be cast to exactly the interface that was asked
  // for; another type would give a wrong address in an object with several bases.
  auto left = KORPtr<KORITestLeft>::Adopt(static_cast<KORITestLeft*>(out));
  ASSERT_EQ(unknown->QueryInterface(KORITestRight::ClassId(), &out), S_OK);
  auto right = KORPtr<KORITestRight>::Adopt(static_cast<KORITestRight*>(out));
  EXPECT_EQ(left->Left(), 7);
  EXPECT_EQ(right->Right(21), 42);
  // One object, one count: the interfaces are the object itself.
  EXPECT_EQ(left->GetImpl(0), unknown);
  EXPECT_EQ(right->GetImpl(0), unknown);
  EXPECT_NE(left->IsEqual(right.Get()), 0);
  // One reference from new and one each for left and right.
  EXPECT_EQ(both->RefCount(), 3u);
  EXPECT_STREQ(right->IsA(), "KORTestBoth");
  // Falls back to the base answers.
  ASSERT_EQ(left->QueryInterface(KORBaseUnknown::ClassId(), &out), S_OK);
  EXPECT_EQ(out, unknown);
  // Gives back the reference the query added, or the object would outlive the final release below.
  static_cast<KORBaseUnknown*>(out)->Release();
  out = nullptr;
  EXPECT_LT(both->QueryInterface(KORIID::FromName("KORITestNothing"), &out), 0);
  EXPECT_EQ(out, nullptr);

  // These give up two of the three references; the one from new still keeps the object alive.
  left.Reset();
  right.Reset();
  EXPECT_EQ(gBaseTestDestroyed, 0);
  unknown->Release();
  EXPECT_EQ(gBaseTestDestroyed, 1);
}

TEST_F(KORBaseUnknownTest, QueryByInterfaceName) {
  // No one has asked for KORITestRight by identifier in this process before
  // this query (a fresh process runs one test): the name alone must find it.
  auto both = KORPtr<KORTestBoth>::Adopt(new KORTestBoth());
  void* out = nullptr;
  ASSERT_EQ(both->QueryInterface("KORITestRight", &out), S_OK);
  auto right = KORPtr<KORITestRight>::Adopt(static_cast<KORITestRight*>(out));
  EXPECT_EQ(right->Right(2), 4);
  ASSERT_EQ(both->QueryInterface("KORBaseUnknown", &out), S_OK);
  EXPECT_EQ(out, static_cast<KORBaseUnknown*>(static_cast<KORITestLeft*>(both.Get())));
  static_cast<KORBaseUnknown*>(out)->Release();
  // The KORBaseUnknown reference was given back, which leaves those of both and right.
  EXPECT_EQ(both->RefCount(), 2u);
}

}  // namespace
