// Declaring interfaces, their adapters (TIE) and adapter creation entries.
//
// An interface is declared once, with its identifier and the list of its
// operations; the same list generates the interface class (pure virtual
// operations after the base ones of KORBaseUnknown) and the adapter template
// TIE<Interface><Impl>, which presents the interface for an implementation
// class that merely has member functions of the same names and arguments.
//
//   // In the interface's header:
//   #define KORIWebGreeter_OPERATIONS(OP) OP(HRESULT, Greet, (const char* who, KORUnicodeString& out), (who, out))
//   (one OP per operation, in slot order, joined with line continuations)
//   KOR_DECLARE_INTERFACE(KORIWebGreeter, 0x1b4e28ba2fa1461cull, 0x9c2f7e1a5d3b8f60ull,
//                         KORIWebGreeter_OPERATIONS)
//
//   // An implementation (no inheritance from the interface needed):
//   class Greeter : public KORBaseUnknown {
//     KOR_DECLARE_CLASS(Greeter)
//    public:
//     HRESULT Greet(const char* who, KORUnicodeString& out);
//   };
//   KOR_DECLARE_TIE_ENTRY(KORIWebGreeter, Greeter)        // header
//
//   // In its source file:
//   KOR_IMPLEMENT_CLASS(Greeter, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
//   KOR_DEFINE_TIE_ENTRY(KORIWebGreeter, Greeter, KORTieLinked)
//
//   // At load time (a static initialiser):
//   KORFillDictionary(Greeter::MetaObject(), KORIWebGreeter::MetaObject(),
//                     &CreateTIEKORIWebGreeterGreeter, nullptr, 1);
//
// A plain adapter is made anew for each request; a linked one is shared: while
// an object has a linked adapter for an interface, the creation entry gives
// that adapter again. An adapter holds one reference on its implementation.
// For an extension class (kinds 2 and 3), which derives from KORExtension,
// the creation entry receives the extended object and finds or makes the
// extension object attached to it (one per extended object); given null, as
// KORInstantiateComponent does for factories, it makes a free-standing one.
#pragma once

#include <type_traits>

#include "KORBaseUnknown.h"
#include "KORExtension.h"

#define KOR_ITF_PURE_OPERATION(Ret, Name, Params, Args) virtual Ret Name Params = 0;
#define KOR_ITF_FORWARD_OPERATION(Ret, Name, Params, Args) \
  Ret Name Params override { return this->Target()->Name Args; }

