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

#include <cstdint>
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

  // A store that looks paths up by their objects (a selection set) holds
  // each path it keeps, one Hold per store, and gives it back with Unhold.
  // A held path that grows changes HeldPathChanges(), so that such a store
  // knows to look its paths up again; GetChangeCount tells which grew.
  void Hold() { ++_holds; }
  void Unhold() {
    if (_holds > 0) --_holds;
  }
  // How often this path grew.
  std::uint64_t GetChangeCount() const { return _changes; }
  // How often any held path grew, process-wide.
  static std::uint64_t HeldPathChanges();

  bool operator==(const KORPathElement& other) const;
  bool operator!=(const KORPathElement& other) const { return !(*this == other); }

 protected:
  ~KORPathElement() override;

 private:
  std::vector<KORBaseUnknown*> _objects;
  int _cursor = 0;
  int _holds = 0;
  std::uint64_t _changes = 0;
};
