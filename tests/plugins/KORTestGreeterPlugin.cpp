// A component library for the tests: the class "KORTestGreeter", which
// answers KORITestGreeter, and its factory. Both register themselves when the
// library is loaded.
#include "../support/KORITestGreeter.h"
#include "KORExtension.h"
#include "KORICreateInstance.h"

class KORTestGreeter final : public KORBaseUnknown {
  KOR_DECLARE_CLASS(KORTestGreeter)
 public:
  // Greet("x", out) gives "Hello, x"; a null name is refused before out is written.
  HRESULT Greet(const char* who, KORUnicodeString& out) {
    if (who == nullptr) return E_INVALIDARG;
    out = KORUnicodeString("Hello, ") + who;
    return S_OK;
  }

 private:
  // Private, so an instance cannot live on the stack or be deleted from outside the class.
  ~KORTestGreeter() override = default;
};

class KORFactoryKORTestGreeter final : public KORExtension {
  KOR_DECLARE_CLASS(KORFactoryKORTestGreeter)
 public:
  // The caller takes over the new object. It is stored as a KORBaseUnknown pointer behind the
  // void*, so it must be read back as that type and no other.
  HRESULT CreateInstance(void** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = static_cast<KORBaseUnknown*>(new KORTestGreeter());
    return S_OK;
  }

 private:
  ~KORFactoryKORTestGreeter() override = default;
};

KOR_DECLARE_TIE_ENTRY(KORITestGreeter, KORTestGreeter)
KOR_DECLARE_TIE_ENTRY(KORICreateInstance, KORFactoryKORTestGreeter)

KOR_IMPLEMENT_CLASS(KORTestGreeter, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
KOR_IMPLEMENT_CLASS(KORFactoryKORTestGreeter, KORTypeOfClassCodeExtension, KORBaseUnknown, "KORTestGreeter")
KOR_DEFINE_TIE_ENTRY(KORITestGreeter, KORTestGreeter, KORTiePlain)
KOR_DEFINE_TIE_ENTRY(KORICreateInstance, KORFactoryKORTestGreeter, KORTiePlain)

namespace {

struct KORTestGreeterRegistrar {
  KORTestGreeterRegistrar() {
    // Ties the class to its interface through the function that creates the tie; the factory gets
    // the same below, under KORICreateInstance.
    KORFillDictionary(KORTestGreeter::MetaObject(), KORITestGreeter::MetaObject(),
                      &CreateTIEKORITestGreeterKORTestGreeter, nullptr, 1);
    KORFillDictionary(KORFactoryKORTestGreeter::MetaObject(), KORICreateInstance::MetaObject(),
                      &CreateTIEKORICreateInstanceKORFactoryKORTestGreeter, nullptr, 1);
  }
};

// Nothing refers to this object: its constructor does the work, during static initialisation as
// the library loads.
const KORTestGreeterRegistrar registrar;

}  // namespace
