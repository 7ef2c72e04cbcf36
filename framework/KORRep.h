// KORRep: a node of the scene graph of a viewer. Reference counted.
//
// A representation holds one reference on each of its children, names its
// model object through a model identificator (which holds no reference), keeps
// its highlight flag, and records in a call log what was asked of it, so that
// the calls and their order can be checked. It also knows the manipulators
// that cover it (without references: a manipulator detaches itself when it
// stops covering the representation or goes). Not thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KORBaseUnknown.h"
#include "KORModelIdentificator.h"

class KORManipulator;

class KOR_EXPORT KORRep : public virtual KORBaseUnknown {
  KOR_DECLARE_CLASS(KORRep)
 public:
  KORRep() = default;

  // Appends `child` (ignored when null) and takes a reference on it.
  void AddChild(KORRep* child);
  // Removes the first entry equal to `child` and releases it; E_FAIL when it
  // is not a child.
  HRESULT RemoveChild(KORRep* child);
  // The children in the order they were added. Borrowed pointers.
  const std::vector<KORRep*>& GetChildren() const { return _children; }

  // The model identificator, or null when the representation has none (a
  // fresh representation has none).
  KORModelIdentificator* GetIdentificator() const { return _identificator ? &*_identificator : nullptr; }
  // Replaces the model identificator by a copy of `id`.
  void SetNewId(const KORModelIdentificator& id);

  // Logged as "SetHighlightMode(mode,flag)"; the highlight flag becomes `mode`.
  void SetHighlightMode(int mode, int flag);
  // The highlight flag: the mode last given to SetHighlightMode, 0 at first.
  int IsHighlighted() const { return _highlight; }

  // The calls made on this representation, in order ("SetHighlightMode(1,0)",
  // "SetViewMode(3,1,0)").
  const std::vector<std::string>& GetCallLog() const { return _callLog; }
  void ClearCallLog() { _callLog.clear(); }

  // The manipulators that cover this representation, in the order they began
  // to; one entry per AddRepToManipulate that is still in force.
  const std::vector<KORManipulator*>& GetManipulators() const { return _manipulators; }

 protected:
  ~KORRep() override;
  void Log(std::string call) { _callLog.push_back(std::move(call)); }

 private:
  friend class KORManipulator;

  std::vector<KORRep*> _children;
  // Held in place (a scene has one per representation).
  mutable std::optional<KORModelIdentificator> _identificator;
  int _highlight = 0;
  std::vector<std::string> _callLog;
  std::vector<KORManipulator*> _manipulators;
};
