// KORRepPath: a chain of representations from a top-level representation down
// to a leaf, with the indices of picked sub-elements of the leaf, the
// viewpoint it was seen in and a furtive flag (drawn over the scene rather
// than in it). It holds one reference on each representation and on the
// viewpoint. Reference counted, not thread-safe.
//
// One cursor walks the chain both ways. It sits between representations:
// InitToTopRep puts it before the top, so that NextChildRep gives the top,
// then each child down to the leaf, then null; InitToLeafRep puts it after
// the leaf, so that NextFatherRep gives the leaf, then each father up to the
// top, then null.
#pragma once

#include <vector>

#include "KORBaseUnknown.h"
#include "KORRep.h"
#include "KORViewpoint.h"

class KOR_EXPORT KORRepPath : public virtual KORBaseUnknown {
  KOR_DECLARE_CLASS(KORRepPath)
 public:
  KORRepPath() = default;
  // A new path with the content of `other` (cursor at the top).
  KORRepPath(const KORRepPath& other);
  // Replaces the content (representations, sub-elements, viewpoint, furtive
  // flag) by that of `other`; the cursor goes to the top.
  KORRepPath& operator=(const KORRepPath& other);

  // Appends `rep` below the current leaf (null is ignored). `reserved` is
  // kept for the platform's signature (0).
  void AddRep(KORRep* rep, int reserved = 0);
  // The number of representations.
  int Size() const { return static_cast<int>(_reps.size()); }
  // The representation at `position`, from 1 at the top; null out of range.
  KORRep* GetRep(int position) const;

  void InitToTopRep() { _cursor = 0; }
  KORRep* NextChildRep();
  void InitToLeafRep() { _cursor = Size(); }
  KORRep* NextFatherRep();

  // The number of sub-element indices (0 when none).
  int HasSubElement() const { return static_cast<int>(_subElements.size()); }
  // The sub-element indices, in order; the caller may change the list.
  std::vector<int>& GetSubElementList() { return _subElements; }
  const std::vector<int>& GetSubElementList() const { return _subElements; }

  // Takes a reference on `viewpoint` (may be null).
  void SetViewpoint(KORViewpoint* viewpoint);
  KORViewpoint* GetViewpoint() const { return _viewpoint; }

  void SetFurtive(int furtive) { _furtive = furtive ? 1 : 0; }
  int IsFurtive() const { return _furtive; }

  // Makes the path as new: no representation, no sub-element, no viewpoint,
  // not furtive.
  virtual void Empty();

 protected:
  ~KORRepPath() override;

 private:
  void CopyContent(const KORRepPath& other);

  std::vector<KORRep*> _reps;
  std::vector<int> _subElements;
  KORViewpoint* _viewpoint = nullptr;
  int _furtive = 0;
  int _cursor = 0;
};
