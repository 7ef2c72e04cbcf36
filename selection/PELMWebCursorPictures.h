// The pictures of the built-in cursors, one per style 1 to 13, for
// PELMWebCursor. Constant data; safe from any thread.
#pragma once

#include "PELMWebCursor.h"

// The thirteen definitions, style 1 first.
extern const PELMWebCursor::CursorDefinition kPELMWebCursorDefinitions[PELMWebCursor::kCursorCount];
