// The command manager with the test command plug-in (commands of every start
// and reuse mode, and some that misbehave), loaded directly: what each start
// does to the running commands, read from the commands' own call log.
#include "PELMWebCmdManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KORComponent.h"
#include "KORComponentFactory.h"
#include "KORIWebCommand.h"
#include "KORIWebScript.h"
#include "KORLightXmlElement.h"
#include "KORPtr.h"
#include "KORVizViewer.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebViewerEvents.h"
#include "TestEnvironment.h"

// A stacked, reused command and a script target whose calls drop a
// reference on the manager (the one the test hands them); the command keeps
// the manager SetCmdManager gave it, for the test to read.
namespace cmd_manager_test {

// Points at the test's own reference while a start is under way and is null otherwise, so the same
// command can also be started without dropping anything.
KORPtr<PELMWebCmdManager>* droppedByCallee = nullptr;
std::weak_ptr<int> managerToken;  // alive while the manager's observer is
// Written by the callee after the drop. It also shows that the callee ran, as the test sets it to
// false before each start.
bool aliveInCallee = false;

class PELMWebTestCmdDropsManager final : public KORBaseUnknown {
  KOR_DECLARE_CLASS(PELMWebTestCmdDropsManager)
 public:
  // The drop comes before the look at the token; the other way round the result would say nothing
  // about the manager's life after it.
  HRESULT Start(KORVizViewer*, const KORUnicodeString&) {
    if (droppedByCallee) droppedByCallee->Reset();
    aliveInCallee = !managerToken.expired();
    return S_OK;
  }
  HRESULT Suspend() { return S_OK; }
  HRESULT Resume() { return S_OK; }
  // The manager learns of the end through this call. Once the manager has been taken away, Stop
  // does nothing but succeed.
  HRESULT Stop() {
    if (_manager != nullptr) _manager->AdviseEndCommand(this);
    return S_OK;
  }
  // Mode 1 puts the command on the stack, where CommandsForgetAManagerThatGoes looks for it.
  HRESULT GetStartMode(int& mode) {
    mode = 1;
    return S_OK;
  }
  HRESULT GetReuseMode(int& mode) {
    mode = 1;
    return S_OK;
  }
  // A plain pointer without a reference: the command does not keep the manager alive, so the
  // manager has to hand over null before it goes.
  HRESULT SetCmdManager(PELMWebCmdManager* manager) {
    _manager = manager;
    return S_OK;
  }
  PELMWebCmdManager* GetManager() const { return _manager; }

 private:
  // Private, so the object cannot be deleted or put on the stack from outside; it goes through its
  // reference count.
  ~PELMWebTestCmdDropsManager() override = default;
  PELMWebCmdManager* _manager = nullptr;
};

// The same probe for StartScript. It needs no modes and no manager pointer, since a script target
// is called once and not kept in a list here.
class PELMWebTestScriptDropsManager final : public KORBaseUnknown {
  KOR_DECLARE_CLASS(PELMWebTestScriptDropsManager)
 public:
  HRESULT RunScript(KORVizViewer*, const KORLightXmlElementItf&) {
    if (droppedByCallee) droppedByCallee->Reset();
    aliveInCallee = !managerToken.expired();
    return S_OK;
  }

 private:
  ~PELMWebTestScriptDropsManager() override = default;
};

}  // namespace cmd_manager_test

