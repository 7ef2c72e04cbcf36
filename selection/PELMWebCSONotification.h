// PELMWebCSONotification: what travels with the two events of the current
// selection set: the paths that entered the set, or the paths that left it.
//
// The notification holds one reference on every path it lists, for as long
// as it lives, so that a listener that changes the set (and so releases a
// path) cannot leave the listeners after it reading a path that is gone.
// Reference counted; not thread-safe.
#pragma once

#include "KORBaseUnknown.h"
#include "KORListPtrKORPathElement.h"
#include "KORNotification.h"
#include "KORTypes.h"

class PELMWEB_EXPORT PELMWebCSONotification : public KORNotification {
  KOR_DECLARE_CLASS(PELMWebCSONotification)
 public:
  // Copies the two lists (either may be null, meaning empty) and takes one
  // reference on each path they list; null entries are left out.
  PELMWebCSONotification(const KORListPtrKORPathElement* added, const KORListPtrKORPathElement* removed);
  // A removal notification whose list is `removed` itself (moved in; no
  // null entries), each path of which comes with one reference that the
  // notification takes over (the caller took it for the notification).
  static PELMWebCSONotification* AdoptingRemoval(KORListPtrKORPathElement&& removed);

  // The paths that were added (empty in a removal notification) and removed
  // (empty in an addition notification). Borrowed from the notification.
  const KORListPtrKORPathElement& GetAddedElements() const { return _addedElements; }
  const KORListPtrKORPathElement& GetRemovedElements() const { return _removedElements; }

 protected:
  ~PELMWebCSONotification() override;

 private:
  PELMWebCSONotification() = default;

  KORListPtrKORPathElement _addedElements;
  KORListPtrKORPathElement _removedElements;
};
