/*
 * Checks two ways to reach a component: making an object from its class name, and loading a
 * plug-in library that registers its own classes. To make an object, KORInstantiateComponent uses
 * the factory that extends the named class and then asks the new object for the wanted interface.
 * The classes here are entered in the dictionary by a static object before main runs, so each test
 * can count on them. Counters of made and destroyed objects show whether a success or a failure
 * leaves anything behind.
 */
#include "KORComponent.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "KORICreateInstance.h"
#include "KORITestGreeter.h"
#include "KORPtr.h"

#define KORITestWidget_OPERATIONS(OP) OP(int, Size, (), ())
KOR_DECLARE_INTERFACE(KORITestWidget, 0x3c4d5e6f708192a3ull, 0x2233445566778899ull, KORITestWidget_OPERATIONS)

namespace {
// The factories serve classes made from KORTestWidget, so comparing made with destroyed is enough
// to find a leaked object.
int gWidgetsMade = 0;
int gWidgetsDestroyed = 0;
int gFactoriesDestroyed = 0;
}  // namespace

class KORTestWidget : public KORBaseUnknown {
  KOR_DECLARE_CLASS(KORTestWidget)
 public:
  // Also runs for a KORTestMute, which is therefore counted as a widget too.
  KORTestWidget() { ++gWidgetsMade; }
  int Size() { return 3; }

 protected:
  ~KORTestWidget() override { ++gWidgetsDestroyed; }
};

// A class made by name that answers nothing but KORBaseUnknown: its meta
// class does not derive from KORTestWidget's, so the widget's interface is
// not registered for it.
class KORTestMute final : public KORTestWidget {
  KOR_DECLARE_CLASS(KORTestMute)
 private:
  ~KORTestMute() override = default;
};

// One factory template for both classes; `Fails` makes CreateInstance fail.
template <class Made, bool Fails>
class KORTestFactory : public KORExtension {
 public:
  // On success the caller gets the one reference that new gave the object. On failure the out
  // pointer is left as it was.
  HRESULT CreateInstance(void** out) {
    // Returns before anything is made, so a failing factory does not change the widget counters.
    if (Fails) return E_FAIL;
    *out = static_cast<KORBaseUnknown*>(new Made());
    return S_OK;
  }

 protected:
  ~KORTestFactory() override { ++gFactoriesDestroyed; }
};

// The link to KORTestWidget that counts for the lookup is the extended class name given in
// KOR_IMPLEMENT_CLASS below, not the template argument.
class KORFactoryKORTestWidget final : public KORTestFactory<KORTestWidget, false> {
  KOR_DECLARE_CLASS(KORFactoryKORTestWidget)
};
class KORFactoryKORTestMute final : public KORTestFactory<KORTestMute, false> {
  KOR_DECLARE_CLASS(KORFactoryKORTestMute)
};
// KORTestBroken exists only as a name in the dictionary. The template needs some class to compile
// with, but this factory never makes one.
class KORFactoryKORTestBroken final : public KORTestFactory<KORTestWidget, true> {
  KOR_DECLARE_CLASS(KORFactoryKORTestBroken)
};

// Each entry joins one interface to one class. The creation functions passed on by the registrar
// below carry both names, the interface first.
KOR_DECLARE_TIE_ENTRY(KORITestWidget, KORTestWidget)
KOR_DECLARE_TIE_ENTRY(KORICreateInstance, KORFactoryKORTestWidget)
KOR_DECLARE_TIE_ENTRY(KORICreateInstance, KORFactoryKORTestMute)
KOR_DECLARE_TIE_ENTRY(KORICreateInstance, KORFactoryKORTestBroken)

