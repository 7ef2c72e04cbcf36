// KORIID: the 128-bit identifier of an interface or class.
//
// Each interface declares its own identifier next to its declaration (see
// KORInterface.h); classes that are not interfaces get one derived from their
// name (KORIID::FromName), so that every meta class has one.
#pragma once

#include <cstdint>

#include "KORTypes.h"

struct KORIID {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;

  constexpr bool operator==(const KORIID& o) const { return hi == o.hi && lo == o.lo; }
  constexpr bool operator!=(const KORIID& o) const { return !(*this == o); }

  // A stable identifier computed from a name (two FNV-1a 64-bit hashes).
  static constexpr KORIID FromName(const char* name) {
    std::uint64_t a = 14695981039346656037ull;
    std::uint64_t b = 0x9E3779B97F4A7C15ull;
    for (const char* p = name; p && *p; ++p) {
      a = (a ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
      b = (b ^ static_cast<unsigned char>(*p)) * 0x100000001B3ull + 0x2545F4914F6CDD1Dull;
    }
    return KORIID{a, b};
  }
};

using IID = KORIID;
