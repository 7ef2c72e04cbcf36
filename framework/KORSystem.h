// System functions of the framework: the kind of a path, the operating
// system, the environment, the report of a broken invariant, and π.
//
// All are thread-safe, except that KORGetEnv must not race with a change of
// the environment.
#pragma once

#include "KORTypes.h"

// Kinds given by KORPathType.
inline constexpr int kKORPathLocal = 1;  // anything that is not a web address
inline constexpr int kKORPathWeb = 2;    // begins with "http://" or "https://", in any letter case

// Codes given by KORGetOperatingSystem.
inline constexpr int kKOROsWindows = 1;
inline constexpr int kKOROsLinux = 2;
inline constexpr int kKOROsMacOS = 3;
inline constexpr int kKOROsOtherUnix = 4;

inline constexpr double KORPI = 3.141592653589793238462643383279502884;

// Sets `kind` to kKORPathWeb for a web address, kKORPathLocal for any other
// text (the empty text included). `reserved` is not used. A null `path`
// gives E_INVALIDARG with `kind` 0.
KOR_EXPORT HRESULT KORPathType(const char* path, int& kind, int reserved);

// Sets `code` to the kKOROs* value of the system the framework runs on.
KOR_EXPORT HRESULT KORGetOperatingSystem(int& code);

// The value of the environment variable `name` (the empty text when it is
// set empty), or null when it is not set or `name` is null. The text
// belongs to the environment and stays valid until the variable changes.
KOR_EXPORT const char* KORGetEnv(const char* name);

// Reports a broken invariant: writes one line to the standard error with
// the message, the source file and the line (line breaks in the message
// become spaces). The three middle arguments are not used. The process goes
// on: the caller decides what to do next. Null texts are allowed.
KOR_EXPORT void KORFatalError(const char* message, const char*, const char*, const char*, const char* sourceFile,
                              int line);
