// PELMWebUnitsCatalog: the texts of the units settings page and the unit
// symbols, from the message catalog "PELMWebUnitsSettingsFrame" by key, with
// an English default for a key the catalog lacks.
//
// The catalog is looked for once per process, on the first request, and what
// was found (or that nothing was) is kept: a missing catalog is not searched
// for again on later requests. Thread-safe.
#pragma once

#include "KORTypes.h"
#include "KORUnicodeString.h"

class PELMWEB_EXPORT PELMWebUnitsCatalog final {
 public:
  PELMWebUnitsCatalog() = delete;

  // The catalog's name.
  static constexpr const char* kName = "PELMWebUnitsSettingsFrame";

  // The text of `key`, or `defaultText` (null counts as empty) when the
  // catalog or the key is missing. Never fails.
  static KORUnicodeString Message(const char* key, const char* defaultText);
};
