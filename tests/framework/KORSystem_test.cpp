/*
 * Checks the small platform helpers: telling web paths from local ones, naming the operating
 * system, reading environment variables, reporting fatal errors, and the constant pi. The tests
 * share no fixture. The one on environment variables sets its own and unsets them again before it
 * ends.
 */
#include "KORSystem.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <string>

namespace {

TEST(KORSystem, PathTypeTellsWebAddressesFromTheRest) {
  const struct {
    const char* path;
    int kind;
  } rows[] = {
      {"http://srv/app/m.vzm", kKORPathWeb},
      {"https://srv/m.vzm", kKORPathWeb},
      {"HTTP://SRV/M.VZM", kKORPathWeb},
      {"hTtPs://srv", kKORPathWeb},
      {"http://", kKORPathWeb},
      {"http:/srv", kKORPathLocal},
      {"https:srv", kKORPathLocal},
      {"ftp://srv/m.vzm", kKORPathLocal},
      {"file:///tmp/m.vzm", kKORPathLocal},
      {" http://srv", kKORPathLocal},
      {"/tmp/http://x", kKORPathLocal},
      {"./m.vzm", kKORPathLocal},
      {"C:\\models\\m.vzm", kKORPathLocal},
      {"", kKORPathLocal},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    int kind = -1;
    EXPECT_EQ(KORPathType(row.path, kind, 0), S_OK);
    EXPECT_EQ(kind, row.kind);
  }
  // A null path must both return a negative code and overwrite the -1 with 0.
  int kind = -1;
  EXPECT_LT(KORPathType(nullptr, kind, 0), 0);
  EXPECT_EQ(kind, 0);
}

TEST(KORSystem, OperatingSystemIsNotWindows) {
  int code = 0;
  EXPECT_EQ(KORGetOperatingSystem(code), S_OK);
  EXPECT_NE(code, kKOROsWindows);
  EXPECT_EQ(code, kKOROsLinux);
}

TEST(KORSystem, GetEnvIsNonNullOnlyWhenSet) {
  ::setenv("KOR_SYSTEM_TEST_SET", "value", 1);
  ::setenv("KOR_SYSTEM_TEST_EMPTY", "", 1);
  ::unsetenv("KOR_SYSTEM_TEST_UNSET");
  ASSERT_NE(KORGetEnv("KOR_SYSTEM_TEST_SET"), nullptr);
  EXPECT_STREQ(KORGetEnv("KOR_SYSTEM_TEST_SET"), "value");
  // A variable set to the empty string still gives a non-null pointer, which is how a caller tells
  // it from an unset one.
  ASSERT_NE(KORGetEnv("KOR_SYSTEM_TEST_EMPTY"), nullptr);
  EXPECT_STREQ(KORGetEnv("KOR_SYSTEM_TEST_EMPTY"), "");
  EXPECT_EQ(KORGetEnv("KOR_SYSTEM_TEST_UNSET"), nullptr);
  EXPECT_EQ(KORGetEnv(nullptr), nullptr);
  ::unsetenv("KOR_SYSTEM_TEST_SET");
  ::unsetenv("KOR_SYSTEM_TEST_EMPTY");
}

TEST(KORSystem, FatalErrorWritesOneLineAndReturns) {
  ::testing::internal::CaptureStderr();
  // The line break inside the message has to come out as a space, or the report would take two
  // lines.
  KORFatalError("broken\ninvariant", nullptr, nullptr, nullptr, "PELMWebSelector.cpp", 42);
  KORFatalError(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "KORFatalError: broken invariant (PELMWebSelector.cpp:42)\n"
            "KORFatalError: (no message) (?:0)\n");
}

TEST(KORSystem, PiIsTheDoublePi) {
  // The bounds hold at compile time and shut out pi rounded to float, about 3.14159274.
  static_assert(KORPI > 3.14159265 && KORPI < 3.14159266);
  EXPECT_EQ(KORPI, std::acos(-1.0));
}

}  // namespace
