#include "PELMWebTSDataContainer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PELMWebTrace.h"
#include "PELMWebViewerTools.h"
#include "PELMWebViewerXMLTools.h"

namespace {
constexpr int kMatrixSize = 12;

// Whether the process's number formatting writes a decimal comma.
bool UsesDecimalComma() {
  // 1.5 is printed as "1.5" or "1,5", so the character after the 1 shows the separator. strtod
  // follows the same locale and expects that separator too.
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", 1.5);
  return text[1] == ',';
}
}  // namespace

PELMWebTSDataContainer::PELMWebTSDataContainer(const KORUnicodeString& response, int native, int is3D,
                                               PELMWebTSCallStatus status)
    : _serverResponse(response), _native(native), _is3D(is3D), _status(status) {}

PELMWebTSDataContainer::PELMWebTSDataContainer(const PELMWebTSDataContainer& other)
    : _serverResponse(other._serverResponse), _native(other._native), _is3D(other._is3D), _status(other._status) {
  // The places hold for the copied text too.
  if (other._responseTags.IsFor(other._serverResponse)) {
    _responseTags = other._responseTags;
    _responseTags.Bind(_serverResponse);
  }
  if (other._matrix) {
    _matrix = std::make_unique<float[]>(kMatrixSize);
    std::copy_n(other._matrix.get(), kMatrixSize, _matrix.get());
  }
}

PELMWebTSDataContainer& PELMWebTSDataContainer::operator=(const PELMWebTSDataContainer& other) {
  if (this != &other) {
    PELMWebTSDataContainer copy(other);
    _serverResponse = std::move(copy._serverResponse);
    // Bound again: a short text moves to another place.
    _responseTags = std::move(copy._responseTags);
    _responseTags.Bind(_serverResponse);
    _native = copy._native;
    _is3D = copy._is3D;
    _status = copy._status;
    _matrix = std::move(copy._matrix);
  }
  return *this;
}

PELMWebTSDataContainer::~PELMWebTSDataContainer() = default;

void PELMWebTSDataContainer::SetServerResponse(KORUnicodeString response, PELMWebAnswerTagIndex tags) {
  _serverResponse = std::move(response);
  _responseTags = std::move(tags);
  _responseTags.Bind(_serverResponse);
}

KORUnicodeString PELMWebTSDataContainer::GetConvertedType() const {
  KORUnicodeString type;
  PELMWebViewerXMLTools::GetConversionType(_serverResponse, type);
  // A diagnostic line: to the trace, never to the standard output, which
  // carries the tool's results.
  PELMWebTrace::Print("PELMWebTSDataContainer", 1, "PELMWebTSDataContainer::GetConvertedType() : returning %s\n",
                      type.ConvertToChar());
  return type;
}

void PELMWebTSDataContainer::SetMatrix(const KORUnicodeString& text) {
  // Counted and read in place: a huge text never becomes one string per
  // piece.
  const std::u16string& units = text.Units();
  // Twelve numbers have eleven commas between them; a comma after the twelfth makes twelve and the
  // text is refused.
  if (std::count(units.begin(), units.end(), u',') != kMatrixSize - 1) return;
  const bool decimalComma = UsesDecimalComma();
  auto matrix = std::make_unique<float[]>(kMatrixSize);
  std::size_t start = 0;
  std::string piece;
  for (int i = 0; i < kMatrixSize; ++i) {
    std::size_t end = units.find(u',', start);
    if (end == std::u16string::npos) end = units.size();
    piece.clear();
    for (std::size_t k = start; k < end; ++k) {
      // Anything outside ASCII ends the number, as it would in the number's
      // own reading.
      const char16_t u = units[k];
      char c = u < 0x80 ? static_cast<char>(u) : '\x7f';
      // The text is already split at its commas, so this cannot add a piece. Under a decimal comma
      // "0.5" becomes "0,5"; left alone, strtod would stop at the point and give 0.
      if (decimalComma && c == '.') c = ',';
      piece += c;
    }
    const char* s = piece.c_str();
    char* stop = nullptr;
    const double value = std::strtod(s, &stop);
    // strtod leaves `stop` at the start when it reads no number. A piece such as "1.5x" still
    // gives 1.5.
    matrix[static_cast<std::size_t>(i)] = stop == s ? 0.0f : static_cast<float>(value);
    start = end + 1;
  }
  _matrix = std::move(matrix);
}

void PELMWebTSDataContainer::GetMatrix(float* matrix) const {
  if (_matrix && matrix) std::copy_n(_matrix.get(), kMatrixSize, matrix);
}
