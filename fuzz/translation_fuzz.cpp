// Translation service answers: every reader of an answer, the sheet list and
// the placement matrix, on any text. Each reader either fails or gives a
// field no longer than its bound, and a matrix is stored only from twelve
// numbers.
#include <algorithm>

#include "FuzzSupport.h"
#include "KORListValKORUnicodeString.h"
#include "PELMWebTSDataContainer.h"
#include "PELMWebViewerXMLTools.h"

using X = PELMWebViewerXMLTools;

namespace {

void Bounded(HRESULT rc, const KORUnicodeString& field) {
  if (SUCCEEDED(rc)) pelmweb_fuzz::Check(field.GetLengthInChar() <= X::kMaxFieldChars, "a field within its bound");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("PELMWEB_CATALOG_PATH", PELMWEB_FUZZ_CATALOG_DIR, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const KORUnicodeString response = pelmweb_fuzz::Text(pelmweb_fuzz::Bytes(data, size));
  KORUnicodeString field;
  Bounded(X::GetTranslationResponseType(response, field), field);
  Bounded(X::GetTranslationDataStatus(response, field), field);
  Bounded(X::GetTranslationDataType(response, field), field);
  Bounded(X::GetTranslationLocation(response, field), field);
  Bounded(X::GetURLtoFile(response, field), field);
  Bounded(X::GetConversionType(response, field), field);
  Bounded(X::GetMasterName(response, field), field);
  KORUnicodeString message;
  X::GetTranslationError(response, message);
  int flag = 0;
  X::GetTranslationDelete(response, flag);
  X::GetTranslationASM(response, flag);
  KORListValKORUnicodeString names, uids;
  int master = 0;
  X::GetAllSheetsUID(response, names, uids, master);
  pelmweb_fuzz::Check(names.Size() <= X::kMaxSheets, "sheets within their bound");

  PELMWebTSDataContainer record(response);
  KORUnicodeString matrix;
  if (SUCCEEDED(X::GetMatrix(response, matrix))) {
    Bounded(S_OK, matrix);
    record.SetMatrix(matrix);
    const auto& units = matrix.Units();
    const bool twelve = std::count(units.begin(), units.end(), u',') == 11;
    pelmweb_fuzz::Check(record.HasMatrix() == twelve, "a matrix only from twelve numbers");
  }
  // The record's own reading of the whole text as a matrix.
  record.SetMatrix(response);
  return 0;
}
