/*
 * Narrows KORManipulator to 3D reps; the constructor hands its rep to AddRepToManipulate once the
 * base exists.
 */
#include "KOR3DManipulator.h"

KOR_IMPLEMENT_CLASS(KOR3DManipulator, KORTypeOfClassImplementation, KORManipulator, "KORNull")

KOR3DManipulator::KOR3DManipulator(KORCommand* father, const KORString& name, KOR3DRep* rep, int firstStyle,
                                   int secondStyle)
    : KORManipulator(father, name, firstStyle, secondStyle) {
  AddRepToManipulate(rep);
}
