/*
 * Turns a message body into a filled request in one pass: the type attribute is read first and
 * decides the kind, and the remaining fields are then cut out by tag name. For an upload the field
 * search starts after the model text, so tags inside the model cannot pass for fields. A missing
 * field leaves its default or an empty string.
 */
#include "PELMWebTranslationRequest.h"

#include <cstdlib>

namespace {

// The text between <name> and the next </name>, searched from `from`;
// `found` says whether both were there.
std::string Element(const std::string& body, const char* name, std::size_t from, bool& found) {
  const std::string open = std::string("<") + name + ">";
  const std::string close = std::string("</") + name + ">";
  const std::size_t start = body.find(open, from);
  found = false;
  // An empty result stands both for a missing element and for an empty one; only `found` tells
  // them apart.
  if (start == std::string::npos) return "";
  const std::size_t end = body.find(close, start + open.size());
  if (end == std::string::npos) return "";
  found = true;
  return body.substr(start + open.size(), end - start - open.size());
}

std::string Unescape(const std::string& text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // A single pass, so "&amp;amp;" becomes "&amp;" and not "&"; other entities stay as they are.
    if (text.compare(at, 5, "&amp;") == 0) {
      plain += '&';
      at += 5;
    } else {
      plain += text[at++];
    }
  }
  return plain;
}

}  // namespace

PELMWebTranslationRequest PELMWebTranslationRequest::Parse(const std::string& body) {
  PELMWebTranslationRequest request;
  const std::string marker = "<Translate type=\"";
  const std::size_t start = body.find(marker);
  if (start == std::string::npos) return request;
  const std::size_t quote = body.find('"', start + marker.size());
  if (quote == std::string::npos) return request;
  request.type = body.substr(start + marker.size(), quote - start - marker.size());
  bool found = false;
  std::size_t fieldsFrom = quote;
  if (request.type == "query") {
    request.kind = Kind::kQuery;
  } else if (request.type == "download") {
    request.kind = Kind::kDownload;
  } else if (request.type == "upload") {
    request.kind = Kind::kUpload;
    // The model text is inserted unchanged and may hold anything: it runs
    // to the last </Model>, and the other fields come after it.
    const std::size_t open = body.find("<Model>", quote);
    const std::size_t close = body.rfind("</Model>");
    // The 7 is the length of "<Model>": with `open` at 40 and `close` at 50 the model is the 3
    // bytes from 47. The check also refuses a closing tag that stands before the opening one.
    if (open != std::string::npos && close != std::string::npos && close >= open + 7) {
      request.model = body.substr(open + 7, close - open - 7);
      fieldsFrom = close;
    }
  } else {
    request.kind = Kind::kUnknown;
    return request;
  }
  request.location = Element(body, "Location", fieldsFrom, found);
  if (request.kind == Kind::kQuery) request.location = Unescape(request.location);
  request.conversionType = Element(body, "ConversionType", fieldsFrom, found);
  const std::string viewer = Element(body, "ViewerType", fieldsFrom, found);
  if (found) request.is3D = viewer != "2";
  request.native = Element(body, "Native", fieldsFrom, found) == "true";
  const std::string sag = Element(body, "SAG", fieldsFrom, found);
  if (found) {
    char* end = nullptr;
    const double value = std::strtod(sag.c_str(), &end);
    // Text without a leading number, zero and negative values keep the default 0.2; "0.05mm" gives
    // 0.05.
    if (end != sag.c_str() && value > 0) request.sag = value;
  }
  request.mustDelete = Element(body, "MustDelete", fieldsFrom, found) == "true";
  return request;
}
