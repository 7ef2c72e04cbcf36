/*
 * A KORDialog kind that adds only its own class identity.
 */
#include "KORDlgFrame.h"

KOR_IMPLEMENT_CLASS(KORDlgFrame, KORTypeOfClassImplementation, KORDialog, "KORNull")

KORDlgFrame::KORDlgFrame(KORDialog* parent, const KORString& name, int style) : KORDialog(parent, name, style) {}
