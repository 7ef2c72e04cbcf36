/*
 * Supplies the class macro of KORGraphicPrimitive, with KORBaseUnknown as base.
 */
#include "KORGraphicPrimitive.h"

KOR_IMPLEMENT_CLASS(KORGraphicPrimitive, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
