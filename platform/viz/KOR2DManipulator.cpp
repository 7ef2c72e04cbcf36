/*
 * Narrows KORManipulator to 2D reps; the constructor hands its rep to AddRepToManipulate once the
 * base exists.
 */
#include "KOR2DManipulator.h"

KOR_IMPLEMENT_CLASS(KOR2DManipulator, KORTypeOfClassImplementation, KORManipulator, "KORNull")

KOR2DManipulator::KOR2DManipulator(KORCommand* father, const KORString& name, KOR2DRep* rep, int firstStyle,
                                   int secondStyle)
    : KORManipulator(father, name, firstStyle, secondStyle) {
  AddRepToManipulate(rep);
}
