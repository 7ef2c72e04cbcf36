// PELMWebUnitsRepository: the settings repository "PELMWebUnits" that keeps
// the user's units and number display choices, its nine keys with their
// defaults, and a per-thread cache of their values for the number formatter.
//
// Every key holds one unsigned 32-bit value; a key that was never written
// reads as its default. The repository itself is the framework's
// (KORSettingRepository): thread-safe, one object per process, read from its
// file when first opened. Current() is thread-safe too: each thread keeps its
// own copy of the values and refreshes it when the repository's change count
// moves.
#pragma once

#include <cstddef>

#include "KORTypes.h"

class KORSettingRepository;

class PELMWEB_EXPORT PELMWebUnitsRepository final {
 public:
  PELMWebUnitsRepository() = delete;

  static constexpr const char* kName = "PELMWebUnits";

  // The values of the nine keys, with their defaults.
  struct Values {
    unsigned int unitLength = 0;          // 0 millimetre, 1 metre, 2 inch
    unsigned int unitAngle = 0;           // 0 degree, 1 radian
    unsigned int unitArea = 0;            // 0 square millimetre, 1 square metre, 2 square inch
    unsigned int trailingZeros = 0;       // non-zero: keep the trailing zeros of the decimals
    unsigned int exponentialGreater = 6;  // exponential notation from 10 to this power
    unsigned int exponentialLower = 6;    // exponential notation at or below 10 to minus this power
    unsigned int sameDisplay = 1;         // non-zero: read-only values use rWNumberDisplay
    unsigned int rWNumberDisplay = 3;     // decimals of values shown in editable places
    unsigned int rONumberDisplay = 3;     // decimals of values shown read-only
  };

  // One key: its name and its field in Values.
  struct Key {
    const char* name;
    unsigned int Values::*field;
  };
  // The nine keys, in the order the settings page stores them: "unitLength",
  // "unitAngle", "unitArea", "trailingZeros", "exponentialGreater",
  // "exponentialLower", "sameDisplay", "rWNumberDisplay", "rONumberDisplay".
  static constexpr std::size_t kKeyCount = 9;
  static const Key kKeys[kKeyCount];
  // The key named `name` (exact comparison), or null.
  static const Key* FindKey(const char* name);

  // The repository, opened as the framework's callers open it (reserved 0,
  // access type 1, no controller). Null when the framework gives none. Lives
  // as long as the process; never delete it.
  static KORSettingRepository* Open();

  // Reads every key of `repository` into a Values that holds the defaults, so
  // a key that is missing (or a null repository) keeps its default.
  static Values Read(KORSettingRepository* repository);

  // The values of Open() as this thread last read them, read again first when
  // the repository changed since (a write, a rollback). `generation`, when not
  // null, receives a number that changes whenever the values are read again.
  // The reference stays valid on this thread until its next call.
  static const Values& Current(unsigned long long* generation = nullptr);
};
