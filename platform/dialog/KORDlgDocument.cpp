/*
 * Defines a dialog class whose constructor only passes its arguments to KORDialog.
 */
#include "KORDlgDocument.h"

KOR_IMPLEMENT_CLASS(KORDlgDocument, KORTypeOfClassImplementation, KORDialog, "KORNull")

KORDlgDocument::KORDlgDocument(KORDialog* parent, const KORString& name, int style) : KORDialog(parent, name, style) {}
