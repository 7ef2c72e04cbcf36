// KORIWebSelectable: what a model object answers when selection may stop at
// it. Not thread-safe.
#pragma once

#include "KORInterface.h"

// SetSelectable: the object accepts selection (non-zero) or refuses it (0)
//   from now on. S_OK.
// IsSelectable: 0 or more when the object accepts selection now, a failure
//   code when it refuses it.
#define KORIWebSelectable_OPERATIONS(OP)                     \
  OP(HRESULT, SetSelectable, (int selectable), (selectable)) \
  OP(HRESULT, IsSelectable, (), ())

KOR_DECLARE_INTERFACE(KORIWebSelectable, 0xb07a7126c0f10f04ull, 0x135bfdd790ecd6aaull, KORIWebSelectable_OPERATIONS)
