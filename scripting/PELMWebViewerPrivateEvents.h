// PELMWebViewerPrivateEvents: the names of the events that the viewer's own
// modules exchange. Same rules as PELMWebViewerEvents.
#pragma once

#include "KOREventSubscriber.h"
#include "KORTypes.h"

class PELMWEB_EXPORT PELMWebViewerPrivateEvents : public KOREventSubscriber {
 public:
  PELMWebViewerPrivateEvents() = default;
  PELMWebViewerPrivateEvents(const PELMWebViewerPrivateEvents&) : KORBaseUnknown(), KOREventSubscriber() {}
  PELMWebViewerPrivateEvents& operator=(const PELMWebViewerPrivateEvents&) { return *this; }

  static const char* D7_ATTACHED();
  static const char* D7_DETACHED();

 protected:
  ~PELMWebViewerPrivateEvents() override = default;
};
