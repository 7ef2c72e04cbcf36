// KORLoopMessage: one message of a thread's message queue, the window handles
// and window procedures it is addressed to, and the result codes of the
// message functions (KORMessageLoop.h, KORPostThreadMessageToProcess.h).
//
// A message is a 32-bit message number and two pointer-sized parameters,
// addressed either to a window (which belongs to one thread and has a window
// procedure) or to a thread as a whole (a thread message: `window` is
// kKORNoWindow). Plain value types; thread-safe as values are.
#pragma once

#include <cstdint>
#include <functional>

#include "KORTypes.h"

// A window: an identifier given by KORCreateWindow, never reused within a
// process. It is not a pointer; a stale handle is recognised, not followed.
using KORWindow = std::uintptr_t;
inline constexpr KORWindow kKORNoWindow = 0;

// The first message number free for a program's own messages; numbers below
// it are reserved for the framework.
inline constexpr unsigned int KOR_WM_USER = 0x0400;

struct KORLoopMessage {
  KORWindow window = kKORNoWindow;  // kKORNoWindow for a thread message
  unsigned int message = 0;
  std::intptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

// A window procedure: called by KORDispatchMessage, on the window's thread,
// with the window, the message number and the two parameters. What it
// returns is what KORDispatchMessage returns.
using KORWindowProcedure =
    std::function<std::intptr_t(KORWindow window, unsigned int message, std::intptr_t wParam, std::intptr_t lParam)>;

// Failures of the message functions, beside E_INVALIDARG, E_OUTOFMEMORY and
// E_FAIL.
// A wait ended before the message came.
inline constexpr HRESULT KOR_E_TIMEOUT = static_cast<HRESULT>(0x800705B4u);
// No thread of that identifier has a message queue (in this process) or
// listens for posts (from another process).
inline constexpr HRESULT KOR_E_INVALID_THREAD = static_cast<HRESULT>(0x800705A4u);
// The window handle names no live window of this process, or one of another
// thread where the owner's thread is required.
inline constexpr HRESULT KOR_E_INVALID_WINDOW = static_cast<HRESULT>(0x80070578u);
// The receiving queue holds kKORMessageQueueLimit messages already.
inline constexpr HRESULT KOR_E_QUEUE_FULL = static_cast<HRESULT>(0x80070718u);
// The listening name of the thread is held by another socket.
inline constexpr HRESULT KOR_E_ENDPOINT_TAKEN = static_cast<HRESULT>(0x800700B7u);

// The most messages one queue holds; posts beyond fail with KOR_E_QUEUE_FULL.
inline constexpr int kKORMessageQueueLimit = 10000;
