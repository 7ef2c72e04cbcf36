// PELMWebTranslationAnswer: the answers of the translation service, spelled
// exactly as the viewer's translation client searches them.
#pragma once

#include <string>

struct PELMWebTranslationAnswer {
  // What a translated (or passed through) model comes back as.
  struct Result {
    std::string location;  // the download location, or the web address
    std::string dataType;  // "GLB", "STL", ...
    std::string conversionType;
    bool mustDelete = true;
    bool isAssembly = false;
    bool cacheHit = false;
    bool byUrl = false;
  };

  // <Translate type="TYPE"><Data status="OK" type="T">LOCATION</Data>... or
  // <Data status="URL">ADDRESS</Data>, then MustDelete, IsAssembly,
  // ConversionType and CacheHit.
  static std::string Success(const std::string& type, const Result& result);
  // <Data status="error"><ErrorCode>CODE</ErrorCode><Info>INFO</Info></Data>;
  // the information text, shown to the user as it is, loses any "<", ">"
  // and "&" it holds.
  static std::string Error(const std::string& type, const std::string& code, const std::string& info);
};
