// PELMWebModelForRep: the model object that stands in for a representation
// that names none, so that a selection path can still name it. It answers
// KORIWebGeoVisu (GetRep hands out the bound representation) through a
// linked adapter registered at load time. Reference counted; not
// thread-safe.
#pragma once

#include "KORIWebGeoVisu.h"
#include "KORInterface.h"
#include "KORModelForRep.h"
#include "KORTypes.h"

class PELMWEB_EXPORT PELMWebModelForRep : public KORModelForRep {
  KOR_DECLARE_CLASS(PELMWebModelForRep)
 public:
  // An object without representation, with one reference for the caller.
  PELMWebModelForRep() = default;

  // KORIWebGeoVisu: the bound representation (borrowed), null when none.
  // Always S_OK.
  HRESULT GetRep(KORRep*& rep);

 protected:
  // Unless the bound representation names another object, it is given an
  // empty model identificator, so that it no longer names this one.
  ~PELMWebModelForRep() override;
};

KOR_DECLARE_TIE_ENTRY(KORIWebGeoVisu, PELMWebModelForRep)
