#include "PELMWebTranslationCall.h"

#include <string>
#include <utility>

#include "KORDlgDocument.h"
#include "KORDlgNotify.h"
#include "KORHttpClient.h"
#include "KORMsgCatalog.h"
#include "PELMWebAnswerText.h"
#include "PELMWebProgress.h"
#include "PELMWebViewerDataMember.h"
#include "PELMWebViewerTools.h"
#include "PELMWebViewerXMLTools.h"

namespace {

const char kCatalog[] = "PELMWebTranslationMessages";
const char kServerProperty[] = "PELMARWebServerURL";
// The transfer library's receive buffer for the service's exchanges: an
// answer's text is decoded piece by piece, and it stays held while the data
// comes, so that a small buffer keeps a call within the text's own size (a
// larger one would not make the decoding faster).
constexpr long kReceiveBufferBytes = 64 * 1024;

KORUnicodeString Message(const char* key, const char* defaultText) {
  return KORMsgCatalog::BuildMessage(kCatalog, key, nullptr, 0, defaultText);
}

// Shows `message` modally in a notification window of the main document.
void Show(const char* name, int style, const KORUnicodeString& message, const char* title) {
  // The window is not deleted here: once the blocking display returns, it is asked to destroy
  // itself later.
  KORDlgNotify* notify = new KORDlgNotify(PELMWebViewerDataMember::GetMainDocument(), name, style);
  notify->DisplayBlocked(message, title);
  notify->RequestDelayedDestruction();
}

// POSTs `message`. The message goes as UTF-8; its length is counted in
// bytes, so that a location with non-ASCII characters is sent whole. With
// `text`, the answer's body is decoded into it as it arrives (the bytes are
// never held whole beside their text) and `answer` stays null; without, the
// body comes in `answer`; `size` counts its bytes. `why` receives the HTTP
// client's reason when the exchange fails. The progress of the exchange
// names `subject`, the model it is about.
HRESULT PostMessage(const KORUnicodeString& url, const KORUnicodeString& message, char*& answer, int& size,
                    std::string& why, const KORUnicodeString& subject, PELMWebAnswerText* text = nullptr) {
  const std::string address = url.ToUTF8();
  const std::string body = message.ToUTF8();
  KORHttpClient client(nullptr, 1, 1);
  if (text != nullptr) client.SetBodyConsumer(text->Consumer());
  client.SetReceiveBufferBytes(kReceiveBufferBytes);
  // The service answers once the translation is done: the wait is the work.
  PELMWebProgress progress("translation", subject.IsEmpty() ? address : subject.ToUTF8());
  client.SetProgressCallback(progress.HttpCallback());
  int status = 0;
  const HRESULT rc =
      client.Post(address.c_str(), 1, body.c_str(), static_cast<int>(body.size()), 2, status, answer, size);
  why = FAILED(rc) ? client.LastError() : std::string();
  progress.Finish(SUCCEEDED(rc));
  return rc;
}

}  // namespace

HRESULT PELMWebTranslationCall::GetTSUrl(KORUnicodeString& url) {
  KORUnicodeString server;
  PELMWebViewerDataMember::GetPELMARWebProperty(kServerProperty, server);
  if (server.IsEmpty()) return E_FAIL;
  url = server + "/translationService";
  return S_OK;
}

HRESULT PELMWebTranslationCall::ManageURL(const KORUnicodeString& address, KORUnicodeString& full) {
  if (address.SubString(0, 1) != "/") {
    full = address;
    return S_OK;
  }
  KORUnicodeString server;
  PELMWebViewerDataMember::GetPELMARWebProperty(kServerProperty, server);
  if (server.IsEmpty()) return E_FAIL;
  const int scheme = server.SearchSubString("://");
  if (scheme < 0) return E_FAIL;
  const int slash = server.SearchSubString("/", scheme + 3);
  if (slash < 0) return E_FAIL;
  full = server.SubString(0, slash) + address;
  return S_OK;
}

