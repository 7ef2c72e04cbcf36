// KORModelForRep: a model object that stands for a representation. It holds
// one reference on its representation. Reference counted, not thread-safe.
#pragma once

#include "KORBaseUnknown.h"
#include "KORRep.h"

class KOR_EXPORT KORModelForRep : public virtual KORBaseUnknown {
  KOR_DECLARE_CLASS(KORModelForRep)
 public:
  KORModelForRep() = default;

  // Binds `rep` (may be null), releasing the one bound before.
  virtual void SetRep(KORRep* rep);
  // The bound representation, borrowed; null when none.
  virtual KORRep* GiveRep();

 protected:
  ~KORModelForRep() override;

 private:
  KORRep* _rep = nullptr;
};
