// KORIWebToolbarItem: one node of the viewer's toolbar tree: the master item
// (answered by the main document), the toolbars under it, and their items.
// GetImpl(0) on an item gives its dialog object (a KORDialog). Not
// thread-safe.
#pragma once

#include "KORInterface.h"
#include "KORString.h"

// GetSubItem: the direct sub-item named `name` (exact match), with one
//   reference for the caller; E_FAIL and null when there is none.
#define KORIWebToolbarItem_OPERATIONS(OP) \
  OP(HRESULT, GetSubItem, (const KORString& name, KORIWebToolbarItem*& item), (name, item))

KOR_DECLARE_INTERFACE(KORIWebToolbarItem, 0x3c3798a402005baeull, 0x561df6fc7bffd0f0ull, KORIWebToolbarItem_OPERATIONS)
