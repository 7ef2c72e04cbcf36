// KORICreateInstance: the factory interface. A factory class is a code
// extension (kind 3) of the class it makes; KORInstantiateComponent finds it
// by the made class's name.
#pragma once

#include "KORInterface.h"

// CreateInstance: makes a new object and gives it through `out` (as a
// KORBaseUnknown*) with one reference.
#define KORICreateInstance_OPERATIONS(OP) OP(HRESULT, CreateInstance, (void** out), (out))

KOR_DECLARE_INTERFACE(KORICreateInstance, 0x6c1f0a3e5b2d4f81ull, 0xa9e4c7d2b0f35e16ull, KORICreateInstance_OPERATIONS)
