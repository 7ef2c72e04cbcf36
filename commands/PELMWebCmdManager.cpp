#include "PELMWebCmdManager.h"

#include "KORCommand.h"
#include "KORComponent.h"
#include "KORDialog.h"
#include "KORIWebCommand.h"
#include "KORIWebScript.h"
#include "KORLightXmlElementItf.h"
#include "KORMetaClass.h"
#include "KORPtr.h"
#include "KORVizViewer.h"
#include "PELMWebPluginLoader.h"
#include "PELMWebViewerDataMember.h"
#include "PELMWebViewerEvents.h"

KOR_IMPLEMENT_CLASS(PELMWebCmdManager, KORTypeOfClassImplementation, KOREventSubscriber, "KORNull")

namespace {

// What GetStartMode reports. Stacked and exclusive commands share the stacked list, but an
// exclusive one first stops what is there. Another value is refused when the command is to be
// placed.
enum StartMode { kShared = 0, kStacked = 1, kExclusive = 2 };
// What GetReuseMode reports, applied when an instance of the class is already listed: end it,
// resume it, or leave it and make another. One-shot also ends a fresh instance right after its
// Start.
enum ReuseMode { kOneShot = 0, kReused = 1, kRenewed = 2 };
// Indexes into _callbackIds, so the values must stay within its four slots.
enum Subscription { kDeactivated = 0, kActivated = 1, kClosed = 2, kKeyboard = 3 };

void FillList(KORListValKORUnicodeString& list, const char* interfaceName) {
  list.RemoveAll();
  for (const KORSupportedClass* entry = KORMetaClass::ListOfSupportedClass(interfaceName); entry != nullptr;
       entry = entry->GetNext())
    list.Append(KORUnicodeString(entry->GetClassName()));
}

KORBaseUnknown* Entry(const KORRawCollPV& list, int position) { return static_cast<KORBaseUnknown*>(list[position]); }

// The first entry of `list` of class `name` that answers KORIWebCommand.
KORPtr<KORIWebCommand> FindRunning(const KORRawCollPV* list, const KORUnicodeString& name) {
  if (list == nullptr) return nullptr;
  // Positions count from 1 and the oldest comes first: with two instances of one class, which
  // reuse mode 2 allows, the older one is found.
  for (int i = 1; i <= list->Size(); ++i) {
    KORBaseUnknown* entry = Entry(*list, i);
    if (entry != nullptr && name == entry->IsA())
      if (KORPtr<KORIWebCommand> command = KORQuery<KORIWebCommand>(entry)) return command;
  }
  return nullptr;
}

}  // namespace

PELMWebCmdManager::PELMWebCmdManager(KORVizViewer* viewer)
    : _viewer(viewer),
      _stackedCommands(std::make_unique<KORRawCollPV>()),
      _sharedCommands(std::make_unique<KORRawCollPV>()) {
  InitCommandList();
  InitScriptTargetList();
  if (_viewer == nullptr) return;
  KORCallbackManager* callbacks = _viewer->GetCallbackManager();
  _callbackIds[kDeactivated] = AddCallback(callbacks, PELMWebViewerEvents::VIEWER_DESACTIVATED(),
                                           &PELMWebCmdManager::OnDesactivateViewerCB, nullptr);
  _callbackIds[kActivated] =
      AddCallback(callbacks, PELMWebViewerEvents::VIEWER_ACTIVATED(), &PELMWebCmdManager::OnActivateViewerCB, nullptr);
  _callbackIds[kClosed] =
      AddCallback(callbacks, PELMWebViewerEvents::VIEWER_CLOSED(), &PELMWebCmdManager::OnCloseViewerCB, nullptr);
  _callbackIds[kKeyboard] =
      AddCallback(callbacks, PELMWebViewerEvents::KEYBOARD_EVENT(), &PELMWebCmdManager::OnKeyboardCB, nullptr);
}

PELMWebCmdManager::~PELMWebCmdManager() {
  if (_viewer != nullptr) {
    _viewer = nullptr;
  } else {
    StopAll();
  }
  // A command held elsewhere may end later: it must not advise a manager
  // that is gone.
  for (KORRawCollPV* list : {_stackedCommands.get(), _sharedCommands.get()})
    if (list != nullptr)
      for (int i = 1; i <= list->Size(); ++i) ForgetManager(Entry(*list, i));
  ReleaseEnded();
  ReleaseLists();
}

