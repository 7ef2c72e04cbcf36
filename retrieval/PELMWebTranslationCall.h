// PELMWebTranslationCall: the client of the translation service. A loading
// module sends the query (GetFirstTSResponse), keeps the answer in a
// translation record, then asks for the data (GetData): downloaded from the
// service or fetched from the web address it named. Every failure of the
// exchange is shown to the user before the call returns.
//
// The only state is the HTTP client's reason for the last failed exchange;
// an instance serves any number of calls, one at a time. Each call blocks the
// calling thread for its HTTP requests; the error windows are modal.
#pragma once

#include <string>

#include "KORTypes.h"
#include "KORUnicodeString.h"
#include "PELMWebTSDataContainer.h"

class PELMWEB_EXPORT PELMWebTranslationCall {
 public:
  PELMWebTranslationCall() = default;
  virtual ~PELMWebTranslationCall() = default;

  // Sends the query for `location`. On an answer, `record` receives a new
  // record (owned by the caller) with status OK or Error; `conversionType`
  // becomes the answer's conversion type (empty when it names none) and
  // `assembly` its <IsAssembly> flag (untouched when absent). E_FAIL on any
  // failure; an answer with data status "error" still hands the record out.
  HRESULT GetFirstTSResponse(const KORUnicodeString& location, const int& native, int is3D,
                             KORUnicodeString& conversionType, PELMWebTSDataContainer*& record, int& assembly);
  // Fetches the translated data the record's answer announces. `data` (array
  // new; the caller frees it with delete[]) and `size` tell what arrived:
  // S_OK even when the download then failed (the failure was shown).
  HRESULT GetData(const KORUnicodeString& address, PELMWebTSDataContainer* record, char*& data, int& size,
                  int unused1 = 0, int unused2 = 0);
  // Downloads the file the record's answer located on the service; sets the
  // record's status to Downloaded or DownloadFailed.
  HRESULT LoadDataFromDTU(PELMWebTSDataContainer* record, char*& data, int& size);
  // Fetches the file at the web address the record's answer names.
  HRESULT LoadDataFromURL(PELMWebTSDataContainer* record, char*& data, int& size);
  // Asks the service for the translated file at `location`.
  HRESULT DownloadDataFromDTU(KORUnicodeString location, int mustDelete, char*& data, int& size);

  // The HTTP client's reason (status, transport error, size cap, time-out)
  // for the last exchange of this instance that failed at the HTTP level;
  // empty when none has.
  const std::string& GetLastHttpError() const { return _lastHttpError; }

 private:
  friend class PELMWebTranslationCallTest;

  // Shows `message` framed by "ERROR_LOAD_FAILED" with the nickname of
  // `address` (its "Nickname" argument). Always S_OK.
  HRESULT DisplayErrorMessage(const KORUnicodeString& message, const KORUnicodeString& address);
  // "PELMARWebServerURL" followed by "/translationService"; E_FAIL when the
  // property is empty.
  static HRESULT GetTSUrl(KORUnicodeString& url);
  // A "/path" address from the service, completed with the server part of
  // "PELMARWebServerURL"; any other address unchanged.
  HRESULT ManageURL(const KORUnicodeString& address, KORUnicodeString& full);

  std::string _lastHttpError;
};
