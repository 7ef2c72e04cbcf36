/*
 * Hands the requested style straight back and touches no other state.
 */
#include "KORVizCursor.h"

KORVizCursor::~KORVizCursor() = default;

KORVizCursor::KORVizStyle KORVizCursor::ChangeCursor(KORVizStyle style) { return style; }
