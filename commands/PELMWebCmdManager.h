// PELMWebCmdManager: runs the interactive commands and the script targets of
// one viewer. A command is a component answering KORIWebCommand, a script
// target one answering KORIWebScript; both are named by their class. The
// manager loads a plug-in when a name is not registered yet, finds a running
// instance or makes one, arranges it by its start mode (0 shared, 1 stacked,
// 2 exclusive) among the commands that run, starts or resumes it, and keeps
// it until it reports its end (AdviseEndCommand). It follows the viewer: it
// suspends its commands when the viewer is deactivated, resumes the current
// one and the shared ones when it is activated, and stops them all when it
// closes.
//
// Lists hold one reference per entry on the commands' implementation
// objects. A command whose Stop forgets to advise its end is taken out of
// its list anyway, so the loops that stop every command always end.
//
// Reference counted (make it with new, hold it in a KORPtr). The viewer's
// user-interface thread only; plug-in loading dispatches window messages, so
// other handlers may run inside StartCommand and StartScript. Every call that
// can wait or calls out to commands holds a reference on the manager until
// it returns, so a handler or command that drops the last reference
// elsewhere does not free it under the call. When the manager goes, the
// commands it still knows are told so (SetCmdManager(nullptr)), so that one
// held elsewhere does not advise it of its end later.
#pragma once

#include <functional>
#include <memory>

#include "KOREventSubscriber.h"
#include "KORListValKORUnicodeString.h"
#include "KORPtr.h"
#include "KORRawCollPV.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"

class KORLightXmlElementItf;
class KORVizViewer;

class PELMWEB_EXPORT PELMWebCmdManager : public KOREventSubscriber {
  KOR_DECLARE_CLASS(PELMWebCmdManager)
 public:
  // What an observer hears (for hosts that report what the manager did).
  enum class Event { kStarted, kResumed, kSuspended, kStopped, kEnded, kRefused, kScriptRun };
  using Observer = std::function<void(Event event, const char* className, HRESULT result)>;

  // `viewer` may be null; with one, the manager subscribes to its
  // activation, deactivation, closing and keyboard events.
  explicit PELMWebCmdManager(KORVizViewer* viewer);

  // Starts the command class `name` on `viewer` with `arguments`, loading
  // the plug-in `archive` first when the class is not registered. The
  // result of the command's Start for a new instance; S_OK for a resumed or
  // reused one; E_FAIL when the plug-in cannot be had, the class cannot be
  // made, or its start mode is not 0, 1 or 2 (then it is not started).
  HRESULT StartCommand(KORVizViewer* viewer, const KORUnicodeString& name, const KORUnicodeString& arguments,
                       const KORUnicodeString& archive);
  // Makes a fresh script target of class `name` (loading the plug-in
  // `archive` first when needed) and runs `script` on `viewer` with it.
  // The target's result; the loader's failure; E_FAIL when it cannot be made.
  HRESULT StartScript(KORVizViewer* viewer, const KORUnicodeString& name, const KORLightXmlElementItf& script,
                      const KORUnicodeString& archive);
  // Called by a command as it ends: the manager takes it out of its list and
  // keeps it (the list's reference) until the next start, activation,
  // deactivation or close. E_FAIL for null; S_OK otherwise (also for a
  // command in no list, which is left alone).
  HRESULT AdviseEndCommand(KORBaseUnknown* command);

  // The running commands (implementation objects, borrowed), oldest first.
  int GetStackedCount() const { return _stackedCommands ? _stackedCommands->Size() : 0; }
  int GetSharedCount() const { return _sharedCommands ? _sharedCommands->Size() : 0; }
  KORBaseUnknown* GetStacked(int position) const;
  KORBaseUnknown* GetShared(int position) const;
  KORBaseUnknown* GetEndedCommand() const { return _endedCommand; }

  void SetObserver(Observer observer) { _observer = std::move(observer); }

 protected:
  // Releases what the lists still hold. With a viewer, nothing else: the
  // viewer may be gone, and its closing has stopped the commands; without
  // one, the commands are stopped first, as when a viewer closes.
  ~PELMWebCmdManager() override;

 private:
  void OnActivateViewerCB(const char* event, void* publisher, KORNotification* notification, void* data,
                          KORCallback callback);
  void OnDesactivateViewerCB(const char* event, void* publisher, KORNotification* notification, void* data,
                             KORCallback callback);
  void OnCloseViewerCB(const char* event, void* publisher, KORNotification* notification, void* data,
                       KORCallback callback);
  void OnKeyboardCB(const char* event, void* publisher, KORNotification* notification, void* data,
                    KORCallback callback);
  void InitCommandList();
  void InitScriptTargetList();

  // Stops the entry at `position` of `list`; takes it out when its Stop did
  // not advise its end.
  void StopEntry(KORRawCollPV& list, int position);
  void StopAll();
  void ReleaseEnded();
  void ReleaseLists();
  void Notify(Event event, KORBaseUnknown* command, HRESULT result) const;
  // A reference on the manager for the length of a call.
  KORPtr<PELMWebCmdManager> HoldSelf();
  static void ForgetManager(KORBaseUnknown* command);

  KORVizViewer* _viewer = nullptr;
  KORCallback _callbackIds[4] = {0, 0, 0, 0};
  KORListValKORUnicodeString _commandList;
  KORListValKORUnicodeString _scriptTargetList;
  KORBaseUnknown* _endedCommand = nullptr;
  std::unique_ptr<KORRawCollPV> _stackedCommands;
  std::unique_ptr<KORRawCollPV> _sharedCommands;
  Observer _observer;
};
