// How "pelmweb run" loads a native design model (STEP, IGES: a type no
// document type reads): through the viewer's translation client, the query
// then the data, to the translation service the property
// "PELMARWebServerURL" names, or, when it is not set, to a service started
// for the run (`pelmweb translation-service`, a process of its own) that
// serves the container's folder. Shared by the run subcommand only.
#pragma once

#include <memory>

#include "KORUnicodeString.h"
#include "RunReport.h"

namespace pelmweb_run {

// Whether the address names a native model the service translates.
bool IsNativeModel(const KORUnicodeString& address);

// Has the model translated and fetches the result, as Fetch does for other
// models: fills `load` (source "translation", bytes, md5 with `digest`, the
// translated type, and "translation": service, query, status, conversion
// type, assembly, cache hit, seconds; or error).
bool FetchTranslated(const KORUnicodeString& address, json& load, const unsigned char*& bytes, int& size,
                     std::unique_ptr<unsigned char[]>& owned, KORUnicodeString& type, bool digest);

}  // namespace pelmweb_run