using cmd_manager_test::PELMWebTestCmdDropsManager;
using cmd_manager_test::PELMWebTestScriptDropsManager;
// Both classes are bound to their interfaces and registered when the test binary loads, so the
// manager can make them from the class name a test passes.
KOR_DECLARE_TIE_ENTRY(KORIWebCommand, PELMWebTestCmdDropsManager)
KOR_IMPLEMENT_CLASS(PELMWebTestCmdDropsManager, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
KOR_DEFINE_TIE_ENTRY(KORIWebCommand, PELMWebTestCmdDropsManager, KORTiePlain)
KOR_DEFINE_FACTORY(PELMWebTestCmdDropsManager)
KOR_REGISTER_AT_LOAD(PELMWebTestCmdDropsManager, KORIWebCommand)
KOR_REGISTER_AT_LOAD(KORFactoryPELMWebTestCmdDropsManager, KORICreateInstance)
KOR_DECLARE_TIE_ENTRY(KORIWebScript, PELMWebTestScriptDropsManager)
KOR_IMPLEMENT_CLASS(PELMWebTestScriptDropsManager, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
KOR_DEFINE_TIE_ENTRY(KORIWebScript, PELMWebTestScriptDropsManager, KORTiePlain)
KOR_DEFINE_FACTORY(PELMWebTestScriptDropsManager)
KOR_REGISTER_AT_LOAD(PELMWebTestScriptDropsManager, KORIWebScript)
KOR_REGISTER_AT_LOAD(KORFactoryPELMWebTestScriptDropsManager, KORICreateInstance)

namespace {

using pelmweb_test::ScopedEnv;
using pelmweb_test::TempFolder;

// Gives each test a manager, a viewer and a call log of its own. As the tests show, S0 commands go
// to the shared list, S1 to the stack, and S2 stops the stack before it takes its place; R0
// commands end at once, R1 are reused and R2 are made anew by each start.
class CmdManagerTest : public ::testing::Test {
 protected:
  // Loaded once for the suite. The plug-in path is needed for this load, so its variable is scoped
  // to this function.
  static void SetUpTestSuite() {
    ScopedEnv path("KOR_PLUGIN_PATH", PELMWEB_TEST_CONTAINER_PLUGIN_DIR);
    ASSERT_NE(KORGetEntryPoint("libPELMWebTestCommands.so"), nullptr);
  }
  // The 1 s bound keeps a start that turns to a container for an unknown class from holding up the
  // test.
  CmdManagerTest()
      : _logEnv("PELMWEB_TESTCMD_LOG", (_folder / "calls.log").c_str()),
        _noContainer("PELMWEB_CONTAINER_TIMEOUT_SECONDS", "1"),
        _manager(KORPtr<PELMWebCmdManager>::Adopt(new PELMWebCmdManager(_host.GetViewer()))) {}

  KORVizViewer* Viewer() const { return _host.GetViewer(); }
  PELMWebCmdManager& Manager() { return *_manager; }
  HRESULT Start(const char* name, const char* arguments = "") {
    return _manager->StartCommand(Viewer(), name, arguments, "TestCommands_plugin");
  }
  // The calls logged since the last look, "<class>#<n> <call>", with the
  // instances numbered from 1 in the order this test first saw them.
  std::vector<std::string> Calls() {
    // The whole log is read again at each look, and the first _seen lines are skipped. Calling
    // this and dropping the result therefore clears the set-up calls from the next comparison.
    std::vector<std::string> calls;
    std::istringstream log(pelmweb_test::ReadTextFile(_folder / "calls.log").value_or(""));
    int line = 0;
    for (std::string text; std::getline(log, text); ++line) {
      if (line < _seen) continue;
      const std::size_t hash = text.find('#');
      const std::size_t space = text.find(' ', hash);
      const int raw = std::stoi(text.substr(hash + 1, space - hash - 1));
      // C++17 evaluates the right side first, so the size does not count the new entry yet: if the
      // first line is "X#7 Start", 7 maps to 0 + 1 and the line becomes "X#1 Start". The map
      // outlives the look, so an instance keeps its number for the whole test.
      if (_numbers.count(raw) == 0) _numbers[raw] = static_cast<int>(_numbers.size()) + 1;
      calls.push_back(text.substr(0, hash + 1) + std::to_string(_numbers[raw]) + text.substr(space));
    }
    _seen += static_cast<int>(calls.size());
    return calls;
  }
  std::vector<std::string> Stack() const {
    return ClassNames(&PELMWebCmdManager::GetStacked, _manager->GetStackedCount());
  }
  std::vector<std::string> Shared() const {
    return ClassNames(&PELMWebCmdManager::GetShared, _manager->GetSharedCount());
  }
  void Fire(const char* event) { Viewer()->GetCallbackManager()->DispatchCallbacks(event, nullptr, Viewer()); }

 private:
  // The two lists differ in their getter and count alone. Positions run from 1, and for the stack
  // the last one is the current command.
  std::vector<std::string> ClassNames(KORBaseUnknown* (PELMWebCmdManager::*get)(int) const, int count) const {
    std::vector<std::string> names;
    // The manager is dereferenced first because ->* does not go through a class's own operator->.
    for (int i = 1; i <= count; ++i) names.push_back(((*_manager).*get)(i)->IsA());
    return names;
  }

  // The order of the members matters: the folder must exist before its path goes into the
  // environment. Destruction runs backwards, so the manager goes first, while the viewer, the log
  // variable and the folder are still there for the commands it stops.
  TempFolder _folder;
  ScopedEnv _logEnv;
  ScopedEnv _noContainer;
  PELMWebHeadlessHost _host;
  KORPtr<PELMWebCmdManager> _manager;
  int _seen = 0;
  std::map<int, int> _numbers;
};

using CallList = std::vector<std::string>;
using Names = std::vector<std::string>;

TEST_F(CmdManagerTest, AReusedStackedCommandComesBackOnTop) {
  ASSERT_EQ(Start("PELMWebTestCmdS1R1", "a"), S_OK);
  ASSERT_EQ(Start("PELMWebTestCmdS1R2", "x"), S_OK);
  // Deeper in the stack: moved to the top, the current one suspended.
  ASSERT_EQ(Start("PELMWebTestCmdS1R1"), S_OK);
  EXPECT_EQ(Stack(), (Names{"PELMWebTestCmdS1R2", "PELMWebTestCmdS1R1"}));
  // Already current: resumed, and the one below suspended once more.
  ASSERT_EQ(Start("PELMWebTestCmdS1R1"), S_OK);
  EXPECT_EQ(Stack(), (Names{"PELMWebTestCmdS1R2", "PELMWebTestCmdS1R1"}));
  const CallList calls = Calls();
  // The second start suspends #1, the third suspends #2 and resumes #1, and the fourth suspends #2
  // again although it is already suspended. A reused command gets Resume and no second Start.
  const CallList expected = {"PELMWebTestCmdS1R1#1 Start a", "PELMWebTestCmdS1R1#1 Suspend",
                             "PELMWebTestCmdS1R2#2 Start x", "PELMWebTestCmdS1R2#2 Suspend",
                             "PELMWebTestCmdS1R1#1 Resume",  "PELMWebTestCmdS1R2#2 Suspend",
                             "PELMWebTestCmdS1R1#1 Resume"};
  EXPECT_EQ(calls, expected);
}

TEST_F(CmdManagerTest, RenewedCommandsRunBesideTheirElders) {
  for (const char* name : {"PELMWebTestCmdS0R2", "PELMWebTestCmdS0R2", "PELMWebTestCmdS1R2", "PELMWebTestCmdS1R2"})
    ASSERT_EQ(Start(name), S_OK) << name;
  EXPECT_EQ(Shared(), (Names{"PELMWebTestCmdS0R2", "PELMWebTestCmdS0R2"}));
  EXPECT_EQ(Stack(), (Names{"PELMWebTestCmdS1R2", "PELMWebTestCmdS1R2"}));
  // Equal names could also mean one object listed twice; different pointers prove two instances.
  EXPECT_NE(Manager().GetShared(1), Manager().GetShared(2));
}

TEST_F(CmdManagerTest, AnExclusiveCommandStopsTheStackNewestFirst) {
  Start("PELMWebTestCmdS1R2");
  Start("PELMWebTestCmdS1R1");
  Start("PELMWebTestCmdS0R1");
  // Uses up the three starts and fixes the numbers: S1R2 is #1, S1R1 is #2 and S0R1 is #3, so the
  // exclusive command below is #4.
  Calls();
  ASSERT_EQ(Start("PELMWebTestCmdS2R1"), S_OK);
  // Both commands are stopped before either is released, and the new one starts after that. The
  // shared #3 has no line, as an exclusive start leaves the shared list alone.
  EXPECT_EQ(Calls(),
            (CallList{"PELMWebTestCmdS1R1#2 Stop", "PELMWebTestCmdS1R2#1 Stop", "PELMWebTestCmdS1R1#2 Released",
                      "PELMWebTestCmdS1R2#1 Released", "PELMWebTestCmdS2R1#4 Start"}));
  EXPECT_EQ(Stack(), Names{"PELMWebTestCmdS2R1"});
  EXPECT_EQ(Shared(), Names{"PELMWebTestCmdS0R1"});
}

TEST_F(CmdManagerTest, AOneShotCommandLeavesNothingBehind) {
  ASSERT_EQ(Start("PELMWebTestCmdS0R0"), S_OK);
  ASSERT_EQ(Start("PELMWebTestCmdS1R0", "fail"), E_FAIL);  // Start's own result
  EXPECT_EQ(Manager().GetSharedCount() + Manager().GetStackedCount(), 0);
  ASSERT_NE(Manager().GetEndedCommand(), nullptr);
  EXPECT_STREQ(Manager().GetEndedCommand()->IsA(), "PELMWebTestCmdS1R0");
  // The second command has no Released line: the manager still holds it as the ended command,
  // which is why GetEndedCommand could be read above.
  EXPECT_EQ(Calls(),
            (CallList{"PELMWebTestCmdS0R0#1 Start", "PELMWebTestCmdS0R0#1 Stop", "PELMWebTestCmdS0R0#1 Released",
                      "PELMWebTestCmdS1R0#2 Start fail", "PELMWebTestCmdS1R0#2 Stop"}));
}

TEST_F(CmdManagerTest, RefusalsStartNothing) {
  Start("PELMWebTestCmdS1R1");
  Calls();
  // Unknown class, no container to ask (no port): E_FAIL, nothing touched.
  EXPECT_EQ(Start("PELMWebNoSuchCmd"), E_FAIL);
  // A start mode the manager does not know: not placed, not started.
  EXPECT_EQ(Start("PELMWebTestCmdBadMode"), E_FAIL);
  // The command had to be made before it could be asked for its start mode, so its release is the
  // one trace it leaves. The unknown class made no instance and took no number.
  EXPECT_EQ(Calls(), CallList{"PELMWebTestCmdBadMode#2 Released"});
  EXPECT_EQ(Stack(), Names{"PELMWebTestCmdS1R1"});
  // A found instance that is neither resumed nor renewed stays, once.
  Start("PELMWebTestCmdOddReuse");
  Start("PELMWebTestCmdOddReuse");
  EXPECT_EQ(Stack(), (Names{"PELMWebTestCmdS1R1", "PELMWebTestCmdOddReuse"}));
}

TEST_F(CmdManagerTest, DeactivationSuspendsAllActivationResumesTheCurrentAndTheShared) {
  Start("PELMWebTestCmdS1R2");
  Start("PELMWebTestCmdNoSuspend");
  Start("PELMWebTestCmdS1R1");
  Start("PELMWebTestCmdS0R1");
  Calls();
  Fire(PELMWebViewerEvents::VIEWER_DESACTIVATED());
  // The stack is walked from the bottom up, then the shared list. NoSuspend is stopped right after
  // its Suspend, which takes it off the stack during the walk; its release comes after the last
  // Suspend, so the walk does not meet a freed command.
  EXPECT_EQ(Calls(), (CallList{"PELMWebTestCmdS1R2#1 Suspend", "PELMWebTestCmdNoSuspend#2 Suspend",
                               "PELMWebTestCmdNoSuspend#2 Stop", "PELMWebTestCmdS1R1#3 Suspend",
                               "PELMWebTestCmdS0R1#4 Suspend", "PELMWebTestCmdNoSuspend#2 Released"}));
  // S1R2 stays suspended, since of the stack just the top command is resumed.
  Fire(PELMWebViewerEvents::VIEWER_ACTIVATED());
  EXPECT_EQ(Calls(), (CallList{"PELMWebTestCmdS1R1#3 Resume", "PELMWebTestCmdS0R1#4 Resume"}));
}

TEST_F(CmdManagerTest, ClosingStopsEveryCommandEvenOnesThatNeverAdvise) {
  Start("PELMWebTestCmdS1R1");
  Start("PELMWebTestCmdNoAdvise");
  Start("PELMWebTestCmdS0R1");
  Calls();
  Fire(PELMWebViewerEvents::VIEWER_CLOSED());
  EXPECT_EQ(Manager().GetStackedCount() + Manager().GetSharedCount(), 0);
  const CallList calls = Calls();
  // NoAdvise was started last on the stack, so it is stopped first. It does not report its own
  // end, and the manager must let it go all the same.
  EXPECT_EQ(calls.front(), "PELMWebTestCmdNoAdvise#2 Stop");
  // Exactly one release: 0 would be a leak, 2 a reference given back twice.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("PELMWebTestCmdNoAdvise#2 Released")), 1);
  // After the close the lists are gone: a start is refused.
  EXPECT_EQ(Start("PELMWebTestCmdS1R1"), E_FAIL);
}

TEST_F(CmdManagerTest, AdviseEndCommandKeepsOnlyWhatAListHeld) {
  EXPECT_EQ(Manager().AdviseEndCommand(nullptr), E_FAIL);
  Start("PELMWebTestCmdS1R1");
  // A plain pointer is enough here, because the manager keeps a reference throughout: first in the
  // stack, then as the ended command.
  KORBaseUnknown* command = Manager().GetStacked(1);
  const ULONG before = command->RefCount();
  EXPECT_EQ(Manager().AdviseEndCommand(command), S_OK);
  EXPECT_EQ(Manager().GetEndedCommand(), command);
  EXPECT_EQ(command->RefCount(), before);                // the list's reference moved over
  EXPECT_EQ(Manager().AdviseEndCommand(command), S_OK);  // in no list now: left alone
  EXPECT_EQ(command->RefCount(), before);
}

// Without a viewer no closing event can arrive, which leaves the destructor as the one place to
// stop the commands. The test stands outside the fixture, so it loads the plug-in library itself
// and also works when run alone.
TEST(PELMWebCmdManager, WithoutAViewerTheDestructorStopsTheCommands) {
  TempFolder folder;
  ScopedEnv log("PELMWEB_TESTCMD_LOG", (folder / "calls.log").c_str());
  ScopedEnv path("KOR_PLUGIN_PATH", PELMWEB_TEST_CONTAINER_PLUGIN_DIR);
  ASSERT_NE(KORGetEntryPoint("libPELMWebTestCommands.so"), nullptr);
  {
    auto manager = KORPtr<PELMWebCmdManager>::Adopt(new PELMWebCmdManager(nullptr));
    EXPECT_EQ(manager->StartCommand(nullptr, "PELMWebTestCmdS1R1", "", ""), S_OK);
  }
  std::istringstream calls(pelmweb_test::ReadTextFile(folder / "calls.log").value_or(""));
  std::vector<std::string> what;
  // Keeps what follows the first space, as the instance numbers in the log are not renumbered
  // here: "PELMWebTestCmdS1R1#7 Stop" gives "Stop".
  for (std::string line; std::getline(calls, line);) what.push_back(line.substr(line.find(' ') + 1));
  EXPECT_EQ(what, (std::vector<std::string>{"Start", "Stop", "Released"}));
}

// A command or script target that drops the last reference on the manager
// from inside its call: the manager stays alive until its own call returns,
// and goes then.
TEST(PELMWebCmdManager, ACalleeDroppingTheLastReferenceDoesNotFreeTheManagerUnderItsCall) {
  // Declared outside the loop, so the viewer outlives both managers.
  PELMWebHeadlessHost host;
  using namespace cmd_manager_test;
  for (const bool script : {false, true}) {
    SCOPED_TRACE(script ? "StartScript" : "StartCommand");
    auto manager = KORPtr<PELMWebCmdManager>::Adopt(new PELMWebCmdManager(host.GetViewer()));
    auto token = std::make_shared<int>(0);
    managerToken = token;
    // The observer's copy of the token becomes the last one after the reset below, so the token
    // expires when the manager destroys its observer.
    manager->SetObserver([token](PELMWebCmdManager::Event, const char*, HRESULT) {});
    token.reset();
    // The callee empties `manager` during the call, so the call goes through a plain pointer,
    // which must not be used once it has returned.
    PELMWebCmdManager* raw = manager.Get();
    droppedByCallee = &manager;
    aliveInCallee = false;
    KORLightXmlElement element;
    const HRESULT result = script ? raw->StartScript(host.GetViewer(), "PELMWebTestScriptDropsManager", element, "")
                                  : raw->StartCommand(host.GetViewer(), "PELMWebTestCmdDropsManager", "", "");
    // `manager` ends with this round, and a later start must not reach it through the global.
    droppedByCallee = nullptr;
    EXPECT_EQ(result, S_OK);
    EXPECT_TRUE(aliveInCallee);
    EXPECT_TRUE(managerToken.expired());  // gone once the call returned
  }
}

// A manager that goes while its viewer is still open leaves its commands
// without a manager: one held elsewhere that ends later advises nobody.
TEST(PELMWebCmdManager, CommandsForgetAManagerThatGoes) {
  PELMWebHeadlessHost host;
  auto manager = KORPtr<PELMWebCmdManager>::Adopt(new PELMWebCmdManager(host.GetViewer()));
  ASSERT_EQ(manager->StartCommand(host.GetViewer(), "PELMWebTestCmdDropsManager", "", ""), S_OK);
  ASSERT_EQ(manager->GetStackedCount(), 1);
  // A reference of the test's own keeps the command alive after the manager has released it.
  auto held = KORPtr<KORBaseUnknown>::Share(manager->GetStacked(1));
  // GetManager belongs to the test class and not to the command interface, hence the cast to the
  // concrete type.
  auto* command = dynamic_cast<PELMWebTestCmdDropsManager*>(held.Get());
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->GetManager(), manager.Get());
  manager.Reset();
  // Without this reset the command would keep a dangling pointer, and the Stop below would call
  // into a freed manager.
  EXPECT_EQ(command->GetManager(), nullptr);
  KORQuery<KORIWebCommand>(held.Get())->Stop();  // advises nobody
}

}  // namespace
