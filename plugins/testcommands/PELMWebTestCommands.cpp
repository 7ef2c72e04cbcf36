// Commands for tests, each class with fixed modes:
//   PELMWebTestCmdS<s>R<r>   start mode s (0 shared, 1 stacked, 2 exclusive)
//                            and reuse mode r (0 one-shot, 1 reused,
//                            2 renewed), for s and r in 0..2;
//   PELMWebTestCmdBadMode    start mode 7;
//   PELMWebTestCmdNoAdvise   stacked and reused, its Stop never advises;
//   PELMWebTestCmdNoSuspend  stacked and reused, its Suspend fails;
//   PELMWebTestCmdOddReuse   stacked, reuse mode 5 (neither resumed nor renewed).
// Start takes the arguments "fail" (gives E_FAIL) and "exit" (asks the
// container to end the viewer); anything else starts. Every call is appended
// to the file named by PELMWEB_TESTCMD_LOG, one line each:
// "<class>#<instance> <call>[ <arguments>]".
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KORComponentFactory.h"
#include "KORIWebCommand.h"
#include "PELMWebCmdManager.h"
#include "PELMWebViewerDataMember.h"

namespace {

std::atomic<int> instances{0};

class PELMWebTestCommandBase : public virtual KORBaseUnknown {
 public:
  HRESULT Start(KORVizViewer*, const KORUnicodeString& arguments) {
    Log("Start", arguments.ToUTF8());
    if (arguments == "fail") return E_FAIL;
    if (arguments == "exit") PELMWebViewerDataMember::ExitApplication();
    return S_OK;
  }
  HRESULT Suspend() {
    Log("Suspend");
    return _failSuspend ? E_FAIL : S_OK;
  }
  HRESULT Resume() {
    Log("Resume");
    return S_OK;
  }
  HRESULT Stop() {
    Log("Stop");
    if (_manager != nullptr && _advise) _manager->AdviseEndCommand(this);
    return S_OK;
  }
  HRESULT GetStartMode(int& mode) {
    mode = _startMode;
    return S_OK;
  }
  HRESULT GetReuseMode(int& mode) {
    mode = _reuseMode;
    return S_OK;
  }
  HRESULT SetCmdManager(PELMWebCmdManager* manager) {
    _manager = manager;
    return S_OK;
  }

 protected:
  PELMWebTestCommandBase(const char* name, int startMode, int reuseMode, bool advise, bool failSuspend)
      : _name(name),
        _number(++instances),
        _startMode(startMode),
        _reuseMode(reuseMode),
        _advise(advise),
        _failSuspend(failSuspend) {}
  ~PELMWebTestCommandBase() override { Log("Released"); }

 private:
  void Log(const char* call, const std::string& arguments = std::string()) const {
    const char* path = std::getenv("PELMWEB_TESTCMD_LOG");
    if (path == nullptr || *path == '\0') return;
    if (std::FILE* log = std::fopen(path, "a")) {
      std::fprintf(log, "%s#%d %s%s%s\n", _name, _number, call, arguments.empty() ? "" : " ", arguments.c_str());
      std::fclose(log);
    }
  }

  const char* _name;
  int _number;
  int _startMode;
  int _reuseMode;
  bool _advise;
  bool _failSuspend;
  PELMWebCmdManager* _manager = nullptr;
};

}  // namespace

// One command class with its factory and registration.
#define PELMWEB_TEST_COMMAND(Name, StartMode, ReuseMode, Advise, FailSuspend)            \
  class Name final : public PELMWebTestCommandBase {                                     \
    KOR_DECLARE_CLASS(Name)                                                              \
   public:                                                                               \
    Name() : PELMWebTestCommandBase(#Name, StartMode, ReuseMode, Advise, FailSuspend) {} \
                                                                                         \
   private:                                                                              \
    ~Name() override = default;                                                          \
  };                                                                                     \
  KOR_DECLARE_TIE_ENTRY(KORIWebCommand, Name)                                            \
  KOR_IMPLEMENT_CLASS(Name, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")     \
  KOR_DEFINE_TIE_ENTRY(KORIWebCommand, Name, KORTiePlain)                                \
  KOR_DEFINE_FACTORY(Name)                                                               \
  KOR_REGISTER_AT_LOAD(Name, KORIWebCommand)                                             \
  KOR_REGISTER_AT_LOAD(KORFactory##Name, KORICreateInstance)

PELMWEB_TEST_COMMAND(PELMWebTestCmdS0R0, 0, 0, true, false)
PELMWEB_TEST_COMMAND(PELMWebTestCmdS0R1, 0, 1, true, false)
PELMWEB_TEST_COMMAND(PELMWebTestCmdS0R2, 0, 2, true, false)
PELMWEB_TEST_COMMAND(PELMWebTestCmdS1R0, 1, 0, true, false)
PELMWEB_TEST_COMMAND(PELMWebTestCmdS1R1, 1, 1, true, false)
PELMWEB_TEST_COMMAND(PELMWebTestCmdS1R2, 1, 2, true, false)
PELMWEB_TEST_COMMAND(PELMWebTestCmdS2R0, 2, 0, true, false)
PELMWEB_TEST_COMMAND(PELMWebTestCmdS2R1, 2, 1, true, false)
PELMWEB_TEST_COMMAND(PELMWebTestCmdS2R2, 2, 2, true, false)
PELMWEB_TEST_COMMAND(PELMWebTestCmdBadMode, 7, 1, true, false)
PELMWEB_TEST_COMMAND(PELMWebTestCmdNoAdvise, 1, 1, false, false)
PELMWEB_TEST_COMMAND(PELMWebTestCmdNoSuspend, 1, 1, true, true)
PELMWEB_TEST_COMMAND(PELMWebTestCmdOddReuse, 1, 5, true, false)
