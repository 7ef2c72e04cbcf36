#include "PELMWebModelForRep.h"

#include "KORModelIdentificator.h"
#include "KORRep.h"

KOR_IMPLEMENT_CLASS(PELMWebModelForRep, KORTypeOfClassImplementation, KORModelForRep, "KORNull")
KOR_DEFINE_TIE_ENTRY(KORIWebGeoVisu, PELMWebModelForRep, KORTieLinked)

HRESULT PELMWebModelForRep::GetRep(KORRep*& rep) {
  rep = GiveRep();
  return S_OK;
}

PELMWebModelForRep::~PELMWebModelForRep() {
  KORRep* rep = GiveRep();
  if (rep == nullptr) return;
  // A stand-in made for a representation that names a real object (the
  // pre-highlight makes such ones) must not erase that name: only a name of
  // nothing, or of this object, is replaced. The named object is compared
  // by address only, as it may be gone.
  const KORModelIdentificator* id = rep->GetIdentificator();
  const KORBaseUnknown* named = id ? id->GetId() : nullptr;
  if (named == nullptr || named == static_cast<const KORBaseUnknown*>(this))
    rep->SetNewId(KORModelIdentificator(nullptr));
}