void PELMWebCmdManager::ForgetManager(KORBaseUnknown* command) {
  if (KORPtr<KORIWebCommand> itf = KORQuery<KORIWebCommand>(command)) itf->SetCmdManager(nullptr);
}

KORPtr<PELMWebCmdManager> PELMWebCmdManager::HoldSelf() { return KORPtr<PELMWebCmdManager>::Share(this); }

void PELMWebCmdManager::InitCommandList() { FillList(_commandList, "KORIWebCommand"); }

void PELMWebCmdManager::InitScriptTargetList() { FillList(_scriptTargetList, "KORIWebScript"); }

KORBaseUnknown* PELMWebCmdManager::GetStacked(int position) const {
  return _stackedCommands ? Entry(*_stackedCommands, position) : nullptr;
}

KORBaseUnknown* PELMWebCmdManager::GetShared(int position) const {
  return _sharedCommands ? Entry(*_sharedCommands, position) : nullptr;
}

void PELMWebCmdManager::Notify(Event event, KORBaseUnknown* command, HRESULT result) const {
  if (_observer) _observer(event, command ? command->IsA() : "", result);
}

HRESULT PELMWebCmdManager::StartCommand(KORVizViewer* viewer, const KORUnicodeString& name,
                                        const KORUnicodeString& arguments, const KORUnicodeString& archive) {
  // Alive to the end of the call: the wait for the container dispatches
  // window messages, and the commands called may drop the last reference.
  const KORPtr<PELMWebCmdManager> self = HoldSelf();
  // 1. An unknown class: its plug-in first.
  if (_commandList.Locate(name) == 0) {
    const HRESULT loaded = PELMWebPluginLoader::LoadPlugin(archive, 1);
    InitCommandList();
    if (FAILED(loaded)) {
      if (_observer) _observer(Event::kRefused, name.ToUTF8().c_str(), loaded);
      return E_FAIL;
    }
  }

  // 2. A running instance: the stack first, then the shared commands.
  KORPtr<KORIWebCommand> command = FindRunning(_stackedCommands.get(), name);
  KORRawCollPV* foundIn = _stackedCommands.get();
  if (!command) {
    command = FindRunning(_sharedCommands.get(), name);
    foundIn = _sharedCommands.get();
  }

  // 3. What the found instance's reuse mode makes of it.
  bool toStart = false;
  bool toResume = false;
  bool toPlace = true;
  if (command) {
    int reuse = kOneShot;
    command->GetReuseMode(reuse);
    if (reuse == kReused) {
      KORBaseUnknown* impl = command->GetImpl();
      if (foundIn->RemoveValue(impl) != 0) impl->Release();
      toResume = true;
    } else if (reuse == kRenewed) {
      command.Reset();
    } else {
      // Neither started nor resumed: it stays where it is, once.
      toPlace = false;
    }
  }

  // 4. A new instance, under the viewer's dialog in the command tree.
  if (!command) {
    const std::string className = name.ToUTF8();
    void* made = nullptr;
    if (FAILED(KORInstantiateComponent(className.c_str(), KORIWebCommand::ClassId(), &made)) || made == nullptr) {
      if (_observer) _observer(Event::kRefused, className.c_str(), E_FAIL);
      return E_FAIL;
    }
    command = KORPtr<KORIWebCommand>::Adopt(static_cast<KORIWebCommand*>(made));
    if (auto* tree = dynamic_cast<KORCommand*>(command->GetImpl()))
      if (KORDialog* dialog = PELMWebViewerDataMember::GetDlgViewer(viewer)) tree->SetFather(dialog);
    toStart = true;
  }

  // 5. The command's modes and implementation object.
  command->SetCmdManager(this);
  int startMode = -1;
  int reuseMode = kOneShot;
  command->GetStartMode(startMode);
  command->GetReuseMode(reuseMode);
  KORBaseUnknown* impl = command->GetImpl();

  // 6. Its place among the running commands.
  HRESULT result = S_OK;
  if (toPlace) {
    if (startMode == kShared && _sharedCommands) {
      impl->AddRef();
      _sharedCommands->Append(impl);
    } else if (startMode == kStacked && _stackedCommands) {
      if (const int size = _stackedCommands->Size(); size > 0)
        if (KORPtr<KORIWebCommand> current = KORQuery<KORIWebCommand>(Entry(*_stackedCommands, size))) {
          current->Suspend();
          Notify(Event::kSuspended, current->GetImpl(), S_OK);
        }
      impl->AddRef();
      _stackedCommands->Append(impl);
    } else if (startMode == kExclusive && _stackedCommands) {
      while (_stackedCommands && _stackedCommands->Size() > 0) StopEntry(*_stackedCommands, _stackedCommands->Size());
      impl->AddRef();
      _stackedCommands->Append(impl);
    } else {
      // An unknown start mode: the command is neither placed nor started,
      // and has no manager to advise.
      command->SetCmdManager(nullptr);
      Notify(Event::kRefused, impl, E_FAIL);
      return E_FAIL;
    }
  }

  // 7. The command that ended last goes now.
  ReleaseEnded();

  // 8. Start a new instance, resume a found one.
  if (toStart) {
    result = command->Start(viewer, arguments);
    Notify(Event::kStarted, impl, result);
  } else if (toResume) {
    command->Resume();
    Notify(Event::kResumed, impl, result);
  }

  // 9. A one-shot command ends at once.
  if (reuseMode == kOneShot) {
    KORRawCollPV* list = startMode == kShared ? _sharedCommands.get() : _stackedCommands.get();
    const int position = list ? list->Locate(impl) : 0;
    if (position > 0) {
      StopEntry(*list, position);
    } else {
      Notify(Event::kStopped, impl, S_OK);
      command->Stop();
    }
  }
  return result;
}

