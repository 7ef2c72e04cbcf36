// KORManipulator: a command that catches the mouse over the representations
// it covers (the representations to manipulate) and tells its subscribers
// what happens there, through notifications of these kinds, in order of a
// gesture: the mouse moves over (GetKORMove) and leaves (GetKOREndPreactivate);
// a click activates (GetKORActivate, GetKOREndActivate); a drag manipulates
// (GetKORBeginManipulate, GetKORManipulate repeated, GetKOREndManipulate).
//
// It holds one reference per covered representation, and a representation
// covered twice is listed twice. Reference counted; not thread-safe.
#pragma once

#include <vector>

#include "KORCommand.h"
#include "KORRep.h"

class KOR_EXPORT KORManipulator : public KORCommand {
  KOR_DECLARE_CLASS(KORManipulator)
 public:
  // The notification kinds: "KORMove", "KOREndPreactivate", "KORActivate",
  // "KOREndActivate", "KORBeginManipulate", "KORManipulate",
  // "KOREndManipulate".
  static const char* GetKORMove();
  static const char* GetKOREndPreactivate();
  static const char* GetKORActivate();
  static const char* GetKOREndActivate();
  static const char* GetKORBeginManipulate();
  static const char* GetKORManipulate();
  static const char* GetKOREndManipulate();

  KORManipulator(KORCommand* father, const KORString& name, int firstStyle = 0, int secondStyle = 0);

  // Covers `rep` once more (null is ignored); takes a reference.
  void AddRepToManipulate(KORRep* rep);
  // Takes away one covering of `rep` and releases it; E_FAIL when `rep` is
  // not covered.
  HRESULT RemoveRepToManipulate(KORRep* rep);
  // The covered representations, in order. Borrowed.
  const std::vector<KORRep*>& GetRepsToManipulate() const { return _reps; }

  // The manipulation styles given at construction.
  int GetFirstStyle() const { return _firstStyle; }
  int GetSecondStyle() const { return _secondStyle; }
  // The behaviour setting (see _behaviour).
  int GetBehaviour() const { return _behaviour; }

  // Takes the manipulator out of the command tree, stops covering every
  // representation and releases the maker's reference. The caller must not
  // use the pointer afterwards.
  void Destroy();

 protected:
  ~KORManipulator() override;

  // An integer that tunes how the manipulator behaves; 0 unless a derived
  // class sets it.
  int _behaviour = 0;

 private:
  void UncoverAll();

  std::vector<KORRep*> _reps;
  int _firstStyle;
  int _secondStyle;
};
