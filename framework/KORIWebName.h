// KORIWebName: the names of a model object: the one shown to the user and
// the one that identifies it among its siblings. Not thread-safe.
#pragma once

#include "KORInterface.h"
#include "KORUnicodeString.h"

// GetDisplayName: the name shown in the status bar.
// GetName: the identifying name (used in name paths).
// Each gives S_OK, or E_FAIL (text unchanged) when the object has no name.
#define KORIWebName_OPERATIONS(OP)                               \
  OP(HRESULT, GetDisplayName, (KORUnicodeString & name), (name)) \
  OP(HRESULT, GetName, (KORUnicodeString & name), (name))

KOR_DECLARE_INTERFACE(KORIWebName, 0x9bcf36ca76e1bf61ull, 0x129a279794eba7ceull, KORIWebName_OPERATIONS)
