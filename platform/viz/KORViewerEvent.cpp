/*
 * Carries a copy of a device event and one counted reference to a pick path, either of which may
 * be absent.
 */
#include "KORViewerEvent.h"

KOR_IMPLEMENT_CLASS(KORViewerEvent, KORTypeOfClassImplementation, KORNotification, "KORNull")

KORViewerEvent::KORViewerEvent(const KORDeviceEvent* deviceEvent, KORPickPath* pickPath) : _pickPath(pickPath) {
  if (deviceEvent) _deviceEvent = *deviceEvent;
  if (_pickPath) _pickPath->AddRef();
}

KORViewerEvent::~KORViewerEvent() {
  if (_pickPath) _pickPath->Release();
}
