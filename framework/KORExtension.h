// KORExtension: base of extension classes (meta class kinds 2 and 3).
//
// An extension object adds interfaces to the objects of another class. When
// attached to an extended object it has no life of its own: its references
// are the extended object's, QueryInterface goes to the extended object,
// GetImpl gives the extended object, and it is destroyed with that object
// (after the extended object's own destructor has run: an extension's
// destructor must not use the extended object).
// An extension made without an extended object (a factory, which extends a
// class rather than an object) is an ordinary reference-counted object.
#pragma once

#include "KORBaseUnknown.h"

class KOR_EXPORT KORExtension : public virtual KORBaseUnknown {
 public:
  HRESULT QueryInterface(const KORIID& iid, void** out) override;
  HRESULT QueryInterface(const char* interfaceName, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  KORBaseUnknown* GetImpl(int reserved = 0) const override;

  // The extended object, or null. Not reference counted.
  KORBaseUnknown* GetExtended() const { return _extended; }
  // REQUIRES: called once, before the extension is handed out.
  void SetExtended(KORBaseUnknown* extended) { _extended = extended; }

 protected:
  KORExtension() = default;
  ~KORExtension() override = default;

 private:
  KORBaseUnknown* _extended = nullptr;
};
