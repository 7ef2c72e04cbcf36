/*
 * Fills and empties the two path lists of a selection event by hand: the lists themselves count no
 * references, so CopyHeld takes one on each path it appends and the destructor gives back one per
 * listed path.
 */
#include "PELMWebCSONotification.h"

#include <utility>

#include "KORPathElement.h"

KOR_IMPLEMENT_CLASS(PELMWebCSONotification, KORTypeOfClassImplementation, KORNotification, "KORNull")

namespace {

void CopyHeld(const KORListPtrKORPathElement* from, KORListPtrKORPathElement& to) {
  if (from == nullptr) return;
  to.Reserve(static_cast<std::size_t>(from->Size()));
  for (int i = 1; i <= from->Size(); ++i) {
    KORPathElement* path = (*from)[i];
    if (path == nullptr) continue;
    path->AddRef();
    to.Append(path);
  }
}

void ReleaseAll(KORListPtrKORPathElement& list) {
  // No null test is needed, as CopyHeld leaves nulls out and AdoptingRemoval requires a list
  // without them.
  for (int i = 1; i <= list.Size(); ++i) list[i]->Release();
  list.RemoveAll();
}

}  // namespace

PELMWebCSONotification::PELMWebCSONotification(const KORListPtrKORPathElement* added,
                                               const KORListPtrKORPathElement* removed) {
  CopyHeld(added, _addedElements);
  CopyHeld(removed, _removedElements);
}

PELMWebCSONotification* PELMWebCSONotification::AdoptingRemoval(KORListPtrKORPathElement&& removed) {
  auto* notification = new PELMWebCSONotification();
  // No AddRef here: the caller's references come along, and the destructor releases them.
  notification->_removedElements = std::move(removed);
  return notification;
}

PELMWebCSONotification::~PELMWebCSONotification() {
  ReleaseAll(_addedElements);
  ReleaseAll(_removedElements);
}
