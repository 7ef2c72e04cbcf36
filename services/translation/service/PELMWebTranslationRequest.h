// PELMWebTranslationRequest: a message the viewer's translation client sends
// to the translation service (query, download or upload), read the way the
// messages are built: by exact substring search, no XML parser.
#pragma once

#include <string>

struct PELMWebTranslationRequest {
  enum class Kind { kNone, kQuery, kDownload, kUpload, kUnknown };

  Kind kind = Kind::kNone;
  std::string type;  // the "type" attribute as sent
  std::string location;
  std::string conversionType;
  bool is3D = true;
  bool native = false;
  double sag = 0.2;
  bool mustDelete = false;
  // Upload: the model text, inserted as it was.
  std::string model;

  // Reads `body`. kNone when the body is no translation message (no
  // <Translate type="...">); kUnknown for another type. The location of a
  // query comes with "&amp;" turned back into "&".
  static PELMWebTranslationRequest Parse(const std::string& body);
};
