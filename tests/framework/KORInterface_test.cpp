#include "KORInterface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KORPtr.h"

// Two interfaces for the adapters of this file.
#define KORITestCounter_OPERATIONS(OP) \
  OP(int, Increment, (int by), (by))   \
  OP(int, Value, (), ())
#define KORITestWho_OPERATIONS(OP) OP(const char*, Who, (), ())
KOR_DECLARE_INTERFACE(KORITestCounter, 0x2b3c4d5e6f708192ull, 0x1122334455667788ull, KORITestCounter_OPERATIONS)
KOR_DECLARE_INTERFACE(KORITestWho, 0x2b3c4d5e6f708193ull, 0x1122334455667789ull, KORITestWho_OPERATIONS)

namespace {
int gImplDestroyed = 0;
int gExtensionDestroyed = 0;
}  // namespace

// Implements KORITestCounter through a plain adapter.
class KORTestPlainCounter final : public KORBaseUnknown {
  KOR_DECLARE_CLASS(KORTestPlainCounter)
 public:
  int Increment(int by) { return _value += by; }
  int Value() { return _value; }

 private:
  ~KORTestPlainCounter() override { ++gImplDestroyed; }
  int _value = 0;
};

// Implements KORITestCounter through a linked adapter.
class KORTestLinkedCounter final : public KORBaseUnknown {
  KOR_DECLARE_CLASS(KORTestLinkedCounter)
 public:
  int Increment(int by) { return _value += by; }
  int Value() { return _value; }

 private:
  ~KORTestLinkedCounter() override { ++gImplDestroyed; }
  int _value = 0;
};

// A class with no interface of its own, extended below, and a class derived
// from it, which the extensions reach through its base.
class KORTestHost : public KORBaseUnknown {
  KOR_DECLARE_CLASS(KORTestHost)
 protected:
  ~KORTestHost() override { ++gImplDestroyed; }
};

class KORTestDerivedHost final : public KORTestHost {
  KOR_DECLARE_CLASS(KORTestDerivedHost)
 private:
  ~KORTestDerivedHost() override = default;
};

// A data extension of KORTestHost: a counter per host object.
class KORTestHostCounter final : public KORExtension {
  KOR_DECLARE_CLASS(KORTestHostCounter)
 public:
  int Increment(int by) { return _value += by; }
  int Value() { return _value; }

 private:
  ~KORTestHostCounter() override { ++gExtensionDestroyed; }
  int _value = 0;
};

// A code extension of KORTestHost: names the object it extends.
class KORTestHostWho final : public KORExtension {
  KOR_DECLARE_CLASS(KORTestHostWho)
 public:
  const char* Who() { return GetImpl(0)->IsA(); }

 private:
  ~KORTestHostWho() override { ++gExtensionDestroyed; }
};

KOR_DECLARE_TIE_ENTRY(KORITestCounter, KORTestPlainCounter)
KOR_DECLARE_TIE_ENTRY(KORITestCounter, KORTestLinkedCounter)
KOR_DECLARE_TIE_ENTRY(KORITestCounter, KORTestHostCounter)
KOR_DECLARE_TIE_ENTRY(KORITestWho, KORTestHostWho)

