// KORPtr<T>: an RAII holder of one reference on a framework interface or
// object. Copying adds a reference, moving adds none, destruction releases.
// Raw out parameters stay at the exported boundary; inside, hold references
// in a KORPtr.
#pragma once

#include <utility>

#include "KORBaseUnknown.h"

template <class T>
class KORPtr {
 public:
  KORPtr() = default;
  KORPtr(std::nullptr_t) {}  // NOLINT: implicit
  // Adopts a reference that the caller already holds.
  static KORPtr Adopt(T* p) {
    KORPtr r;
    r._p = p;
    return r;
  }
  // Takes a new reference.
  static KORPtr Share(T* p) {
    if (p) p->AddRef();
    return Adopt(p);
  }
  KORPtr(const KORPtr& o) : _p(o._p) {
    if (_p) _p->AddRef();
  }
  KORPtr(KORPtr&& o) noexcept : _p(std::exchange(o._p, nullptr)) {}
  KORPtr& operator=(KORPtr o) noexcept {
    std::swap(_p, o._p);
    return *this;
  }
  ~KORPtr() { Reset(); }

  void Reset() {
    if (T* p = std::exchange(_p, nullptr)) p->Release();
  }
  T* Get() const { return _p; }
  T* operator->() const { return _p; }
  T& operator*() const { return *_p; }
  explicit operator bool() const { return _p != nullptr; }

  // Hands the reference out through a raw out parameter.
  void Detach(T** out) { *out = std::exchange(_p, nullptr); }
  T* Detach() { return std::exchange(_p, nullptr); }
  // For calls that fill an out parameter: releases what is held, then gives
  // the address to fill, as void** (QueryInterface) or T** (typed calls).
  void** OutVoid() {
    Reset();
    return reinterpret_cast<void**>(&_p);
  }
  T** Out() {
    Reset();
    return &_p;
  }

  // Queries the held object for interface I; null when it does not answer.
  template <class I>
  KORPtr<I> TryAs() const {
    KORPtr<I> r;
    if (_p) {
      void* out = nullptr;
      if (SUCCEEDED(_p->QueryInterface(I::ClassId(), &out)) && out) r = KORPtr<I>::Adopt(static_cast<I*>(out));
    }
    return r;
  }

 private:
  T* _p = nullptr;
};

// Queries `object` for interface I; null when it does not answer.
template <class I>
KORPtr<I> KORQuery(KORBaseUnknown* object) {
  KORPtr<I> r;
  void* out = nullptr;
  if (object && SUCCEEDED(object->QueryInterface(I::ClassId(), &out)) && out)
    r = KORPtr<I>::Adopt(static_cast<I*>(out));
  return r;
}