#define KOR_DECLARE_INTERFACE(Itf, IdHigh, IdLow, OPERATIONS)                                                          \
  class KOR_EXPORT Itf : public virtual KORBaseUnknown {                                                               \
   public:                                                                                                             \
    static const char* ClassName() { return #Itf; }                                                                    \
    static const KORIID& ClassId() {                                                                                   \
      static constexpr KORIID id{IdHigh, IdLow};                                                                       \
      return id;                                                                                                       \
    }                                                                                                                  \
    static KORMetaClass* MetaObject() {                                                                                \
      static KORMetaClass* const meta = KORMetaClass::fct_RetrieveMetaObject(                                          \
          #Itf, KORTypeOfClassImplementation, KORBaseUnknown::MetaObject(), "KORNull", "PELMWebViewer", 0, ClassId()); \
      return meta;                                                                                                     \
    }                                                                                                                  \
    /* Made at load time, so that a query by name finds the interface even */                                          \
    /* when nothing has asked for it by identifier yet. */                                                             \
    static inline KORMetaClass* const _metaAtLoad = MetaObject();                                                      \
    OPERATIONS(KOR_ITF_PURE_OPERATION)                                                                                 \
                                                                                                                       \
   protected:                                                                                                          \
    ~Itf() override = default;                                                                                         \
  };                                                                                                                   \
  template <class Impl>                                                                                                \
  class TIE##Itf final : public KORTie<Itf, Impl> {                                                                    \
   public:                                                                                                             \
    using KORTie<Itf, Impl>::KORTie;                                                                                   \
    OPERATIONS(KOR_ITF_FORWARD_OPERATION)                                                                              \
  };

enum KORTieMode : bool { KORTiePlain = false, KORTieLinked = true };

// The base of every generated adapter: forwards the base operations to the
// implementation object and manages the link with it.
template <class Itf, class Impl>
class KORTie : public Itf {
 public:
  using Interface = Itf;
  using Implementation = Impl;

  // Takes one reference on `target`.
  KORTie(Impl* target, KORTieMode mode) : _target(target), _linked(mode == KORTieLinked) { _target->AddRef(); }

  HRESULT QueryInterface(const KORIID& iid, void** out) override { return GetImpl()->QueryInterface(iid, out); }
  HRESULT QueryInterface(const char* name, void** out) override { return GetImpl()->QueryInterface(name, out); }
  KORMetaClass* GetMetaObject() const override { return GetImpl()->GetMetaObject(); }
  const char* IsA() const override { return GetImpl()->IsA(); }
  int IsAKindOf(const char* name) const override { return GetImpl()->IsAKindOf(name); }
  int IsAKindOf(const KORMetaClass* meta) const override { return GetImpl()->IsAKindOf(meta); }
  KORBaseUnknown* GetImpl(int = 0) const override { return _target->GetImpl(); }

  Impl* Target() const { return _target; }

 protected:
  ~KORTie() override {
    if (_linked) _target->ClearLinkedAdapter(Itf::MetaObject(), static_cast<Itf*>(this));
    _target->Release();
  }

 private:
  Impl* _target;
  bool _linked;
};

// The object that an adapter of `Impl` presents for `object`: the object
// itself for a class of its own, the (found or new) extension object for an
// extension class (which derives from KORExtension). Gives a borrowed
// pointer, or null; `*owned` is set when the caller must release the result
// once the adapter holds it.
template <class Impl>
Impl* KORTieTarget(KORBaseUnknown* object, bool* owned) {
  *owned = false;
  KORMetaClass* meta = Impl::MetaObject();
  if constexpr (!std::is_base_of_v<KORExtension, Impl>) {
    if (meta->IsExtension()) return nullptr;  // an extension must derive from KORExtension
    return object ? dynamic_cast<Impl*>(object) : nullptr;
  } else {
    if (!meta->IsExtension()) return object ? dynamic_cast<Impl*>(object) : nullptr;
    if (object != nullptr && object->GetMetaObject() == meta) return dynamic_cast<Impl*>(object);  // the extension
    if (object == nullptr) {
      // An extension of a class rather than of an object (a factory).
      *owned = true;
      return new Impl();
    }
    if (KORBaseUnknown* found = object->FindExtension(meta)) return dynamic_cast<Impl*>(found);
    Impl* extension = new Impl();
    extension->SetExtended(object);
    object->AttachExtension(meta, extension);
    return extension;
  }
}

// What every adapter creation entry does.
template <class Tie, KORTieMode Mode>
void* KORCreateTie(KORBaseUnknown* object) {
  using Itf = typename Tie::Interface;
  using Impl = typename Tie::Implementation;
  bool owned = false;
  Impl* target = KORTieTarget<Impl>(object, &owned);
  if (target == nullptr) return nullptr;
  if (Mode == KORTieLinked) {
    if (void* existing = target->FindLinkedAdapter(Itf::MetaObject())) {
      static_cast<Itf*>(existing)->AddRef();
      if (owned) target->Release();
      return existing;
    }
  }
  Tie* tie = new Tie(target, Mode);
  if (Mode == KORTieLinked) target->SetLinkedAdapter(Itf::MetaObject(), static_cast<Itf*>(tie));
  if (owned) target->Release();
  return static_cast<Itf*>(tie);
}

// Declares the exported adapter creation entry CreateTIE<Itf><Impl>.
#define KOR_DECLARE_TIE_ENTRY(Itf, Impl) PELMWEB_EXPORT void* CreateTIE##Itf##Impl(KORBaseUnknown* object);
// Defines it; Mode is KORTiePlain or KORTieLinked.
#define KOR_DEFINE_TIE_ENTRY(Itf, Impl, Mode) \
  void* CreateTIE##Itf##Impl(KORBaseUnknown* object) { return KORCreateTie<TIE##Itf<Impl>, Mode>(object); }
