/*
 * Keeps graphic primitives in the order added, paired with their attributes, and holds one
 * reference for each entry.
 */
#include "KOR3DCustomRep.h"

KOR_IMPLEMENT_CLASS(KOR3DCustomRep, KORTypeOfClassImplementation, KOR3DRep, "KORNull")

KOR3DCustomRep::~KOR3DCustomRep() {
  // A primitive added twice has two entries, so it is released twice.
  for (auto& entry : _primitives) entry.first->Release();
}

void KOR3DCustomRep::AddGP(KORGraphicPrimitive* primitive, const KORGraphicAttributeSet& attributes) {
  if (primitive == nullptr) return;
  primitive->AddRef();
  _primitives.emplace_back(primitive, attributes);
}

// The pointer comes without a reference of its own; callers that keep it must call AddRef.
KORGraphicPrimitive* KOR3DCustomRep::GetGP(int index) const {
  return (index >= 0 && index < GetGPCount()) ? _primitives[static_cast<std::size_t>(index)].first : nullptr;
}

KORGraphicAttributeSet KOR3DCustomRep::GetGPAttributes(int index) const {
  return (index >= 0 && index < GetGPCount()) ? _primitives[static_cast<std::size_t>(index)].second
                                              : KORGraphicAttributeSet();
}
