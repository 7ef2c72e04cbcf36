// PELMWebViewerEvents: the names of the viewer's public events. Each name is
// also the name of a notification class (base KORNotification) registered
// with the framework on the first call; every call gives the same pointer,
// valid for the life of the process. Safe to call from several threads.
#pragma once

#include "KOREventSubscriber.h"
#include "KORTypes.h"

class PELMWEB_EXPORT PELMWebViewerEvents : public KOREventSubscriber {
 public:
  PELMWebViewerEvents() = default;
  PELMWebViewerEvents(const PELMWebViewerEvents&) : KORBaseUnknown(), KOREventSubscriber() {}
  PELMWebViewerEvents& operator=(const PELMWebViewerEvents&) { return *this; }

  static const char* APPLICATION_EXIT();
  static const char* DOCUMENT_LOADED();
  static const char* DOCUMENT_REMOVED();
  static const char* HIDE_ELEMENT();
  static const char* KEYBOARD_EVENT();
  static const char* PLUGIN_EVENT();
  static const char* RENDERING_CHANGE();
  static const char* SETTINGS_CHANGE();
  static const char* SHOW_ELEMENT();
  static const char* UNEXPECTED_SOCKET_REQUEST();
  static const char* VIEWER_ACTIVATED();
  static const char* VIEWER_CHANGED();
  static const char* VIEWER_CLOSED();
  static const char* VIEWER_CREATED();
  static const char* VIEWER_DESACTIVATED();
  static const char* VIEWER_RENAMED();

 protected:
  ~PELMWebViewerEvents() override = default;
};

// Registers (once) the notification class `name` and gives the registered
// name, which lives as long as the process. For the event name functions.
PELMWEB_EXPORT const char* PELMWebRegisterEventName(const char* name);
