/*
 * Invokes the class-implementation macro for KORNotification in a single source file.
 */
#include "KORNotification.h"

KOR_IMPLEMENT_CLASS(KORNotification, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
