/*
 * Supplies the class macro of KOR2DRep, with KORRep as base.
 */
#include "KOR2DRep.h"

KOR_IMPLEMENT_CLASS(KOR2DRep, KORTypeOfClassImplementation, KORRep, "KORNull")
