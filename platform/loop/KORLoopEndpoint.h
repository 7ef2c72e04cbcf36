// KORLoopEndpoint: the listening socket of one thread's message queue, which
// other processes of the same user post thread messages to (socket name,
// datagram format and sender rule in KORLoopDatagram.h).
//
// Used by its queue's thread only; not thread-safe.
#pragma once

#include <sys/types.h>

#include <memory>

#include "KORLoopDatagram.h"
#include "KORLoopMessage.h"
#include "KORTypes.h"

class KORLoopEndpoint final {
 public:
  KORLoopEndpoint(const KORLoopEndpoint&) = delete;
  KORLoopEndpoint& operator=(const KORLoopEndpoint&) = delete;
  // Closes the socket; its name is free again at once.
  ~KORLoopEndpoint();

  // Binds the name of thread `threadId` of the calling process's real user.
  // On success `*endpoint` holds the new endpoint. Fails with
  // KOR_E_ENDPOINT_TAKEN when another socket holds the name, E_FAIL when the
  // socket cannot be made.
  static HRESULT Open(int threadId, std::unique_ptr<KORLoopEndpoint>* endpoint);

  // The socket, for poll (readable while a datagram is pending).
  int Descriptor() const { return _fd; }

  // Takes one pending datagram off the socket, without waiting. Gives false
  // when none is pending. Otherwise `*verdict` says what became of it and,
  // when it is kAccepted, `*message` holds the thread message.
  bool Receive(KORLoopDatagram::Verdict* verdict, KORLoopMessage* message);

 private:
  KORLoopEndpoint(int fd, uid_t uid) : _fd(fd), _uid(uid) {}

  int _fd;
  uid_t _uid;
};
