#include "PELMWebUnitsCatalog.h"

#include "PELMWebCatalogTexts.h"

KORUnicodeString PELMWebUnitsCatalog::Message(const char* key, const char* defaultText) {
  // Made on first use (thread-safe) and kept for the process, found or not.
  static const PELMWebCatalogTexts* const texts = new PELMWebCatalogTexts(kName);
  return texts->Message(key, defaultText);
}
