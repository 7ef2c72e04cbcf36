/*
 * Gives two event names through PELMWebRegisterEventName, each registered on its accessor's first
 * call and kept in a function-local static.
 */
#include "PELMWebViewerPrivateEvents.h"

#include "PELMWebViewerEvents.h"

const char* PELMWebViewerPrivateEvents::D7_ATTACHED() {
  static const char* const name = PELMWebRegisterEventName("PELMWebViewerPrivateEventsD7_ATTACHEDEvt");
  return name;
}

const char* PELMWebViewerPrivateEvents::D7_DETACHED() {
  static const char* const name = PELMWebRegisterEventName("PELMWebViewerPrivateEventsD7_DETACHEDEvt");
  return name;
}
