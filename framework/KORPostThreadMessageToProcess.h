// KORPostThreadMessageToProcess: the posting side of the cross-process
// thread message, for a peer process that knows only a thread's identifier
// (the value KORGetCurrentThreadId gave in the receiving process, e.g. sent
// to the peer over a socket).
//
// The peer calls it once per message: it sends one datagram (format and
// socket name in KORLoopDatagram.h) from a socket of its own and returns
// without waiting for the receiver. The message reaches the thread only if
// the thread has opened its endpoint (KOROpenThreadEndpoint) and the caller
// runs as the same user: the socket name carries the caller's user id, and
// the receiver drops datagrams whose sender is of another user. Posts of one
// caller to one thread arrive in order.
// Thread-safe; allocates nothing, so a child may call it between fork and
// exec.
#pragma once

#include <cstdint>

#include "KORLoopMessage.h"
#include "KORTypes.h"

// Posts the thread message (`message`, `wParam`, `lParam`) to thread
// `threadId` of whichever process of the calling user listens under that id.
// Gives S_OK when the datagram was handed to the receiver's socket;
// E_INVALIDARG for a thread id below 1; KOR_E_INVALID_THREAD when no thread
// listens under that id (never opened its endpoint, or has ended);
// KOR_E_QUEUE_FULL when the receiver's socket holds too many datagrams
// already; E_FAIL for any other failure of the socket calls. A post that
// succeeded can still be dropped by the receiver when its user differs.
KOR_EXPORT HRESULT KORPostThreadMessageToProcess(int threadId, unsigned int message, std::intptr_t wParam,
                                                 std::intptr_t lParam);
