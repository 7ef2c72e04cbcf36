/*
 * Builds the service's XML answers by plain string concatenation, with one shared opening for
 * success and failure. Element order and spelling are part of the contract with the client, which
 * searches the text for them.
 */
#include "PELMWebTranslationAnswer.h"

namespace {

const char kHead[] = "<?xml version=\"1.0\"?><Translate type=\"";

// Replaces markup characters instead of escaping them, so "a<b" becomes "a_b" and the length stays
// the same.
std::string Plain(std::string text) {
  for (char& c : text)
    if (c == '<' || c == '>' || c == '&') c = '_';
  return text;
}

}  // namespace

std::string PELMWebTranslationAnswer::Success(const std::string& type, const Result& result) {
  std::string answer = kHead + Plain(type) + "\">";
  if (result.byUrl)
    answer += "<Data status=\"URL\">" + result.location + "</Data>";
  else
    answer += "<Data status=\"OK\" type=\"" + result.dataType + "\">" + result.location + "</Data>";
  answer += std::string("<MustDelete>") + (result.mustDelete ? "true" : "false") + "</MustDelete>";
  answer += std::string("<IsAssembly>") + (result.isAssembly ? "true" : "false") + "</IsAssembly>";
  answer += "<ConversionType>" + Plain(result.conversionType) + "</ConversionType>";
  answer += std::string("<CacheHit>") + (result.cacheHit ? "true" : "false") + "</CacheHit>";
  return answer + "</Translate>";
}

std::string PELMWebTranslationAnswer::Error(const std::string& type, const std::string& code, const std::string& info) {
  std::string answer = kHead + Plain(type) + "\"><Data status=\"error\"><ErrorCode>" + code + "</ErrorCode>";
  // An empty information text leaves the element out altogether.
  if (!info.empty()) answer += "<Info>" + Plain(info) + "</Info>";
  return answer + "</Data></Translate>";
}
