// PELMWebCatalogTexts: one message catalog, looked for once when the object
// is made and kept as found: a catalog that is missing then is not searched
// for again, so a look-up never touches the disk. Texts without parameters,
// with a default for a key the catalog lacks.
//
// Immutable once made: Message may be called from several threads at once.
#pragma once

#include "KORMsgCatalog.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"

class PELMWEB_EXPORT PELMWebCatalogTexts final {
 public:
  // Loads catalog `catalogName` (see KORMsgCatalog for where it is looked
  // for); a missing or unreadable catalog leaves the object empty.
  explicit PELMWebCatalogTexts(const char* catalogName);

  // Non-zero when the catalog was found.
  int IsLoaded() const { return _catalog.IsLoaded(); }
  // The text of `key`, or `defaultText` (null counts as empty) when the
  // catalog or the key is missing. Never fails.
  KORUnicodeString Message(const char* key, const char* defaultText) const;

 private:
  KORMsgCatalog _catalog;
};
