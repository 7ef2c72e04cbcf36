#include "PELM2DWebManipulator.h"

KOR_IMPLEMENT_CLASS(PELM2DWebManipulator, KORTypeOfClassImplementation, KOR2DManipulator, "KORNull")

namespace {
// The manipulation styles of the selector's 2D manipulator, and its behaviour.
constexpr int kFirstStyle = 2;
constexpr int kSecondStyle = 0;
constexpr int kBehaviour = 4;
}  // namespace

PELM2DWebManipulator::PELM2DWebManipulator(KORCommand* father, const KORString& name, KOR2DRep* rep)
    : KOR2DManipulator(father, name, rep, kFirstStyle, kSecondStyle) {
  _behaviour = kBehaviour;
}
