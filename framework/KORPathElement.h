// KORPathElement: a selection path, the chain of model objects from the root
// of the model down to one object (the leaf). It holds one reference on each
// object. Reference counted, not thread-safe.
//
// Two paths are equal when they hold the same objects (the same
// implementation objects) in the same order, whoever holds them.
//
// One cursor walks the chain both ways, as KORRepPath's does:
// InitToTopElement, then NextChildElement gives the root, each child, the
// leaf, then null; InitToLeafElement, then NextFatherElement gives the leaf,
// each father up to the root, then null.
#pragma once

#include <vector>

#include "KORBaseUnknown.h"

class KOR_EXPORT KORPathElement : public virtual KORBaseUnknown {
  KOR_DECLARE_CLASS(KORPathElement)
 public:
  KORPathElement() = default;

  // Appends `object` below the current leaf (null is ignored); takes a
  // reference.
  void AddChildElement(KORBaseUnknown* object);
  int GetSize() const { return static_cast<int>(_objects.size()); }
  // The object at `position`, from 1 at the root; null out of range.
  KORBaseUnknown* GetElement(int position) const;

  void InitToTopElement() { _cursor = 0; }
  KORBaseUnknown* NextChildElement();
  void InitToLeafElement() { _cursor = GetSize(); }
  KORBaseUnknown* NextFatherElement();

  // A new path (one reference for the caller) from the root down to the
  // deepest object that is of class `name` or answers the interface `name`;
  // null when no object does or `name` is null.
  KORPathElement* GetSubPath(const char* name) const;

  bool operator==(const KORPathElement& other) const;
  bool operator!=(const KORPathElement& other) const { return !(*this == other); }

 protected:
  ~KORPathElement() override;

 private:
  std::vector<KORBaseUnknown*> _objects;
  int _cursor = 0;
};