HRESULT PELMWebCmdManager::StartScript(KORVizViewer* viewer, const KORUnicodeString& name,
                                       const KORLightXmlElementItf& script, const KORUnicodeString& archive) {
  const KORPtr<PELMWebCmdManager> self = HoldSelf();  // as in StartCommand
  if (_scriptTargetList.Locate(name) == 0) {
    const HRESULT loaded = PELMWebPluginLoader::LoadPlugin(archive, 1);
    InitScriptTargetList();
    if (FAILED(loaded)) return loaded;
  }
  void* made = nullptr;
  const std::string className = name.ToUTF8();
  if (FAILED(KORInstantiateComponent(className.c_str(), KORIWebScript::ClassId(), &made)) || made == nullptr)
    return E_FAIL;
  auto target = KORPtr<KORIWebScript>::Adopt(static_cast<KORIWebScript*>(made));
  const HRESULT result = target->RunScript(viewer, script);
  if (_observer) _observer(Event::kScriptRun, className.c_str(), result);
  return result;
}

HRESULT PELMWebCmdManager::AdviseEndCommand(KORBaseUnknown* command) {
  if (command == nullptr) return E_FAIL;
  // Held as the other calls are; not while the manager is being destroyed
  // (its commands end then, and no reference is left to hold).
  const KORPtr<PELMWebCmdManager> self = RefCount() > 0 ? HoldSelf() : KORPtr<PELMWebCmdManager>();
  KORBaseUnknown* impl = command->GetImpl();
  int startMode = kShared;
  if (KORPtr<KORIWebCommand> itf = KORQuery<KORIWebCommand>(command)) itf->GetStartMode(startMode);
  KORRawCollPV* list = startMode == kShared ? _sharedCommands.get() : _stackedCommands.get();
  // Only a command that a list held is kept: it takes over that reference.
  if (list != nullptr && list->RemoveValue(impl) != 0) {
    ReleaseEnded();
    _endedCommand = impl;
    Notify(Event::kEnded, impl, S_OK);
  }
  return S_OK;
}

