// KORViewerEvent: the viewer's account of a mouse gesture: the device event
// (may be absent) and the pick path under the mouse (may be null; one
// reference held). Reference counted; not thread-safe.
#pragma once

#include <optional>

#include "KORDeviceEvent.h"
#include "KORNotification.h"
#include "KORPickPath.h"

class KOR_EXPORT KORViewerEvent : public KORNotification {
  KOR_DECLARE_CLASS(KORViewerEvent)
 public:
  // Copies `deviceEvent` when it is not null.
  KORViewerEvent(const KORDeviceEvent* deviceEvent, KORPickPath* pickPath);

  // The device event, or null when none came with the gesture.
  const KORDeviceEvent* GetDeviceEvent() const { return _deviceEvent ? &*_deviceEvent : nullptr; }
  // The pick path, borrowed; may be null.
  KORPickPath* GetPickPath() const { return _pickPath; }

 protected:
  ~KORViewerEvent() override;

 private:
  std::optional<KORDeviceEvent> _deviceEvent;
  KORPickPath* _pickPath;
};
