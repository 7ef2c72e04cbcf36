// PELMWebTSCallStatus: how far one exchange with the translation service has
// come. The values are shared with the viewer's other modules (2 is unused).
#pragma once

#include <cstdint>

enum PELMWebTSCallStatus : std::int32_t {
  PELMWebTSCallPending = -1,        // made, no answer judged yet
  PELMWebTSCallOK = 0,              // the query was answered without error
  PELMWebTSCallError = 1,           // the query was answered with data status "error"
  PELMWebTSCallDownloaded = 3,      // the translated file was downloaded from the service
  PELMWebTSCallDownloadFailed = 4,  // that download failed
};
