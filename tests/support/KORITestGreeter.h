// KORITestGreeter: the interface of the test plug-in KORTestGreeterPlugin,
// shared by the plug-in and the tests that load it. Its component class is
// "KORTestGreeter", made by name through its factory.
#pragma once

#include "KORInterface.h"
#include "KORUnicodeString.h"

// Greet: sets `out` to "Hello, " followed by `who`; E_INVALIDARG for a null
// `who`.
#define KORITestGreeter_OPERATIONS(OP) OP(HRESULT, Greet, (const char* who, KORUnicodeString& out), (who, out))

KOR_DECLARE_INTERFACE(KORITestGreeter, 0x4f1d2c3b5a697887ull, 0x96a5b4c3d2e1f009ull, KORITestGreeter_OPERATIONS)

inline constexpr const char* kKORTestGreeterClass = "KORTestGreeter";
