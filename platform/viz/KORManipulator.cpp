/*
 * Links a command to the representations it manipulates, with both sides kept in step: each entry
 * in _reps holds one reference, and the representation lists this manipulator in turn. Adding,
 * removing and uncovering change both lists together.
 */
#include "KORManipulator.h"

#include <algorithm>

KOR_IMPLEMENT_CLASS(KORManipulator, KORTypeOfClassImplementation, KORCommand, "KORNull")

const char* KORManipulator::GetKORMove() { return "KORMove"; }
const char* KORManipulator::GetKOREndPreactivate() { return "KOREndPreactivate"; }
const char* KORManipulator::GetKORActivate() { return "KORActivate"; }
const char* KORManipulator::GetKOREndActivate() { return "KOREndActivate"; }
const char* KORManipulator::GetKORBeginManipulate() { return "KORBeginManipulate"; }
const char* KORManipulator::GetKORManipulate() { return "KORManipulate"; }
const char* KORManipulator::GetKOREndManipulate() { return "KOREndManipulate"; }

KORManipulator::KORManipulator(KORCommand* father, const KORString& name, int firstStyle, int secondStyle)
    : KORCommand(father, name), _firstStyle(firstStyle), _secondStyle(secondStyle) {}

KORManipulator::~KORManipulator() { UncoverAll(); }

void KORManipulator::AddRepToManipulate(KORRep* rep) {
  if (rep == nullptr) return;
  rep->AddRef();
  _reps.push_back(rep);
  // No reference is taken on this manipulator, so the entry has to be gone before the object is;
  // the destructor sees to that through UncoverAll.
  rep->_manipulators.push_back(this);
}

HRESULT KORManipulator::RemoveRepToManipulate(KORRep* rep) {
  auto it = std::find(_reps.begin(), _reps.end(), rep);
  if (rep == nullptr || it == _reps.end()) return E_FAIL;
  _reps.erase(it);
  auto& covering = rep->_manipulators;
  // A rep added twice has two entries on each side, and one removal takes one from each, so this
  // search finds its entry.
  covering.erase(std::find(covering.begin(), covering.end(), this));
  rep->Release();
  return S_OK;
}

void KORManipulator::UncoverAll() {
  // One pass: looking each covering up again would be quadratic.
  std::vector<KORRep*> reps;
  // With _reps emptied first, a Release that leads back here finds nothing to uncover twice.
  reps.swap(_reps);
  for (KORRep* rep : reps) {
    auto& covering = rep->_manipulators;
    covering.erase(std::find(covering.begin(), covering.end(), this));
    rep->Release();
  }
}

void KORManipulator::Destroy() {
  SetFather(nullptr);
  UncoverAll();
  Release();
}
