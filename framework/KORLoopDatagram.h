// KORLoopDatagram: how a thread message travels from one process to a thread
// of another, and which senders the receiving thread believes.
//
// Socket. A thread that called KOROpenThreadEndpoint listens on a Unix
// datagram socket in the abstract namespace (no file; it goes away with the
// socket, also when the process dies). Its name is the text
//   "pelmweb-loop-<uid>-<tid>"
// preceded by the zero byte of abstract names and not followed by one, where
// <uid> is the real user id of the process and <tid> the kernel thread id, both
// in decimal (e.g. "\0pelmweb-loop-1000-4711").
//
// Datagram. Exactly kSize bytes, in the byte order of the machine:
//   bytes 0-3    magic number kMagic (the bytes 'P', 'W', 'L', 'M' on a
//                little-endian machine)
//   bytes 4-7    message number, unsigned 32-bit
//   bytes 8-15   wParam, signed 64-bit
//   bytes 16-23  lParam, signed 64-bit
// It becomes a thread message (no window) of the receiving thread's queue.
//
// Senders. The abstract namespace has no access rights, so every process can
// send to the name; the receiver asks the kernel for the sender's
// credentials (SO_PASSCRED, SCM_CREDENTIALS) and keeps a datagram only when
// the sender's user id equals its own real user id. Datagrams without
// credentials, from another user, or malformed are dropped and counted
// (KORGetLoopStatistics). A process of another user can still take a name
// before its thread does; KOROpenThreadEndpoint then fails with
// KOR_E_ENDPOINT_TAKEN rather than listen on a name it does not hold.
//
// Static functions only; thread-safe.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "KORLoopMessage.h"
#include "KORTypes.h"

class KOR_EXPORT KORLoopDatagram final {
 public:
  static constexpr std::uint32_t kMagic = 0x4D4C5750u;
  static constexpr std::size_t kSize = 24;

  // What the receiver makes of one datagram.
  enum class Verdict { kAccepted, kMalformed, kNoCredentials, kForeignUser };

  KORLoopDatagram() = delete;

  // Fills `*address` with the socket name of thread `threadId` of user `uid`;
  // gives the address length to pass to bind, connect or sendto. Does not
  // allocate (usable in a child between fork and exec).
  static socklen_t Address(uid_t uid, int threadId, sockaddr_un* address);

  // Writes the datagram of a message into `out`.
  static void Encode(unsigned int message, std::intptr_t wParam, std::intptr_t lParam, unsigned char (&out)[kSize]);

  // Judges a received datagram of `size` bytes. `senderUid` is the user id
  // the kernel gave for the sender, or empty when it gave none;
  // `receiverUid` the receiving process's real user id. For kAccepted,
  // `*message` holds the thread message; otherwise it is left alone.
  // Credentials are judged before content.
  static Verdict Check(const void* data, std::size_t size, std::optional<uid_t> senderUid, uid_t receiverUid,
                       KORLoopMessage* message);
};
