// KORIWebLastError: the reason for a component's last failure, in words, for
// a caller that only got a result code back (a document type component that
// could not read its data, for instance). A caller asks before it releases
// the component. Not thread-safe.
#pragma once

#include "KORInterface.h"
#include "KORUnicodeString.h"

// GetLastError: sets `text` to what the last failed operation of the
//   component said about its failure, and gives S_OK; when no operation has
//   failed yet, or the last one succeeded, sets `text` empty and gives
//   S_FALSE.
#define KORIWebLastError_OPERATIONS(OP) OP(HRESULT, GetLastError, (KORUnicodeString & text), (text))

KOR_DECLARE_INTERFACE(KORIWebLastError, 0xb84cfb2b36e74c69ull, 0x64b1134139bd2456ull, KORIWebLastError_OPERATIONS)