KOR_IMPLEMENT_CLASS(KORTestPlainCounter, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
KOR_IMPLEMENT_CLASS(KORTestLinkedCounter, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
KOR_IMPLEMENT_CLASS(KORTestHost, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
KOR_IMPLEMENT_CLASS(KORTestDerivedHost, KORTypeOfClassImplementation, KORTestHost, "KORNull")
KOR_IMPLEMENT_CLASS(KORTestHostCounter, KORTypeOfClassDataExtension, KORBaseUnknown, "KORTestHost")
KOR_IMPLEMENT_CLASS(KORTestHostWho, KORTypeOfClassCodeExtension, KORBaseUnknown, "KORTestHost")
KOR_DEFINE_TIE_ENTRY(KORITestCounter, KORTestPlainCounter, KORTiePlain)
KOR_DEFINE_TIE_ENTRY(KORITestCounter, KORTestLinkedCounter, KORTieLinked)
KOR_DEFINE_TIE_ENTRY(KORITestCounter, KORTestHostCounter, KORTiePlain)
KOR_DEFINE_TIE_ENTRY(KORITestWho, KORTestHostWho, KORTieLinked)

namespace {

// Registered at load time, as a component library does.
struct Registrar {
  Registrar() {
    KORFillDictionary(KORTestPlainCounter::MetaObject(), KORITestCounter::MetaObject(),
                      &CreateTIEKORITestCounterKORTestPlainCounter, nullptr, 1);
    KORFillDictionary(KORTestLinkedCounter::MetaObject(), KORITestCounter::MetaObject(),
                      &CreateTIEKORITestCounterKORTestLinkedCounter, nullptr, 1);
    KORFillDictionary(KORTestHostCounter::MetaObject(), KORITestCounter::MetaObject(),
                      &CreateTIEKORITestCounterKORTestHostCounter, nullptr, 1);
    KORFillDictionary(KORTestHostWho::MetaObject(), KORITestWho::MetaObject(), &CreateTIEKORITestWhoKORTestHostWho,
                      nullptr, 1);
  }
} const registrar;

template <class I>
KORPtr<I> Query(KORBaseUnknown* object) {
  void* out = nullptr;
  const HRESULT rc = object->QueryInterface(I::ClassId(), &out);
  EXPECT_EQ(SUCCEEDED(rc), out != nullptr);
  return KORPtr<I>::Adopt(static_cast<I*>(out));
}

class KORInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { gImplDestroyed = gExtensionDestroyed = 0; }
};

TEST_F(KORInterfaceTest, SupportedClassesComeInRegistrationOrder) {
  std::vector<std::string> names;
  for (const KORSupportedClass* c = KORMetaClass::ListOfSupportedClass("KORITestCounter"); c; c = c->GetNext())
    names.emplace_back(c->GetClassName());
  EXPECT_EQ(names, (std::vector<std::string>{"KORTestPlainCounter", "KORTestLinkedCounter", "KORTestHostCounter"}));
  EXPECT_EQ(KORMetaClass::ListOfSupportedClass("KORITestNobody"), nullptr);
  EXPECT_EQ(KORMetaClass::ListOfSupportedClass(nullptr), nullptr);
  // The same pair again changes nothing.
  EXPECT_EQ(KORFillDictionary(KORTestPlainCounter::MetaObject(), KORITestCounter::MetaObject(),
                              &CreateTIEKORITestCounterKORTestPlainCounter, nullptr, 1),
            S_FALSE);
  EXPECT_EQ(KORFillDictionary(nullptr, KORITestCounter::MetaObject(), &CreateTIEKORITestCounterKORTestPlainCounter),
            E_FAIL);
  int count = 0;
  for (const KORSupportedClass* c = KORMetaClass::ListOfSupportedClass("KORITestCounter"); c; c = c->GetNext()) ++count;
  EXPECT_EQ(count, 3);
}

TEST_F(KORInterfaceTest, PlainAdapterIsNewPerQueryAndHoldsOneReference) {
  KORTestPlainCounter* object = new KORTestPlainCounter();
  {
    auto a = Query<KORITestCounter>(object);
    auto b = Query<KORITestCounter>(object);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(a->GetImpl(0), static_cast<KORBaseUnknown*>(object));
    EXPECT_EQ(object->RefCount(), 3u);
    EXPECT_EQ(a->Increment(2), 2);
    EXPECT_EQ(b->Increment(3), 5);
    EXPECT_STREQ(a->IsA(), "KORTestPlainCounter");
    EXPECT_NE(a->IsAKindOf("KORTestPlainCounter"), 0);
    // A query through the adapter goes to the object.
    auto again = Query<KORITestCounter>(a.Get());
    EXPECT_EQ(again->Value(), 5);
    auto unknown = Query<KORBaseUnknown>(a.Get());
    EXPECT_EQ(unknown.Get(), static_cast<KORBaseUnknown*>(object));
  }
  EXPECT_EQ(object->RefCount(), 1u);
  // The object's own reference is the last: it outlives its adapters only
  // while it is held.
  auto held = Query<KORITestCounter>(object);
  object->Release();
  EXPECT_EQ(gImplDestroyed, 0);
  EXPECT_EQ(held->Value(), 5);
  held.Reset();
  EXPECT_EQ(gImplDestroyed, 1);
}

TEST_F(KORInterfaceTest, LinkedAdapterIsSharedWhileAlive) {
  auto object = KORPtr<KORTestLinkedCounter>::Adopt(new KORTestLinkedCounter());
  auto a = Query<KORITestCounter>(object.Get());
  auto b = Query<KORITestCounter>(object.Get());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(a->RefCount(), 2u);
  EXPECT_EQ(object->RefCount(), 2u);  // one for us, one for the adapter
  a->Increment(4);
  a.Reset();
  b.Reset();
  EXPECT_EQ(object->RefCount(), 1u);
  // All released: the next query makes a new adapter, on the same object.
  auto c = Query<KORITestCounter>(object.Get());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->RefCount(), 1u);
  EXPECT_EQ(c->Value(), 4);
  c.Reset();
  object.Reset();
  EXPECT_EQ(gImplDestroyed, 1);
}

TEST_F(KORInterfaceTest, DataExtensionLivesAndDiesWithTheExtendedObject) {
  KORTestHost* host = new KORTestHost();
  auto a = Query<KORITestCounter>(host);
  auto b = Query<KORITestCounter>(host);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.Get(), b.Get());  // plain adapters
  // Both reach the one extension of this host.
  a->Increment(10);
  EXPECT_EQ(b->Increment(1), 11);
  EXPECT_EQ(a->GetImpl(0), static_cast<KORBaseUnknown*>(host));
  EXPECT_STREQ(a->IsA(), "KORTestHost");
  // The extension's references are the host's.
  EXPECT_EQ(host->RefCount(), 3u);

  // Another host has its own extension.
  auto other = KORPtr<KORTestHost>::Adopt(new KORTestHost());
  auto c = Query<KORITestCounter>(other.Get());
  EXPECT_EQ(c->Value(), 0);

  b.Reset();
  host->Release();
  // An interface on the extension keeps the host alive.
  EXPECT_EQ(gImplDestroyed, 0);
  EXPECT_EQ(gExtensionDestroyed, 0);
  EXPECT_EQ(a->Value(), 11);
  a.Reset();
  EXPECT_EQ(gImplDestroyed, 1);
  EXPECT_EQ(gExtensionDestroyed, 1);
  c.Reset();
  other.Reset();
  EXPECT_EQ(gImplDestroyed, 2);
  EXPECT_EQ(gExtensionDestroyed, 2);
}

TEST_F(KORInterfaceTest, ExtensionReachesObjectsOfDerivedClasses) {
  auto host = KORPtr<KORTestDerivedHost>::Adopt(new KORTestDerivedHost());
  auto counter = Query<KORITestCounter>(host.Get());
  auto who = Query<KORITestWho>(host.Get());
  ASSERT_TRUE(counter && who);
  EXPECT_STREQ(who->Who(), "KORTestDerivedHost");
  EXPECT_EQ(who->GetImpl(0), static_cast<KORBaseUnknown*>(host.Get()));
  // A linked adapter on a code extension: one per host while alive.
  auto who2 = Query<KORITestWho>(counter.Get());
  EXPECT_EQ(who.Get(), who2.Get());
  // From an adapter of one extension to an interface of another.
  auto counter2 = Query<KORITestCounter>(who.Get());
  counter->Increment(3);
  EXPECT_EQ(counter2->Value(), 3);
  counter.Reset();
  counter2.Reset();
  who.Reset();
  who2.Reset();
  EXPECT_EQ(gExtensionDestroyed, 0);
  host.Reset();
  EXPECT_EQ(gImplDestroyed, 1);
  EXPECT_EQ(gExtensionDestroyed, 2);  // both extensions, with their host
}

TEST_F(KORInterfaceTest, ObjectWithoutTheInterfaceGivesNull) {
  auto object = KORPtr<KORTestPlainCounter>::Adopt(new KORTestPlainCounter());
  void* out = reinterpret_cast<void*>(&out);
  EXPECT_LT(object->QueryInterface(KORITestWho::ClassId(), &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(object->RefCount(), 1u);
  // A creation entry refuses an object of another class.
  EXPECT_EQ(CreateTIEKORITestCounterKORTestLinkedCounter(object.Get()), nullptr);
}

}  // namespace
