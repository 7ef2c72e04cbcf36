/*
 * A manipulator that also holds a counted reference to a viewpoint, from constructor to
 * destructor; a null viewpoint is allowed.
 */
#include "KORIndicator.h"

KOR_IMPLEMENT_CLASS(KORIndicator, KORTypeOfClassImplementation, KORManipulator, "KORNull")

KORIndicator::KORIndicator(KORCommand* father, const KORString& name, KORViewpoint* viewpoint, int firstStyle,
                           int secondStyle)
    : KORManipulator(father, name, firstStyle, secondStyle), _viewpoint(viewpoint) {
  if (_viewpoint) _viewpoint->AddRef();
}

KORIndicator::~KORIndicator() {
  if (_viewpoint) _viewpoint->Release();
}
