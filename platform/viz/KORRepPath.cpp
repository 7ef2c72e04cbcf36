/*
 * Keeps an ordered list of counted representations together with sub-elements, a counted viewpoint
 * and a cursor for walking both ways. Copy construction and assignment share CopyContent, which
 * appends and so expects an empty path.
 */
#include "KORRepPath.h"

KOR_IMPLEMENT_CLASS(KORRepPath, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")

KORRepPath::KORRepPath(const KORRepPath& other) { CopyContent(other); }

KORRepPath& KORRepPath::operator=(const KORRepPath& other) {
  // Without this test, Empty would wipe the content about to be copied.
  if (this != &other) {
    KORRepPath::Empty();
    CopyContent(other);
  }
  return *this;
}

KORRepPath::~KORRepPath() { KORRepPath::Empty(); }

void KORRepPath::CopyContent(const KORRepPath& other) {
  for (KORRep* rep : other._reps) AddRep(rep);
  _subElements = other._subElements;
  SetViewpoint(other._viewpoint);
  _furtive = other._furtive;
  // A copy is walked from its start, wherever the cursor of the other path stands.
  _cursor = 0;
}

void KORRepPath::AddRep(KORRep* rep, int) {
  if (rep == nullptr) return;
  rep->AddRef();
  _reps.push_back(rep);
}

KORRep* KORRepPath::GetRep(int position) const {
  return (position >= 1 && position <= Size()) ? _reps[static_cast<std::size_t>(position - 1)] : nullptr;
}

KORRep* KORRepPath::NextChildRep() {
  if (_cursor < 0) _cursor = 0;
  return _cursor < Size() ? _reps[static_cast<std::size_t>(_cursor++)] : nullptr;
}

KORRep* KORRepPath::NextFatherRep() {
  // Turning back first returns the representation that NextChildRep gave last.
  if (_cursor > Size()) _cursor = Size();
  return _cursor > 0 ? _reps[static_cast<std::size_t>(--_cursor)] : nullptr;
}

void KORRepPath::SetViewpoint(KORViewpoint* viewpoint) {
  // AddRef before Release keeps a viewpoint alive when it is set again; Empty passes null to let
  // it go.
  if (viewpoint) viewpoint->AddRef();
  if (_viewpoint) _viewpoint->Release();
  _viewpoint = viewpoint;
}

void KORRepPath::Empty() {
  // Release after clearing, so that a representation going away never sees
  // a path that still lists it.
  std::vector<KORRep*> reps;
  reps.swap(_reps);
  for (KORRep* rep : reps) rep->Release();
  _subElements.clear();
  SetViewpoint(nullptr);
  _furtive = 0;
  _cursor = 0;
}
