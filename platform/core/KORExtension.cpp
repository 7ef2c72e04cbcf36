/*
 * Forwards interface queries and reference counting to _extended when it is set, so that the
 * extension and the object it extends share one count and one set of interfaces; otherwise the
 * KORBaseUnknown behaviour applies.
 */
#include "KORExtension.h"

HRESULT KORExtension::QueryInterface(const KORIID& iid, void** out) {
  return _extended ? _extended->QueryInterface(iid, out) : KORBaseUnknown::QueryInterface(iid, out);
}

HRESULT KORExtension::QueryInterface(const char* interfaceName, void** out) {
  return _extended ? _extended->QueryInterface(interfaceName, out) : KORBaseUnknown::QueryInterface(interfaceName, out);
}

ULONG KORExtension::AddRef() { return _extended ? _extended->AddRef() : KORBaseUnknown::AddRef(); }

ULONG KORExtension::Release() { return _extended ? _extended->Release() : KORBaseUnknown::Release(); }

KORBaseUnknown* KORExtension::GetImpl(int) const { return _extended ? _extended : const_cast<KORExtension*>(this); }
