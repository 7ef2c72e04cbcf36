// KORIWebEventManager: the list of listener components of a document, and the
// dispatch of an event to all of them.
//  HasListeners: S_OK when one listener at least is registered, else E_FAIL.
//  DispatchEvent: calls OnEvent(a, b, c, d) of every listener; always S_OK.
//  AddListener / RemoveListener: S_OK, or E_FAIL for a null object, an object
//    without an implementation, one already (or not) registered.
#pragma once

#include <cstdint>

#include "KORInterface.h"

#define KORIWebEventManager_OPERATIONS(OP)                                                                       \
  OP(HRESULT, HasListeners, (), ())                                                                              \
  OP(HRESULT, DispatchEvent, (std::intptr_t a, std::intptr_t b, std::intptr_t c, std::intptr_t d), (a, b, c, d)) \
  OP(HRESULT, AddListener, (KORBaseUnknown * listener), (listener))                                              \
  OP(HRESULT, RemoveListener, (KORBaseUnknown * listener), (listener))

KOR_DECLARE_INTERFACE(KORIWebEventManager, 0x91c4e7a05b3d4f26ull, 0xb7a8e2f1c9d06543ull, KORIWebEventManager_OPERATIONS)
