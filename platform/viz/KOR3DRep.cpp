/*
 * Writes the three view mode numbers to the log and stores none of them.
 */
#include "KOR3DRep.h"

KOR_IMPLEMENT_CLASS(KOR3DRep, KORTypeOfClassImplementation, KORRep, "KORNull")

void KOR3DRep::SetViewMode(int a, int b, int c) {
  Log("SetViewMode(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + ")");
}
