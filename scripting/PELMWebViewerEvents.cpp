/*
 * Supplies the viewer's event names by registering a notification class for each one and handing
 * back the name the framework holds. The macro generates one accessor per event; its
 * function-local static runs PELMWebRegisterEventName on the first call, and later calls read the
 * stored pointer.
 */
#include "PELMWebViewerEvents.h"

#include "KORMetaClass.h"
#include "KORNotification.h"

const char* PELMWebRegisterEventName(const char* name) {
  KORMetaClass* meta =
      KORMetaClass::fct_RetrieveMetaObject(name, KORTypeOfClassImplementation, KORNotification::MetaObject(), "KORNull",
                                           "PELMWebViewer", sizeof(KORNotification));
  // Without a meta object the caller's own pointer comes back and is then kept in a static, so
  // pass a string literal or something equally long-lived.
  return meta ? meta->GetClassName() : name;
}

// Each function keeps the registered name in a static of its own, so that only
// the first call reaches the framework.
#define PELMWEB_EVENT_NAME(Class, Event)                                           \
  const char* Class::Event() {                                                     \
    static const char* const name = PELMWebRegisterEventName(#Class #Event "Evt"); \
    return name;                                                                   \
  }

// The preprocessor joins class, event and suffix: this line yields
// "PELMWebViewerEventsAPPLICATION_EXITEvt", so renaming either argument changes the registered
// name.
PELMWEB_EVENT_NAME(PELMWebViewerEvents, APPLICATION_EXIT)
PELMWEB_EVENT_NAME(PELMWebViewerEvents, DOCUMENT_LOADED)
PELMWEB_EVENT_NAME(PELMWebViewerEvents, DOCUMENT_REMOVED)
PELMWEB_EVENT_NAME(PELMWebViewerEvents, HIDE_ELEMENT)
PELMWEB_EVENT_NAME(PELMWebViewerEvents, KEYBOARD_EVENT)
PELMWEB_EVENT_NAME(PELMWebViewerEvents, PLUGIN_EVENT)
PELMWEB_EVENT_NAME(PELMWebViewerEvents, RENDERING_CHANGE)
PELMWEB_EVENT_NAME(PELMWebViewerEvents, SETTINGS_CHANGE)
PELMWEB_EVENT_NAME(PELMWebViewerEvents, SHOW_ELEMENT)
PELMWEB_EVENT_NAME(PELMWebViewerEvents, UNEXPECTED_SOCKET_REQUEST)
PELMWEB_EVENT_NAME(PELMWebViewerEvents, VIEWER_ACTIVATED)
PELMWEB_EVENT_NAME(PELMWebViewerEvents, VIEWER_CHANGED)
PELMWEB_EVENT_NAME(PELMWebViewerEvents, VIEWER_CLOSED)
PELMWEB_EVENT_NAME(PELMWebViewerEvents, VIEWER_CREATED)
PELMWEB_EVENT_NAME(PELMWebViewerEvents, VIEWER_DESACTIVATED)
PELMWEB_EVENT_NAME(PELMWebViewerEvents, VIEWER_RENAMED)
