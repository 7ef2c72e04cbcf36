// The two ways the viewer application ends: asked of the hosting process over
// the loopback channel, or from inside with an exit code.
#include "KORApplication.h"
#include "KORCallbackManager.h"
#include "KORDlgToolkit.h"
#include "KORInteractiveApplication.h"
#include "PELMWebCustomBase.h"
#include "PELMWebDlgDocument.h"
#include "PELMWebSocketBase.h"
#include "PELMWebViewerDataMember.h"
#include "PELMWebViewerEvents.h"

namespace {

constexpr std::int32_t kExitRequest = 11;

// Set while ExitCommand runs, so that a subscriber that calls it again from
// the exit event does not start a second exit.
bool exiting = false;

}  // namespace

void PELMWebViewerDataMember::ExitApplication() {
  PELMWebSocketBase channel;
  try {
    channel.Connect(GetSocketPortOfProcess());
    channel.SendInteger(kExitRequest);
  } catch (const PELMWebSocketBaseException&) {
    // The caller learns nothing of the outcome.
  }
}

void PELMWebViewerDataMember::ExitCommand(int code) {
  PELMWebCustomBase* custom = PELMWebCustomBase::staticInstance;
  if (custom == nullptr || exiting) return;
  exiting = true;
  PELMWebCustomBase::applicationReturnCode = code;
  if (PELMWebDlgDocument* document = custom->_mainDocument)
    if (KORCallbackManager* callbacks = document->GetCallbackManager())
      callbacks->DispatchCallbacks(PELMWebViewerEvents::APPLICATION_EXIT(), nullptr, nullptr);
  DetachFromExternalWindow();
  // Only an interactive application can be ended from inside.
  if (auto* application = dynamic_cast<KORInteractiveApplication*>(KORApplication::MainApplication()))
    application->Destroy();
  exiting = false;
}
