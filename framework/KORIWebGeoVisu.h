// KORIWebGeoVisu: what a model object answers when it is shown by one
// representation of its own. Not thread-safe.
#pragma once

#include "KORInterface.h"

class KORRep;

// GetRep: the object's representation, borrowed (not reference counted);
//   null when it has none. S_OK.
#define KORIWebGeoVisu_OPERATIONS(OP) OP(HRESULT, GetRep, (KORRep * &rep), (rep))

KOR_DECLARE_INTERFACE(KORIWebGeoVisu, 0x62e1ab18d6723a06ull, 0xafe078868a051221ull, KORIWebGeoVisu_OPERATIONS)
