// KORIWebSettings: one page of the viewer's options container. The container
// calls CreateFrame, GetTitle, LoadSettings, then, after the user's edits,
// CommitSettings or CancelSettings. Not thread-safe.
#pragma once

#include "KORInterface.h"
#include "KORUnicodeString.h"

class KORDialog;

// CreateFrame: makes the page's panel in `parent` (which owns it); nothing
//   for a null parent.
// LoadSettings: shows the stored values in the panel.
// CommitSettings: stores the panel's values and makes them the committed
//   state.
// CancelSettings: goes back to the committed state.
// GetTitle: the page's label.
// SetOwner: remembers the container's `owner` (not owned, not used).
// Each gives S_OK unless the page says otherwise.
#define KORIWebSettings_OPERATIONS(OP)                       \
  OP(HRESULT, CreateFrame, (KORDialog * parent), (parent))   \
  OP(HRESULT, LoadSettings, (), ())                          \
  OP(HRESULT, CommitSettings, (), ())                        \
  OP(HRESULT, CancelSettings, (), ())                        \
  OP(HRESULT, GetTitle, (KORUnicodeString & title), (title)) \
  OP(HRESULT, SetOwner, (void* owner), (owner))

KOR_DECLARE_INTERFACE(KORIWebSettings, 0x9afa0087cda480a2ull, 0x9b3be8e69ad9175dull, KORIWebSettings_OPERATIONS)
