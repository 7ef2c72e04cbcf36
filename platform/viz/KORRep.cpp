/*
 * A node that holds one reference for each entry in its child list and gives it back on removal or
 * at its own end.
 */
#include "KORRep.h"

#include <algorithm>

KOR_IMPLEMENT_CLASS(KORRep, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")

KORRep::~KORRep() {
  for (KORRep* child : _children) child->Release();
}

void KORRep::AddChild(KORRep* child) {
  if (child == nullptr) return;
  child->AddRef();
  _children.push_back(child);
}

HRESULT KORRep::RemoveChild(KORRep* child) {
  auto it = std::find(_children.begin(), _children.end(), child);
  if (child == nullptr || it == _children.end()) return E_FAIL;
  // Erased before the Release, which may destroy the child. A child added twice loses only its
  // first entry.
  _children.erase(it);
  child->Release();
  return S_OK;
}

void KORRep::SetNewId(const KORModelIdentificator& id) { _identificator = id; }

void KORRep::SetHighlightMode(int mode, int flag) {
  Log("SetHighlightMode(" + std::to_string(mode) + "," + std::to_string(flag) + ")");
  _highlight = mode;
}
