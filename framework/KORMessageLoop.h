// The per-thread message loop: every thread may own one message queue, made
// the first time the thread calls one of the functions below that need it.
// Windows belong to the thread that made them; messages posted to a window
// land in its thread's queue and are handed to the window procedure by
// KORDispatchMessage on that thread. Messages posted to a thread (thread
// messages) have no window and no procedure: the thread's own loop decides.
//
// Other processes of the same user reach a thread's queue by its thread
// identifier, once the thread has called KOROpenThreadEndpoint (see
// KORPostThreadMessageToProcess.h for the posting side and KORLoopDatagram.h
// for the socket and the rule on senders).
//
// A typical wait for a peer's wake-up:
//
//   if (FAILED(KOROpenThreadEndpoint())) ...;       // before the peer may post
//   send KORGetCurrentThreadId() to the peer;
//   HRESULT rc = KORWaitForThreadMessage(kWakeUp, -1);  // window messages run meanwhile
//
// Thread-safety: KORPostMessage and KORPostThreadMessage may be called from
// any thread. Every other function works on the calling thread's own queue
// and windows only. A child made by fork does not inherit its parent
// thread's queue: it makes one of its own at its first use (between fork and
// exec, use only KORPostThreadMessageToProcess).
#pragma once

#include <cstdint>

#include "KORLoopMessage.h"
#include "KORTypes.h"

// The kernel identifier of the calling thread (gettid): unique in the system
// while the thread runs, and what a peer names the thread by.
KOR_EXPORT int KORGetCurrentThreadId();

// Makes a window bound to the calling thread; gives its handle, or
// kKORNoWindow when `procedure` is empty or the thread's queue cannot be made.
// The window lives until KORDestroyWindow or the end of the thread.
KOR_EXPORT KORWindow KORCreateWindow(KORWindowProcedure procedure);

// Destroys a window of the calling thread. Messages for it still queued are
// dropped when dispatched. A procedure may destroy its own window while it
// runs. Fails with KOR_E_INVALID_WINDOW for a handle that names no window of
// the calling thread.
KOR_EXPORT HRESULT KORDestroyWindow(KORWindow window);

// Queues a message for `window` in its thread's queue and wakes that thread.
// Fails with KOR_E_INVALID_WINDOW when the window does not exist,
// KOR_E_QUEUE_FULL when the queue is full.
KOR_EXPORT HRESULT KORPostMessage(KORWindow window, unsigned int message, std::intptr_t wParam, std::intptr_t lParam);

// Queues a thread message for the thread `threadId` of this process. Fails
// with KOR_E_INVALID_THREAD when that thread has no queue (it has not used
// the functions of this header yet, or it has ended), KOR_E_QUEUE_FULL when
// the queue is full. Threads of other processes: KORPostThreadMessageToProcess.
KOR_EXPORT HRESULT KORPostThreadMessage(int threadId, unsigned int message, std::intptr_t wParam, std::intptr_t lParam);

// Makes the calling thread's queue (when it has none) and its listening
// socket, so that KORPostThreadMessageToProcess from other processes of the
// same user lands in it. Idempotent; the socket closes when the thread ends.
// Call it before handing KORGetCurrentThreadId() to a peer: a post that comes
// before it fails on the sender's side. Fails with KOR_E_ENDPOINT_TAKEN when
// another socket holds the thread's name, E_FAIL when no socket can be made.
KOR_EXPORT HRESULT KOROpenThreadEndpoint();

// Takes the oldest message off the calling thread's queue into `*message`.
// Gives false, leaving `*message` alone, when the queue is empty. Never waits.
KOR_EXPORT bool KORPeekMessage(KORLoopMessage* message);

// Waits until the calling thread's queue holds a message (at once when it
// already does). `timeoutMs` < 0 waits forever; 0 only looks. Gives S_OK, or
// KOR_E_TIMEOUT when the time ran out, E_FAIL when the wait itself failed.
KOR_EXPORT HRESULT KORWaitMessage(int timeoutMs);

// Calls the procedure of `message->window` with the message, on the calling
// thread, and gives what it returns. Gives 0 and calls nothing for a thread
// message, a destroyed window, or a window of another thread. An exception
// thrown by the procedure is caught and dropped here (the result is 0).
KOR_EXPORT std::intptr_t KORDispatchMessage(const KORLoopMessage* message);

// Waits until the thread message `message` arrives on the calling thread's
// queue. Meanwhile window messages are dispatched in their order (so window
// procedures run inside this call) and other thread messages are dropped; a
// window message that happens to carry the number `message` is dispatched
// too. When the message comes, the wait returns at once: messages queued
// behind it stay queued. The listening socket is opened first
// (KOROpenThreadEndpoint), so peers of other processes can post the message.
// `timeoutMs` < 0 waits forever; otherwise the wait gives up after that long,
// also while window procedures keep posting new messages.
// `received` (may be null) gets the message that ended the wait.
// Gives S_OK, KOR_E_TIMEOUT, or the failure of KOROpenThreadEndpoint.
KOR_EXPORT HRESULT KORWaitForThreadMessage(unsigned int message, int timeoutMs, KORLoopMessage* received = nullptr);

// What the calling thread's listening socket has turned away so far.
struct KORLoopStatistics {
  std::uint64_t foreignUser = 0;    // the sender ran as another user
  std::uint64_t noCredentials = 0;  // the kernel named no sender
  std::uint64_t malformed = 0;      // wrong size or wrong magic number
};
KOR_EXPORT KORLoopStatistics KORGetLoopStatistics();
