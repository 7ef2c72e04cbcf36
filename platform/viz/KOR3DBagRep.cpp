/*
 * Supplies the class macro of KOR3DBagRep, with KOR3DRep as base.
 */
#include "KOR3DBagRep.h"

KOR_IMPLEMENT_CLASS(KOR3DBagRep, KORTypeOfClassImplementation, KOR3DRep, "KORNull")
