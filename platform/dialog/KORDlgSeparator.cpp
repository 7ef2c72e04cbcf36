/*
 * A KORDialog kind that adds only its own class identity.
 */
#include "KORDlgSeparator.h"

KOR_IMPLEMENT_CLASS(KORDlgSeparator, KORTypeOfClassImplementation, KORDialog, "KORNull")

KORDlgSeparator::KORDlgSeparator(KORDialog* parent, const KORString& name, int style)
    : KORDialog(parent, name, style) {}