KOR_IMPLEMENT_CLASS(KORTestWidget, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
KOR_IMPLEMENT_CLASS(KORTestMute, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
KOR_IMPLEMENT_CLASS(KORFactoryKORTestWidget, KORTypeOfClassCodeExtension, KORBaseUnknown, "KORTestWidget")
KOR_IMPLEMENT_CLASS(KORFactoryKORTestMute, KORTypeOfClassCodeExtension, KORBaseUnknown, "KORTestMute")
KOR_IMPLEMENT_CLASS(KORFactoryKORTestBroken, KORTypeOfClassCodeExtension, KORBaseUnknown, "KORTestBroken")
KOR_DEFINE_TIE_ENTRY(KORITestWidget, KORTestWidget, KORTiePlain)
KOR_DEFINE_TIE_ENTRY(KORICreateInstance, KORFactoryKORTestWidget, KORTiePlain)
KOR_DEFINE_TIE_ENTRY(KORICreateInstance, KORFactoryKORTestMute, KORTiePlain)
KOR_DEFINE_TIE_ENTRY(KORICreateInstance, KORFactoryKORTestBroken, KORTiePlain)

namespace {

// Each call ties the meta class of an implementation to that of an interface and to the function
// that makes the adapter between them. KORTestMute has no entry for KORITestWidget, which one of
// the failure rows depends on.
struct Registrar {
  Registrar() {
    KORFillDictionary(KORTestWidget::MetaObject(), KORITestWidget::MetaObject(), &CreateTIEKORITestWidgetKORTestWidget,
                      nullptr, 1);
    KORFillDictionary(KORFactoryKORTestWidget::MetaObject(), KORICreateInstance::MetaObject(),
                      &CreateTIEKORICreateInstanceKORFactoryKORTestWidget, nullptr, 1);
    KORFillDictionary(KORFactoryKORTestMute::MetaObject(), KORICreateInstance::MetaObject(),
                      &CreateTIEKORICreateInstanceKORFactoryKORTestMute, nullptr, 1);
    KORFillDictionary(KORFactoryKORTestBroken::MetaObject(), KORICreateInstance::MetaObject(),
                      &CreateTIEKORICreateInstanceKORFactoryKORTestBroken, nullptr, 1);
  }
} const registrar;

class KORComponentTest : public ::testing::Test {
 protected:
  void SetUp() override { gWidgetsMade = gWidgetsDestroyed = gFactoriesDestroyed = 0; }
};

TEST_F(KORComponentTest, InstantiateGivesTheInterfaceWithOneReference) {
  void* out = nullptr;
  ASSERT_EQ(KORInstantiateComponent("KORTestWidget", KORITestWidget::ClassId(), &out), S_OK);
  auto widget = KORPtr<KORITestWidget>::Adopt(static_cast<KORITestWidget*>(out));
  ASSERT_TRUE(widget);
  EXPECT_EQ(widget->Size(), 3);
  // The adapter and the object behind it have separate counts, and each stands at 1.
  EXPECT_EQ(widget->RefCount(), 1u);
  EXPECT_EQ(widget->GetImpl(0)->RefCount(), 1u);  // held by the adapter alone
  EXPECT_STREQ(widget->IsA(), "KORTestWidget");
  EXPECT_EQ(gFactoriesDestroyed, 1);  // the factory is not kept
  // Releasing the adapter gives up its reference to the object, so both go with this one reset.
  widget.Reset();
  EXPECT_EQ(gWidgetsMade, 1);
  EXPECT_EQ(gWidgetsDestroyed, 1);
}

TEST_F(KORComponentTest, InstantiateFailuresGiveNullAndLeakNothing) {
  const struct {
    const char* className;
    KORIID iid;
  } rows[] = {
      {"KORTestNoSuchClass", KORITestWidget::ClassId()},  // no factory
      {nullptr, KORITestWidget::ClassId()},
      {"KORTestMute", KORITestWidget::ClassId()},     // made, but does not answer
      {"KORTestBroken", KORITestWidget::ClassId()},   // the factory fails
      {"KORTestWidget", KORITestGreeter::ClassId()},  // made, but not that interface
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.className ? row.className : "(null)");
    // A non-null start value shows that the failing call itself clears the pointer.
    void* out = reinterpret_cast<void*>(&out);
    EXPECT_LT(KORInstantiateComponent(row.className, row.iid, &out), 0);
    EXPECT_EQ(out, nullptr);
    // Checked after each row, so a leak is reported under the class name that caused it.
    EXPECT_EQ(gWidgetsDestroyed, gWidgetsMade);
  }
  // Only the KORTestMute row and the last KORTestWidget row get as far as making an object; the
  // other three fail earlier.
  EXPECT_EQ(gWidgetsMade, 2);
  EXPECT_LT(KORInstantiateComponent("KORTestWidget", KORITestWidget::ClassId(), nullptr), 0);
}

TEST_F(KORComponentTest, InstantiateForTheBaseInterfaceGivesTheObject) {
  void* out = nullptr;
  ASSERT_EQ(KORInstantiateComponent("KORTestWidget", KORBaseUnknown::ClassId(), &out), S_OK);
  auto object = KORPtr<KORBaseUnknown>::Adopt(static_cast<KORBaseUnknown*>(out));
  // The base interface needs no adapter, so this is the count of the object itself.
  EXPECT_EQ(object->RefCount(), 1u);
  // This query makes an adapter, which takes a reference of its own to the object.
  auto widget = KORQuery<KORITestWidget>(object.Get());
  ASSERT_TRUE(widget);
  EXPECT_EQ(widget->GetImpl(0), object.Get());
  // The adapter still holds the object, so nothing is destroyed until widget is reset as well.
  object.Reset();
  EXPECT_EQ(gWidgetsDestroyed, 0);
  widget.Reset();
  EXPECT_EQ(gWidgetsDestroyed, 1);
}

// Tells whether the library is in the process without loading it: with RTLD_NOLOAD, dlopen gives a
// handle only for a library that is already there. Such a handle adds a reference, which dlclose
// returns.
bool GreeterPluginLoaded() {
  const std::string path = std::string(PELMWEB_TEST_PLUGIN_DIR) + "/libKORTestGreeterPlugin.so";
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) ::dlclose(handle);
  return handle != nullptr;
}

TEST(KORGetEntryPoint, RefusesPathsAndUnknownNames) {
  // Another test may have loaded the plug-in earlier in the same process, and then the checks at
  // the end would prove nothing.
  const bool loadedBefore = GreeterPluginLoaded();
  const std::string absolute = std::string(PELMWEB_TEST_PLUGIN_DIR) + "/libKORTestGreeterPlugin.so";
  // The absolute path leads to the real plug-in, so null for it means that the path was refused
  // and not that the file was missing.
  const char* rows[] = {
      "",
      "../plugins/libKORTestGreeterPlugin.so",
      "..",
      "plugins/KORTestGreeterPlugin",
      "./KORTestGreeterPlugin",
      absolute.c_str(),
      "KORTestGreeterPlugin\\x",
      "KORNoSuchPlugin",
  };
  for (const char* name : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(KORGetEntryPoint(name, nullptr, nullptr, 1, 1, 0), nullptr);
  }
  EXPECT_EQ(KORGetEntryPoint(nullptr, nullptr, nullptr, 1, 1, 0), nullptr);
  if (!loadedBefore) {
    // No refused name may have left the library loaded or its class registered.
    EXPECT_FALSE(GreeterPluginLoaded());
    EXPECT_EQ(KORMetaClass::ListOfSupportedClass("KORITestGreeter"), nullptr);
  }
}

TEST(KORGetEntryPoint, LoadsAPluginWhoseComponentsRegisterThemselves) {
  void* handle = KORGetEntryPoint("KORTestGreeterPlugin", nullptr, nullptr, 1, 1, 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(GreeterPluginLoaded());
  // Loading again is harmless: same library, registered once.
  EXPECT_EQ(KORGetEntryPoint("KORTestGreeterPlugin", nullptr, nullptr, 1, 1, 0), handle);
  // The file name with its prefix and suffix leads to the same library as the bare name.
  EXPECT_EQ(KORGetEntryPoint("libKORTestGreeterPlugin.so", nullptr, nullptr, 1, 1, 0), handle);

  // The supporting classes form a chain through GetNext. A single entry, after three loads, shows
  // that the class was registered once.
  const KORSupportedClass* supported = KORMetaClass::ListOfSupportedClass("KORITestGreeter");
  ASSERT_NE(supported, nullptr);
  EXPECT_STREQ(supported->GetClassName(), kKORTestGreeterClass);
  EXPECT_EQ(supported->GetNext(), nullptr);

  void* out = nullptr;
  // Takes the class name from the registry, the way a caller would that knows only the interface.
  ASSERT_EQ(KORInstantiateComponent(supported->GetClassName(), KORITestGreeter::ClassId(), &out), S_OK);
  auto greeter = KORPtr<KORITestGreeter>::Adopt(static_cast<KORITestGreeter*>(out));
  KORUnicodeString text;
  ASSERT_EQ(greeter->Greet("plug-in", text), S_OK);
  EXPECT_EQ(text, "Hello, plug-in");
  EXPECT_EQ(greeter->Greet(nullptr, text), E_INVALIDARG);
  EXPECT_STREQ(greeter->IsA(), kKORTestGreeterClass);
  // Asked by name, through the object model alone.
  void* byName = nullptr;
  // The query adds a reference, which is released right after the check.
  ASSERT_EQ(greeter->QueryInterface("KORITestGreeter", &byName), S_OK);
  static_cast<KORITestGreeter*>(byName)->Release();
}

}  // namespace
