// KORMsg: messages built from the framework's message catalogs, in the form
// that takes framework strings and a list of parameters. See KORMsgCatalog.h
// for the catalog format and search path. Thread-safe.
#pragma once

#include "KORListValKORUnicodeString.h"
#include "KORString.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"

class KOR_EXPORT KORMsg final {
 public:
  KORMsg() = delete;

  // The text of `key` in catalog `catalogName` with the parameters put in
  // (position 1 of the list for "/p1"), or `defaultText` with the parameters
  // put in when the catalog or the key is missing. Same as
  // KORMsgCatalog::BuildMessage. Never fails.
  static KORUnicodeString BuildMessage(const KORString& catalogName, const KORString& key,
                                       const KORListValKORUnicodeString& parameters = KORListValKORUnicodeString(),
                                       const KORUnicodeString& defaultText = KORUnicodeString());
};
