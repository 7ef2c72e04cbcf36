#include "PELMWebUnitsCatalog.h"

#include "KORMsgCatalog.h"

namespace {

// Loaded on first use (the initialisation of a function-local static is
// thread-safe) and kept, loaded or not.
const KORMsgCatalog& Catalog() {
  static const KORMsgCatalog* const catalog = [] {
    auto* loaded = new KORMsgCatalog();
    loaded->LoadMsgCatalog(PELMWebUnitsCatalog::kName);
    return loaded;
  }();
  return *catalog;
}

}  // namespace

KORUnicodeString PELMWebUnitsCatalog::Message(const char* key, const char* defaultText) {
  const KORMsgCatalog& catalog = Catalog();
  if (key != nullptr && catalog.IsLoaded() && catalog.HasKey(key)) return catalog.GetCatalogMsg(key);
  return KORUnicodeString(defaultText);
}
