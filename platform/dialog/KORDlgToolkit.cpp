/*
 * Toolkit entry points that only record their call by name.
 */
#include "KORDlgToolkit.h"

#include "KORDlgCallLog.h"

void KORDlgInitIconList() { KORDlgCallLog::Record("KORDlgInitIconList"); }

void DetachFromExternalWindow() { KORDlgCallLog::Record("DetachFromExternalWindow"); }
