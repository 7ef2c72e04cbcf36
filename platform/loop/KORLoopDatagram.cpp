/*
 * Derives the abstract socket name a thread listens on, and packs a thread message into a
 * fixed-size datagram and back. Sender and receiver both build the name from the same user and
 * thread identifier, so they meet without exchanging anything. Encode and Check must keep the same
 * offsets: magic at 0, message number at 4, wParam at 8, lParam at 16.
 */
#include "KORLoopDatagram.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

socklen_t KORLoopDatagram::Address(uid_t uid, int threadId, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // sun_path[0] stays 0: an abstract name. Its length is what the address
  // length says, so no terminating zero belongs to it.
  const int length = std::snprintf(address->sun_path + 1, sizeof address->sun_path - 1, "pelmweb-loop-%u-%d",
                                   static_cast<unsigned int>(uid), threadId);
  // User 1000 and thread 42 give "pelmweb-loop-1000-42", 20 characters, plus 1 for the leading
  // zero and the offset of sun_path.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(length));
}

void KORLoopDatagram::Encode(unsigned int message, std::intptr_t wParam, std::intptr_t lParam,
                             unsigned char (&out)[kSize]) {
  const std::uint32_t magic = kMagic;
  const std::uint32_t number = message;
  // Widened to 64 bits so that the layout does not depend on the process's pointer size.
  const std::int64_t w = wParam;
  const std::int64_t l = lParam;
  std::memcpy(out, &magic, 4);
  std::memcpy(out + 4, &number, 4);
  std::memcpy(out + 8, &w, 8);
  std::memcpy(out + 16, &l, 8);
}

KORLoopDatagram::Verdict KORLoopDatagram::Check(const void* data, std::size_t size, std::optional<uid_t> senderUid,
                                                uid_t receiverUid, KORLoopMessage* message) {
  // The sender is judged before the content, so another user's datagram gives kForeignUser even
  // when it is malformed too.
  if (!senderUid) return Verdict::kNoCredentials;
  if (*senderUid != receiverUid) return Verdict::kForeignUser;
  if (data == nullptr || size != kSize) return Verdict::kMalformed;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::uint32_t magic = 0;
  std::memcpy(&magic, bytes, 4);
  if (magic != kMagic) return Verdict::kMalformed;
  std::uint32_t number = 0;
  std::int64_t w = 0;
  std::int64_t l = 0;
  std::memcpy(&number, bytes + 4, 4);
  std::memcpy(&w, bytes + 8, 8);
  std::memcpy(&l, bytes + 16, 8);
  // The datagram carries no window handle, so what arrives is always a thread message.
  message->window = kKORNoWindow;
  message->message = number;
  message->wParam = static_cast<std::intptr_t>(w);
  message->lParam = static_cast<std::intptr_t>(l);
  return Verdict::kAccepted;
}
