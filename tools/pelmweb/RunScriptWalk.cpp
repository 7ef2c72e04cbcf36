/*
 * Passes on the wrapped script's children one at a time while counting them, and after an
 * interrupt ends the walk by clearing the position and marking itself stopped.
 */
#include "RunScriptWalk.h"

#include "ToolProgress.h"

KORLightXmlPosition RunScriptWalk::GetChildren() const {
  _current = -1;
  return _script.GetChildren();
}

const KORLightXmlElementItf* RunScriptWalk::GetChild(KORLightXmlPosition& position) const {
  if (!position.IsNull() && tool_progress::Interrupted()) {
    _stopped = true;
    position = nullptr;
    return nullptr;
  }
  const KORLightXmlElementItf* child = _script.GetChild(position);
  // Not raised at the end of the walk, so Current still gives the last element then.
  if (child != nullptr) ++_current;
  return child;
}

KORLightXmlElementItf* RunScriptWalk::GetChild(KORLightXmlPosition&) {
  // Never handed out for change.
  return nullptr;
}
