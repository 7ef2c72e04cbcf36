#include "PELM3DWebManipulator.h"

KOR_IMPLEMENT_CLASS(PELM3DWebManipulator, KORTypeOfClassImplementation, KOR3DManipulator, "KORNull")

namespace {
// The manipulation styles of the selector's 3D manipulator, and its behaviour.
constexpr int kFirstStyle = 0;
constexpr int kSecondStyle = 0;
constexpr int kBehaviour = 4;
}  // namespace

PELM3DWebManipulator::PELM3DWebManipulator(KORCommand* father, const KORString& name, KOR3DRep* rep)
    : KOR3DManipulator(father, name, rep, kFirstStyle, kSecondStyle) {
  _behaviour = kBehaviour;
}
