/*
 * Holds one counted graphic primitive until it is replaced or the model goes away.
 */
#include "KORModelForSubElement.h"

KOR_IMPLEMENT_CLASS(KORModelForSubElement, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")

KORModelForSubElement::~KORModelForSubElement() {
  if (_primitive) _primitive->Release();
}

void KORModelForSubElement::SetGraphicalObject(KORGraphicPrimitive* primitive) {
  // AddRef comes first, in case the same primitive is set again.
  if (primitive) primitive->AddRef();
  if (_primitive) _primitive->Release();
  _primitive = primitive;
}