void PELMWebCmdManager::StopEntry(KORRawCollPV& list, int position) {
  KORBaseUnknown* entry = Entry(list, position);
  if (entry == nullptr) return;
  // Alive for the call, whatever the command does with its list entry.
  KORPtr<KORBaseUnknown> keep = KORPtr<KORBaseUnknown>::Share(entry);
  if (KORPtr<KORIWebCommand> command = KORQuery<KORIWebCommand>(entry)) {
    Notify(Event::kStopped, entry, S_OK);
    command->Stop();
  }
  // A command that did not advise its end leaves its list all the same.
  if (list.RemoveValue(entry) != 0) {
    ForgetManager(entry);
    entry->Release();
  }
}

// The stack is emptied from its top, then the shared commands from the oldest. The size is read
// again on each pass because a Stop can remove entries itself.
void PELMWebCmdManager::StopAll() {
  while (_stackedCommands && _stackedCommands->Size() > 0) StopEntry(*_stackedCommands, _stackedCommands->Size());
  _stackedCommands.reset();
  while (_sharedCommands && _sharedCommands->Size() > 0) StopEntry(*_sharedCommands, 1);
  _sharedCommands.reset();
}

void PELMWebCmdManager::ReleaseEnded() {
  // An ended command is in no list: it has nothing more to advise.
  if (KORBaseUnknown* ended = std::exchange(_endedCommand, nullptr)) {
    ForgetManager(ended);
    ended->Release();
  }
}

void PELMWebCmdManager::ReleaseLists() {
  for (KORRawCollPV* list : {_stackedCommands.get(), _sharedCommands.get()}) {
    if (list == nullptr) continue;
    while (list->Size() > 0) {
      auto* entry = Entry(*list, list->Size());
      // Taken out before Release, so no pointer to a destroyed object stays in the list.
      list->RemovePosition(list->Size());
      if (entry) entry->Release();
    }
  }
}

void PELMWebCmdManager::OnDesactivateViewerCB(const char*, void*, KORNotification*, void*, KORCallback) {
  const KORPtr<PELMWebCmdManager> self = HoldSelf();  // the commands called may drop the last reference
  for (KORRawCollPV* list : {_stackedCommands.get(), _sharedCommands.get()}) {
    if (list == nullptr) continue;
    int position = 1;
    while (position <= list->Size()) {
      KORBaseUnknown* entry = Entry(*list, position);
      KORPtr<KORIWebCommand> command = KORQuery<KORIWebCommand>(entry);
      if (command && SUCCEEDED(command->Suspend())) {
        Notify(Event::kSuspended, entry, S_OK);
        ++position;
      } else {
        // It cannot step aside: it ends, and the next entry takes its place.
        StopEntry(*list, position);
      }
    }
  }
  ReleaseEnded();
}

void PELMWebCmdManager::OnActivateViewerCB(const char*, void*, KORNotification*, void*, KORCallback) {
  const KORPtr<PELMWebCmdManager> self = HoldSelf();  // the commands called may drop the last reference
  if (_stackedCommands && _stackedCommands->Size() > 0)
    if (KORPtr<KORIWebCommand> current = KORQuery<KORIWebCommand>(Entry(*_stackedCommands, _stackedCommands->Size()))) {
      current->Resume();
      Notify(Event::kResumed, current->GetImpl(), S_OK);
    }
  if (_sharedCommands)
    for (int i = 1; i <= _sharedCommands->Size(); ++i)
      if (KORPtr<KORIWebCommand> shared = KORQuery<KORIWebCommand>(Entry(*_sharedCommands, i))) {
        shared->Resume();
        Notify(Event::kResumed, shared->GetImpl(), S_OK);
      }
  ReleaseEnded();
}

void PELMWebCmdManager::OnCloseViewerCB(const char*, void*, KORNotification*, void*, KORCallback) {
  const KORPtr<PELMWebCmdManager> self = HoldSelf();  // the commands called may drop the last reference
  if (_viewer != nullptr) {
    for (KORCallback& id : _callbackIds)
      if (id != 0) {
        RemoveCallback(_viewer->GetCallbackManager(), id);
        id = 0;
      }
  }
  StopAll();
  ReleaseEnded();
}

void PELMWebCmdManager::OnKeyboardCB(const char*, void*, KORNotification*, void*, KORCallback) {}
