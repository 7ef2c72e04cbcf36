// PELMWebViewerXMLTools: the messages exchanged with the translation service.
//
// Requests are built by plain concatenation (no whitespace, no escaping
// beyond the "&" of a query's location); response fields are read by plain,
// case-sensitive substring search, first occurrence, anywhere in the text.
// Every reader leaves its text output unchanged when it fails, and never
// reads outside the text whatever the response holds. A field longer than
// kMaxFieldChars is not read (E_FAIL), so that an answer costs no more
// memory than its own text whatever it holds; the end of a field is looked
// for no further than that. Inside a PELMWebAnswerTagIndex::Scope for the
// response, tags are found among the places the index noted (the same
// results, without a pass over a large answer per field). All operations
// are static, keep no state and are safe to call from several threads.
#pragma once

#include "KORListValKORUnicodeString.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"

class PELMWEB_EXPORT PELMWebViewerXMLTools {
 public:
  // The longest field (location, address, matrix, code, sheet name or UID,
  // and so on) a response reader copies out; an <Info> text is cut there.
  static constexpr int kMaxFieldChars = 1 << 16;
  // The most sheets GetAllSheetsUID reads (E_FAIL past them).
  static constexpr int kMaxSheets = 1 << 16;

  PELMWebViewerXMLTools() = default;
  virtual ~PELMWebViewerXMLTools() = default;

  // The query asking the service to translate the model at `location`.
  // Always S_OK.
  static HRESULT BuildXMLMessage(const KORUnicodeString& location, KORUnicodeString& conversionType, int native,
                                 int is3D, KORUnicodeString& message);
  // The download request for a translated file; "true" in <MustDelete> only
  // when `mustDelete` is 1. Always S_OK.
  static HRESULT BuildXMLDownloadMessage(const KORUnicodeString& location, int mustDelete, KORUnicodeString& message);
  // The upload of a model's text, as a new zero-terminated narrow array of
  // exactly the needed size (array new; the caller frees it with delete[]).
  // A null model text counts as empty. Always S_OK.
  static HRESULT BuildXMLUploadMessage(const char* const& modelText, KORUnicodeString location,
                                       const KORUnicodeString& conversionType, char*& message);

  static HRESULT GetTranslationResponseType(const KORUnicodeString& response, KORUnicodeString& value);
  static HRESULT GetTranslationDataStatus(const KORUnicodeString& response, KORUnicodeString& status);
  static HRESULT GetTranslationDataType(const KORUnicodeString& response, KORUnicodeString& type);
  static HRESULT GetTranslationLocation(const KORUnicodeString& response, KORUnicodeString& location);
  static HRESULT GetURLtoFile(const KORUnicodeString& response, KORUnicodeString& url);
  // The message for the service's error: the catalog text of its code, its
  // <Info> text, and for "ERROR_TESSELLATION_TIMEOUT" the text of
  // "ERROR_TESSELLATION_TIMEOUT2". The code alone when the catalog does not
  // load (and as the text of a code the catalog does not know).
  static HRESULT GetTranslationError(const KORUnicodeString& response, KORUnicodeString& message);
  // `flag` is set to 0 first, then to 1 when <MustDelete> holds "true" in
  // any letter case.
  static HRESULT GetTranslationDelete(const KORUnicodeString& response, int& flag);
  // `flag` is set only on success: 1 when <IsAssembly> holds "true".
  static HRESULT GetTranslationASM(const KORUnicodeString& response, int& flag);
  static HRESULT GetConversionType(const KORUnicodeString& response, KORUnicodeString& conversionType);
  static HRESULT GetMatrix(const KORUnicodeString& response, KORUnicodeString& matrix);
  static HRESULT GetMasterName(const KORUnicodeString& response, KORUnicodeString& masterName);
  // Appends each <Sheet>'s name and UID to the lists (and prints
  // "Added <name> = <uid>" for each). `masterIndex` is 0 first, -1 without a
  // <MasterSheet>, else the index (from 0) of the last sheet of that name.
  // E_FAIL for a sheet missing its name, closing quote, ">" or "</Sheet>";
  // what was appended before stays.
  static HRESULT GetAllSheetsUID(const KORUnicodeString& response, KORListValKORUnicodeString& names,
                                 KORListValKORUnicodeString& uids, int& masterIndex);
};
