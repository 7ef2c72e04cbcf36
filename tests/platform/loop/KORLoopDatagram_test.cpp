/*
 * Checks the fixed-size datagram that carries a thread message: the socket address it goes to, the
 * way from Encode through Check back to a message, and the verdict on each kind of bad input.
 * Check receives the bytes, the sender's uid and the receiver's uid as plain arguments, so each
 * case is one table row.
 */
#include "KORLoopDatagram.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

TEST(KORLoopDatagram, AddressIsTheAbstractNameOfUserAndThread) {
  sockaddr_un address;
  const socklen_t length = KORLoopDatagram::Address(1000, 4711, &address);
  EXPECT_EQ(address.sun_family, AF_UNIX);
  // An abstract name starts with a zero byte and has no terminator, so its end comes only from the
  // returned length: here 1 + 22 = 23 bytes.
  const std::string name(address.sun_path, length - offsetof(sockaddr_un, sun_path));
  EXPECT_EQ(name, std::string("\0pelmweb-loop-1000-4711", 23));
}

TEST(KORLoopDatagram, EncodedMessagesComeBackWhole) {
  // The extreme values show that no bits or signs are lost on the way.
  const KORLoopMessage rows[] = {
      {kKORNoWindow, 0x0414, 0, 0},
      {kKORNoWindow, 0, INTPTR_MIN, INTPTR_MAX},
      {kKORNoWindow, 0xFFFFFFFFu, -1, 1},
  };
  for (const KORLoopMessage& row : rows) {
    SCOPED_TRACE(row.message);
    unsigned char bytes[KORLoopDatagram::kSize];
    KORLoopDatagram::Encode(row.message, row.wParam, row.lParam, bytes);
    // Filled with other values first, so that a field Check forgets to write is noticed. The
    // window is not encoded; Check has to set it to kKORNoWindow itself.
    KORLoopMessage decoded{7, 1, 2, 3};
    ASSERT_EQ(KORLoopDatagram::Check(bytes, sizeof bytes, 1000u, 1000u, &decoded), KORLoopDatagram::Verdict::kAccepted);
    EXPECT_EQ(decoded.window, kKORNoWindow);
    EXPECT_EQ(decoded.message, row.message);
    EXPECT_EQ(decoded.wParam, row.wParam);
    EXPECT_EQ(decoded.lParam, row.lParam);
  }
}

// The receiver's rule on senders and content, judged without sockets: the
// kernel's part (which uid a datagram carries, whether it carries one) is the
// only input that a test cannot otherwise forge.
TEST(KORLoopDatagram, OnlyWellFormedDatagramsOfTheSameUserPass) {
  using Verdict = KORLoopDatagram::Verdict;
  unsigned char encoded[KORLoopDatagram::kSize];
  KORLoopDatagram::Encode(0x0414, 5, 6, encoded);
  // One byte larger than a datagram, so that the "one byte long" row stays within the array.
  unsigned char good[KORLoopDatagram::kSize + 1] = {};
  std::memcpy(good, encoded, sizeof encoded);
  unsigned char badMagic[KORLoopDatagram::kSize];
  std::memcpy(badMagic, good, sizeof badMagic);
  badMagic[0] ^= 0xFF;

  // The sender is judged before the content: 3 bytes from uid 1001 give kForeignUser, not
  // kMalformed. Root gets no exception when it posts to uid 1000.
  const struct {
    const char* name;
    const void* data;
    std::size_t size;
    std::optional<uid_t> sender;
    uid_t receiver;
    Verdict expected;
  } rows[] = {
      {"same user", good, KORLoopDatagram::kSize, 1000u, 1000u, Verdict::kAccepted},
      {"root to root", good, KORLoopDatagram::kSize, 0u, 0u, Verdict::kAccepted},
      {"another user", good, KORLoopDatagram::kSize, 1001u, 1000u, Verdict::kForeignUser},
      {"root to a user", good, KORLoopDatagram::kSize, 0u, 1000u, Verdict::kForeignUser},
      {"no credentials", good, KORLoopDatagram::kSize, std::nullopt, 1000u, Verdict::kNoCredentials},
      {"foreign and malformed", good, 3, 1001u, 1000u, Verdict::kForeignUser},
      {"empty", good, 0, 1000u, 1000u, Verdict::kMalformed},
      {"null", nullptr, KORLoopDatagram::kSize, 1000u, 1000u, Verdict::kMalformed},
      {"one byte short", good, KORLoopDatagram::kSize - 1, 1000u, 1000u, Verdict::kMalformed},
      {"one byte long", good, KORLoopDatagram::kSize + 1, 1000u, 1000u, Verdict::kMalformed},
      {"wrong magic", badMagic, KORLoopDatagram::kSize, 1000u, 1000u, Verdict::kMalformed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KORLoopMessage message{9, 9, 9, 9};
    EXPECT_EQ(KORLoopDatagram::Check(row.data, row.size, row.sender, row.receiver, &message), row.expected);
    if (row.expected != Verdict::kAccepted) {
      EXPECT_EQ(message.message, 9u);  // left alone
    }
  }
}
