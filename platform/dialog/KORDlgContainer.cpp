/*
 * Defines a dialog class whose constructor only passes its arguments to KORDialog.
 */
#include "KORDlgContainer.h"

KOR_IMPLEMENT_CLASS(KORDlgContainer, KORTypeOfClassImplementation, KORDialog, "KORNull")

KORDlgContainer::KORDlgContainer(KORDialog* parent, const KORString& name, int style)
    : KORDialog(parent, name, style) {}
