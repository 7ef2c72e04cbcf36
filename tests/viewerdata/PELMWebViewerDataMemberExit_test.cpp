// The two ends of the viewer application: from inside (ExitCommand) and
// asked of the hosting process over the loopback channel (ExitApplication,
// against the container simulator in a process of its own).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KORApplication.h"
#include "KORDlgCallLog.h"
#include "KOREventSubscriber.h"
#include "KORInteractiveApplication.h"
#include "KORPtr.h"
#include "PELMWebCustomBase.h"
#include "PELMWebDlgDocument.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebTestContainer.h"
#include "PELMWebViewerDataMember.h"
#include "PELMWebViewerEvents.h"

namespace {

// Records the exit event in the dialog call log, and may call ExitCommand
// again from inside it.
class ExitListener final : public KOREventSubscriber {
 public:
  explicit ExitListener(int again) : _again(again) {}
  void OnExit(const char*, void*, KORNotification*, void*, KORCallback) {
    KORDlgCallLog::Record("exit event");
    if (_again != 0) PELMWebViewerDataMember::ExitCommand(_again);
  }

 private:
  ~ExitListener() override = default;
  int _again;
};

// A main application that has no user interface to end.
class PlainApplication final : public KORApplication {};

TEST(PELMWebViewerDataMemberExit, ExitCommandStoresTheCodeFiresTheEventDetachesAndDestroysInOrder) {
  for (const int again : {0, 9}) {
    SCOPED_TRACE(again);
    PELMWebHeadlessHost host;
    KORInteractiveApplication application;
    KORApplication* previous = KORApplication::SetMainApplication(&application);
    auto listener = KORPtr<ExitListener>::Adopt(new ExitListener(again));
    listener->AddCallback(host.GetDocument()->GetCallbackManager(), PELMWebViewerEvents::APPLICATION_EXIT(),
                          &ExitListener::OnExit, nullptr);
    KORDlgCallLog::Clear();
    PELMWebViewerDataMember::ExitCommand(3);
    // A listener that asks again from inside the exit starts no second one.
    EXPECT_EQ(PELMWebCustomBase::applicationReturnCode, 3);
    EXPECT_EQ(KORDlgCallLog::Calls(), (std::vector<std::string>{"exit event", "DetachFromExternalWindow",
                                                                "KORInteractiveApplication::Destroy"}));
    EXPECT_EQ(application.GetDestroyCount(), 1);
    KORApplication::SetMainApplication(previous);
  }
}

TEST(PELMWebViewerDataMemberExit, WithoutCustomisationNothingHappensAndAPlainApplicationIsLeftAlone) {
  PELMWebCustomBase::applicationReturnCode = 0;
  KORDlgCallLog::Clear();
  PELMWebViewerDataMember::ExitCommand(4);
  EXPECT_EQ(PELMWebCustomBase::applicationReturnCode, 0);
  EXPECT_TRUE(KORDlgCallLog::Calls().empty());

  PELMWebHeadlessHost host;
  PlainApplication plain;
  KORApplication* previous = KORApplication::SetMainApplication(&plain);
  PELMWebViewerDataMember::ExitCommand(5);
  EXPECT_EQ(PELMWebCustomBase::applicationReturnCode, 5);
  EXPECT_EQ(KORDlgCallLog::Calls(), std::vector<std::string>{"DetachFromExternalWindow"});
  KORApplication::SetMainApplication(previous);
}

TEST(PELMWebViewerDataMemberExit, ExitApplicationSendsRequest11ToTheProcessPort) {
  pelmweb_test::TestContainer container;
  ASSERT_TRUE(container.Started()) << container.Error();
  {
    PELMWebHeadlessHost host(PELMWebViewerNone);
    host.GetCustom()->_socketPortOfProcess = container.ProcessPort();
    PELMWebViewerDataMember::ExitApplication();
    // No port published (-1, which must not become 65535), and a port with no
    // listener: nothing is sent, and the call returns.
    host.GetCustom()->_socketPortOfProcess = -1;
    PELMWebViewerDataMember::ExitApplication();
    host.GetCustom()->_socketPortOfProcess = container.ControlPort() == 1 ? 2 : 1;
    PELMWebViewerDataMember::ExitApplication();
  }
  container.Stop();
  const auto exchanges = container.Exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0]["port"], "process");
  EXPECT_EQ(exchanges[0]["request"], 11);
}

}  // namespace
