#include "PELMWebTSDataContainer.h"

#include <algorithm>
#include <cstdio>

#include "PELMWebTrace.h"
#include "PELMWebViewerTools.h"
#include "PELMWebViewerXMLTools.h"

namespace {
constexpr int kMatrixSize = 12;

// Whether the process's number formatting writes a decimal comma.
bool UsesDecimalComma() {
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
  if (other._matrix) {
    _matrix = std::make_unique<float[]>(kMatrixSize);
    std::copy_n(other._matrix.get(), kMatrixSize, _matrix.get());
  }
}

PELMWebTSDataContainer& PELMWebTSDataContainer::operator=(const PELMWebTSDataContainer& other) {
  if (this != &other) {
    PELMWebTSDataContainer copy(other);
    _serverResponse = std::move(copy._serverResponse);
    _native = copy._native;
    _is3D = copy._is3D;
    _status = copy._status;
    _matrix = std::move(copy._matrix);
  }
  return *this;
}

PELMWebTSDataContainer::~PELMWebTSDataContainer() = default;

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
  const bool decimalComma = UsesDecimalComma();
  const KORListValKORUnicodeString pieces = PELMWebViewerTools::tokenize(text, ",");
  if (pieces.Size() != kMatrixSize) return;
  auto matrix = std::make_unique<float[]>(kMatrixSize);
  for (int i = 1; i <= kMatrixSize; ++i) {
    KORUnicodeString piece = pieces[i];
    if (decimalComma) piece.ReplaceAll(".", ",");
    double value = 0.0;
    piece.ConvertToNum(&value, "%le");
    matrix[static_cast<std::size_t>(i - 1)] = static_cast<float>(value);
  }
  _matrix = std::move(matrix);
}

void PELMWebTSDataContainer::GetMatrix(float* matrix) const {
  if (_matrix && matrix) std::copy_n(_matrix.get(), kMatrixSize, matrix);
}
