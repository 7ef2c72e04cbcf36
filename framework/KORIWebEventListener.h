// KORIWebEventListener: what a component answers to receive the events that
// the document's event manager dispatches. The four values are the
// dispatcher's; the manager passes them unchanged and in order.
#pragma once

#include <cstdint>

#include "KORInterface.h"

#define KORIWebEventListener_OPERATIONS(OP) \
  OP(HRESULT, OnEvent, (std::intptr_t a, std::intptr_t b, std::intptr_t c, std::intptr_t d), (a, b, c, d))

KOR_DECLARE_INTERFACE(KORIWebEventListener, 0x3f6d2a914c7e4b58ull, 0x8e1b5d0c7a2f9364ull,
                      KORIWebEventListener_OPERATIONS)
