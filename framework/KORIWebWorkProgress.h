// KORIWebWorkProgress: lets the caller of a component's long operation (a
// document type reading a model) hear of it while it runs and stop it. The
// caller sets a callback before the operation; the component calls it from
// the operation's thread about every 50 ms while it works, and stops, failing
// with "cancelled", as soon as it gives false. Not thread-safe.
#pragma once

#include <functional>

#include "KORInterface.h"

using KORWorkCallback = std::function<bool()>;

// SetWorkCallback: the callback of the operations to come (empty: none),
//   kept until the next call. S_OK.
#define KORIWebWorkProgress_OPERATIONS(OP) OP(HRESULT, SetWorkCallback, (KORWorkCallback callback), (callback))

KOR_DECLARE_INTERFACE(KORIWebWorkProgress, 0x5d0c9e4a7f3b2618ull, 0x9a41c7e2d86b0f35ull,
                      KORIWebWorkProgress_OPERATIONS)
