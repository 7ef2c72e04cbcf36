/*
 * Extends a representation path with the details of a pick, namely a sub-element, a matrix, an
 * intersection and a normal, and copies and resets them together with the base path.
 */
#include "KORPickPath.h"

KOR_IMPLEMENT_CLASS(KORPickPath, KORTypeOfClassImplementation, KORRepPath, "KORNull")

KORPickPath::KORPickPath(const KORPickPath& other)
    : KORRepPath(other),
      _subElement(other._subElement),
      _matrix(other._matrix),
      _intersection(other._intersection),
      _normal(other._normal) {}

KORPickPath& KORPickPath::operator=(const KORPickPath& other) {
  // The base handles self-assignment, and the plain member copies below do no harm in that case.
  KORRepPath::operator=(other);
  _subElement = other._subElement;
  _matrix = other._matrix;
  _intersection = other._intersection;
  _normal = other._normal;
  return *this;
}

void KORPickPath::Empty() {
  KORRepPath::Empty();
  _subElement = -1;
  _matrix = KOR4x4Matrix();
  _intersection = KORMathPointf();
  _normal = KORMathDirectionf();
}
