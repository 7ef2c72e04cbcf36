/*
 * Answers text requests from one catalog loaded at construction, checking for the key first so
 * that the default can step in.
 */
#include "PELMWebCatalogTexts.h"

PELMWebCatalogTexts::PELMWebCatalogTexts(const char* catalogName) {
  if (catalogName != nullptr) _catalog.LoadMsgCatalog(catalogName);
}

KORUnicodeString PELMWebCatalogTexts::Message(const char* key, const char* defaultText) const {
  if (key != nullptr && _catalog.IsLoaded() && _catalog.HasKey(key)) return _catalog.GetCatalogMsg(key);
  return KORUnicodeString(defaultText);
}
