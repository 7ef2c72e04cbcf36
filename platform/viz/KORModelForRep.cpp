/*
 * Holds one counted rep, which GiveRep hands out without adding a reference.
 */
#include "KORModelForRep.h"

KOR_IMPLEMENT_CLASS(KORModelForRep, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")

KORModelForRep::~KORModelForRep() {
  if (_rep) _rep->Release();
}

void KORModelForRep::SetRep(KORRep* rep) {
  // AddRef comes first so that setting the same rep again cannot free it.
  if (rep) rep->AddRef();
  if (_rep) _rep->Release();
  _rep = rep;
}

KORRep* KORModelForRep::GiveRep() { return _rep; }