HRESULT PELMWebTranslationCall::DisplayErrorMessage(const KORUnicodeString& message, const KORUnicodeString& address) {
  KORUnicodeString parameters[2];
  PELMWebViewerTools::GetArgFromName(address, "Nickname", parameters[0]);
  // Without a nickname the message names the model by its file name, so
  // that the user knows which load failed.
  if (parameters[0].IsEmpty()) {
    KORUnicodeString name = address;
    // The arguments are cut off before the last slash is sought, since an argument may hold a
    // slash itself. "/a/b.x?p=/c" becomes "/a/b.x" and then "b.x": the slash is at 2 and the
    // length is 6, which leaves three characters.
    const int arguments = name.SearchSubString("?");
    if (arguments >= 0) name = name.SubString(0, arguments);
    const int slash = name.SearchSubString("/", 0, KORSearchBackward);
    parameters[0] = slash >= 0 ? name.SubString(slash + 1, name.GetLengthInChar() - slash - 1) : name;
  }
  parameters[1] = message;
  Show("POPUP", 0x4000, KORMsgCatalog::BuildMessage(kCatalog, "ERROR_LOAD_FAILED", parameters, 2, ""), "Warning");
  return S_OK;
}

HRESULT PELMWebTranslationCall::GetFirstTSResponse(const KORUnicodeString& location, const int& native, int is3D,
                                                   KORUnicodeString& conversionType, PELMWebTSDataContainer*& record,
                                                   int& assembly) {
  KORUnicodeString query;
  PELMWebViewerXMLTools::BuildXMLMessage(location, conversionType, native, is3D, query);
  KORUnicodeString service;
  if (FAILED(GetTSUrl(service))) return E_FAIL;

  PELMWebAnswerText answerText;
  char* answer = nullptr;
  int size = 0;
  if (FAILED(PostMessage(service, query, answer, size, _lastHttpError, location, &answerText))) {
    delete[] answer;
    // Stopped on the user's request: the service was not at fault.
    if (PELMWebProgress::CancelRequested()) return E_FAIL;
    Show("Notify", 0x10100200,
         Message("ERROR_CONNECTION", "Connection error : could not contact the Tessellation Utility"),
         "Load File Warning");
    return E_FAIL;
  }
  if (size <= 0) {
    DisplayErrorMessage(
        Message("ERROR_EMPTY_RESPONSE", "The server returned an empty response. The model cannot be loaded"), location);
    return E_FAIL;
  }
  // The answer's text is kept once, in the record (its bytes were decoded
  // as they came), and the readers below copy out bounded fields.
  KORUnicodeString text = answerText.Take();
  record = new PELMWebTSDataContainer(KORUnicodeString(), native, is3D, PELMWebTSCallPending);
  record->SetServerResponse(std::move(text), answerText.TakeTags());
  const KORUnicodeString& response = record->GetServerResponse();
  // The fields are found among the tags noted as the answer was decoded.
  const PELMWebAnswerTagIndex::Scope tags(record->GetResponseTags(), response);

  KORUnicodeString status;
  PELMWebViewerXMLTools::GetTranslationDataStatus(response, status);
  if (status == "error") {
    record->SetStatus(PELMWebTSCallError);
    KORUnicodeString error;
    PELMWebViewerXMLTools::GetTranslationError(response, error);
    DisplayErrorMessage(error, location);
    return E_FAIL;
  }
  record->SetStatus(PELMWebTSCallOK);
  KORUnicodeString matrix;
  if (SUCCEEDED(PELMWebViewerXMLTools::GetMatrix(response, matrix))) record->SetMatrix(matrix);
  PELMWebViewerXMLTools::GetTranslationASM(response, assembly);
  conversionType = record->GetConvertedType();
  return S_OK;
}

