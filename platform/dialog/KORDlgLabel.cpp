/*
 * A KORDialog whose title is taken from the resources during construction.
 */
#include "KORDlgLabel.h"

KOR_IMPLEMENT_CLASS(KORDlgLabel, KORTypeOfClassImplementation, KORDialog, "KORNull")

KORDlgLabel::KORDlgLabel(KORDialog* parent, const KORString& name, int style) : KORDialog(parent, name, style) {
  TakeTitleFromResources();
}
