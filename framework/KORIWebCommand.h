// KORIWebCommand: an interactive command run by a viewer's command manager.
// Not thread-safe: the viewer's user-interface thread only.
#pragma once

#include "KORInterface.h"
#include "KORUnicodeString.h"

class KORVizViewer;
class PELMWebCmdManager;

// Start: runs a newly made command on `viewer` with the argument text.
// Suspend: the command steps aside; a failure means it cannot be suspended.
// Resume: the command becomes active again.
// Stop: the command ends; before returning it calls AdviseEndCommand(itself)
//   on the manager given by SetCmdManager.
// GetStartMode: 0 shared, 1 stacked, 2 exclusive.
// GetReuseMode: 0 one-shot (stopped once started), 1 reused (a running
//   instance is resumed), 2 renewed (each start makes a new instance).
// SetCmdManager: the manager to advise of the command's end (not owned).
#define KORIWebCommand_OPERATIONS(OP)                                                                 \
  OP(HRESULT, Start, (KORVizViewer * viewer, const KORUnicodeString& arguments), (viewer, arguments)) \
  OP(HRESULT, Suspend, (), ())                                                                        \
  OP(HRESULT, Resume, (), ())                                                                         \
  OP(HRESULT, Stop, (), ())                                                                           \
  OP(HRESULT, GetStartMode, (int& mode), (mode))                                                      \
  OP(HRESULT, GetReuseMode, (int& mode), (mode))                                                      \
  OP(HRESULT, SetCmdManager, (PELMWebCmdManager * manager), (manager))

KOR_DECLARE_INTERFACE(KORIWebCommand, 0xf6b8fd88d9e55a3eull, 0x884e1fc5fa220065ull, KORIWebCommand_OPERATIONS)
