/*
 * Checks KORPtr by counting: raw pointers kept beside the smart pointers show the reference count
 * after each step, and a counter raised in the test object's destructor shows when it dies.
 * KORITestPing reaches the object through a tie entry that is registered in the dictionary before
 * the tests run. KORITestPong is declared but tied to nothing here, which gives the queries a case
 * that must fail.
 */
#include "KORPtr.h"

#include <gtest/gtest.h>

#include <utility>

#include "KORInterface.h"

#define KORITestPing_OPERATIONS(OP) OP(int, Ping, (), ())
#define KORITestPong_OPERATIONS(OP) OP(int, Pong, (), ())
KOR_DECLARE_INTERFACE(KORITestPing, 0x4d5e6f708192a3b4ull, 0x33445566778899aaull, KORITestPing_OPERATIONS)
KOR_DECLARE_INTERFACE(KORITestPong, 0x4d5e6f708192a3b5ull, 0x33445566778899abull, KORITestPong_OPERATIONS)

namespace {
int gPingDestroyed = 0;
}

class KORTestPinger final : public KORBaseUnknown {
  KOR_DECLARE_CLASS(KORTestPinger)
 public:
  int Ping() { return 1; }

 private:
  // Private, so a test cannot delete the object or put it on the stack; its life ends through
  // Release.
  ~KORTestPinger() override { ++gPingDestroyed; }
};

KOR_DECLARE_TIE_ENTRY(KORITestPing, KORTestPinger)
KOR_IMPLEMENT_CLASS(KORTestPinger, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
KOR_DEFINE_TIE_ENTRY(KORITestPing, KORTestPinger, KORTiePlain)

namespace {

// Runs during static initialization, where no test can report a failure, so the result is kept and
// SetUp asserts it before each test.
const HRESULT registered = KORFillDictionary(KORTestPinger::MetaObject(), KORITestPing::MetaObject(),
                                             &CreateTIEKORITestPingKORTestPinger, nullptr, 1);

class KORPtrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(registered, S_OK);
    gPingDestroyed = 0;
  }
};

TEST_F(KORPtrTest, CopyAddsMoveDoesNotResetReleases) {
  KORTestPinger* raw = new KORTestPinger();
  {
    auto a = KORPtr<KORTestPinger>::Adopt(raw);
    EXPECT_EQ(raw->RefCount(), 1u);
    KORPtr<KORTestPinger> b = a;
    EXPECT_EQ(raw->RefCount(), 2u);
    KORPtr<KORTestPinger> c = std::move(b);
    EXPECT_FALSE(b);  // NOLINT: moved-from is null
    EXPECT_EQ(raw->RefCount(), 2u);
    c = a;  // copy-assign over a pointer to the same object
    EXPECT_EQ(raw->RefCount(), 2u);
    KORPtr<KORTestPinger>& same = c;
    c = same;  // self-assignment keeps the reference
    EXPECT_EQ(raw->RefCount(), 2u);
    c = nullptr;
    EXPECT_EQ(raw->RefCount(), 1u);
    auto d = KORPtr<KORTestPinger>::Share(raw);
    EXPECT_EQ(raw->RefCount(), 2u);
    // d drops its own reference and takes over the one held by a, so the count goes from 2 to 1
    // and the object lives on.
    d = std::move(a);
    EXPECT_EQ(raw->RefCount(), 1u);
    EXPECT_EQ(d.Get(), raw);
    EXPECT_EQ(gPingDestroyed, 0);
  }
  EXPECT_EQ(gPingDestroyed, 1);
}

TEST_F(KORPtrTest, DetachHandsTheReferenceOut) {
  auto a = KORPtr<KORTestPinger>::Adopt(new KORTestPinger());
  KORTestPinger* out = nullptr;
  a.Detach(&out);
  EXPECT_FALSE(a);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->RefCount(), 1u);
  auto back = KORPtr<KORTestPinger>::Adopt(out);
  // Detach without an argument returns the pointer and leaves the count at 1, so the explicit
  // Release below is what destroys the object.
  KORTestPinger* plain = back.Detach();
  EXPECT_EQ(plain, out);
  EXPECT_EQ(gPingDestroyed, 0);
  plain->Release();
  EXPECT_EQ(gPingDestroyed, 1);
}

TEST_F(KORPtrTest, TryAsQueriesAndGivesNullOnFailure) {
  auto object = KORPtr<KORTestPinger>::Adopt(new KORTestPinger());
  KORPtr<KORITestPing> ping = object.TryAs<KORITestPing>();
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->Ping(), 1);
  EXPECT_EQ(object->RefCount(), 2u);
  EXPECT_FALSE(object.TryAs<KORITestPong>());
  EXPECT_FALSE(KORPtr<KORTestPinger>().TryAs<KORITestPing>());
  auto unknown = ping.TryAs<KORBaseUnknown>();
  EXPECT_EQ(unknown.Get(), static_cast<KORBaseUnknown*>(object.Get()));
  // object, ping and unknown hold one reference each.
  EXPECT_EQ(object->RefCount(), 3u);
  // Out(): releases what is held and lets a typed call fill it.
  KORITestPing** slot = ping.Out();
  EXPECT_EQ(*slot, nullptr);
  EXPECT_EQ(object->RefCount(), 2u);
  ASSERT_EQ(object->QueryInterface(KORITestPing::ClassId(), ping.OutVoid()), S_OK);
  EXPECT_EQ(ping->Ping(), 1);
  EXPECT_EQ(object->RefCount(), 3u);
  EXPECT_FALSE(KORQuery<KORITestPing>(nullptr));
}

}  // namespace
