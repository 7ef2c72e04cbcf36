// Process-wide operations of the dialog toolkit. Headless, they only record
// themselves in KORDlgCallLog. User-interface thread only.
#pragma once

#include "KORTypes.h"

// Reloads the icon list, so that dialogs pick up new icon bitmaps.
KOR_EXPORT void KORDlgInitIconList();
// Detaches the application's windows from the external window that hosts them.
KOR_EXPORT void DetachFromExternalWindow();