HRESULT PELMWebTranslationCall::GetData(const KORUnicodeString& address, PELMWebTSDataContainer* record, char*& data,
                                        int& size, int, int) {
  if (record == nullptr) return E_FAIL;
  const KORUnicodeString& response = record->GetServerResponse();
  const PELMWebAnswerTagIndex::Scope tags(record->GetResponseTags(), response);
  KORUnicodeString status;
  if (FAILED(PELMWebViewerXMLTools::GetTranslationDataStatus(response, status))) return E_FAIL;
  if (status == "URL") {
    LoadDataFromURL(record, data, size);
    return S_OK;
  }
  if (status == "OK") {
    LoadDataFromDTU(record, data, size);
    return S_OK;
  }
  KORUnicodeString error;
  PELMWebViewerXMLTools::GetTranslationError(response, error);
  DisplayErrorMessage(error, address);
  return E_FAIL;
}

HRESULT PELMWebTranslationCall::LoadDataFromDTU(PELMWebTSDataContainer* record, char*& data, int& size) {
  if (record == nullptr) return E_FAIL;
  const KORUnicodeString& response = record->GetServerResponse();
  const PELMWebAnswerTagIndex::Scope tags(record->GetResponseTags(), response);
  KORUnicodeString location;
  if (FAILED(PELMWebViewerXMLTools::GetTranslationLocation(response, location))) return E_FAIL;
  int mustDelete = 0;
  PELMWebViewerXMLTools::GetTranslationDelete(response, mustDelete);
  if (FAILED(DownloadDataFromDTU(location, mustDelete, data, size))) {
    record->SetStatus(PELMWebTSCallDownloadFailed);
    return E_FAIL;
  }
  record->SetStatus(PELMWebTSCallDownloaded);
  return S_OK;
}

HRESULT PELMWebTranslationCall::DownloadDataFromDTU(KORUnicodeString location, int mustDelete, char*& data, int& size) {
  KORUnicodeString message;
  PELMWebViewerXMLTools::BuildXMLDownloadMessage(location, mustDelete, message);
  KORUnicodeString service;
  if (FAILED(GetTSUrl(service))) return E_FAIL;
  if (FAILED(PostMessage(service, message, data, size, _lastHttpError, location))) {
    DisplayErrorMessage(Message("ERROR_CLIENT_DOWNLOAD_FAILED", "The download of the model failed. Please try again"),
                        location);
    return E_FAIL;
  }
  if (size <= 0) {
    DisplayErrorMessage(Message("ERROR_EMPTY_DOWNLOAD", "The download of the model returned an empty file"), location);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT PELMWebTranslationCall::LoadDataFromURL(PELMWebTSDataContainer* record, char*& data, int& size) {
  if (record == nullptr) return E_FAIL;
  KORUnicodeString url;
  {
    const PELMWebAnswerTagIndex::Scope tags(record->GetResponseTags(), record->GetServerResponse());
    PELMWebViewerXMLTools::GetURLtoFile(record->GetServerResponse(), url);
  }
  if (url.IsEmpty()) {
    DisplayErrorMessage(Message("ERROR_WRONG_URL", "Could not determine the URL to the tessellated file"), url);
    return E_FAIL;
  }
  KORUnicodeString full;
  if (FAILED(ManageURL(url, full))) return E_FAIL;
  const std::string address = full.ToUTF8();
  KORHttpClient client(nullptr, 1, 1);
  PELMWebProgress progress("download", address);
  client.SetProgressCallback(progress.HttpCallback());
  const HRESULT fetched = client.Get(address.c_str(), 0, data, size, nullptr);
  // Ended before any message is shown: a progress line goes first.
  progress.Finish(SUCCEEDED(fetched) && size > 0);
  if (FAILED(fetched)) {
    _lastHttpError = client.LastError();
    DisplayErrorMessage(Message("ERROR_CLIENT_DOWNLOAD_FAILED", "The download of the model failed. Please try again"),
                        url);
    return E_FAIL;
  }
  if (size <= 0) {
    DisplayErrorMessage(Message("ERROR_EMPTY_DOWNLOAD", "The download of the model returned an empty file."), url);
    return E_FAIL;
  }
  return S_OK;
}
