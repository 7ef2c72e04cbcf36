/*
 * Turns a STEP or IGES model into data the viewer can read by asking a translation service twice:
 * once to translate it, once for the result. The service is the one the server property names;
 * failing that, a child process is started on the first such load and kept for later ones.
 * FetchTranslated points the property at the chosen service for the length of the call, since the
 * translation client is given no address. Each outcome is written into the caller's `load` report,
 * and the translated bytes go to the caller's buffer.
 */
#include "RunTranslation.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "PELMWebCustomBase.h"
#include "PELMWebMD5.h"
#include "PELMWebTSDataContainer.h"
#include "PELMWebTranslationCall.h"
#include "PELMWebTranslationServiceProcess.h"
#include "PELMWebViewerDataMember.h"
#include "PELMWebViewerTools.h"
#include "PELMWebViewerXMLTools.h"

namespace pelmweb_run {

namespace {

constexpr const char kServerProperty[] = "PELMARWebServerURL";

// The service started for the run when no server is named: serves the
// container's folder, ends with the process.
class EmbeddedService {
 public:
  static EmbeddedService& Get() {
    static EmbeddedService service;
    return service;
  }

  // The service's address, started on first use; empty with `why` when it
  // cannot start.
  std::string Url(const std::string& models, std::string& why) {
    // The first outcome is kept, good or bad: a later call gets the same address or the same
    // reason without another start. The folder of the first call is therefore the one served,
    // whatever `models` says afterwards.
    if (!_url.empty() || !_why.empty()) {
      why = _why;
      return _url;
    }
    Start(models);
    why = _why;
    return _url;
  }

 private:
  void Start(const std::string& models) {
    std::error_code ec;
    // The link names the running program, so the service is this same executable started again
    // with other arguments. If the link can't be read, `self` is empty and the outcome is left to
    // the process's Start.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (_process.Start(self, {"--models", models, "-q"}, _why)) _url = _process.Url();
  }

  PELMWebTranslationServiceProcess _process;
  std::string _url;
  std::string _why;
};

// The container's folder when it is a local one, with its final "/".
std::string LocalContainer() {
  std::string container = PELMWebViewerDataMember::GetContainerUrl().ToUTF8();
  if (container.empty() || container.find("://") != std::string::npos) return "";
  // The final "/" makes the prefix test in FetchTranslated stop at a folder boundary: "/data/m/"
  // matches "/data/m/a.stp", which becomes "a.stp", but not "/data/m2/a.stp".
  if (container.back() != '/') container += '/';
  return container;
}

std::string Property(const char* name) {
  KORUnicodeString value;
  PELMWebViewerDataMember::GetPELMARWebProperty(name, value);
  return value.ToUTF8();
}

// Sets a viewer property for the life of the object, then puts it back.
class ScopedProperty {
 public:
  // The old value is read in the initialiser list, before the body overwrites it. The name is held
  // as a pointer, so it must outlive the object; a string constant does.
  ScopedProperty(const char* name, const std::string& value) : _name(name), _old(Property(name)) {
    if (PELMWebCustomBase::staticInstance != nullptr)
      PELMWebCustomBase::staticInstance->SetProperty(name, KORUnicodeString(value.c_str()));
  }
  ~ScopedProperty() {
    if (PELMWebCustomBase::staticInstance != nullptr)
      PELMWebCustomBase::staticInstance->SetProperty(_name, KORUnicodeString(_old.c_str()));
  }
  ScopedProperty(const ScopedProperty&) = delete;
  ScopedProperty& operator=(const ScopedProperty&) = delete;

 private:
  const char* _name;
  std::string _old;
};

}  // namespace

bool IsNativeModel(const KORUnicodeString& address) {
  // A stream is turned down before its type is looked at. The type is then compared in lower case,
  // so "PART.STP" counts as "stp".
  if (PELMWebViewerTools::IsStream(address)) return false;
  KORUnicodeString type;
  PELMWebViewerTools::GetType(address, type);
  std::string lower = type.ToUTF8();
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "step" || lower == "stp" || lower == "iges" || lower == "igs";
}

// Returns true with `bytes` pointing into `owned`, so the bytes last as long as the caller keeps
// that buffer. On false, `bytes`, `size` and `type` are untouched and `load` holds an "error".
bool FetchTranslated(const KORUnicodeString& address, json& load, const unsigned char*& bytes, int& size,
                     std::unique_ptr<unsigned char[]>& owned, KORUnicodeString& type, bool digest) {
  // The query names the model relative to the container's folder (the
  // embedded service's model folder), or by its web address.
  std::string location = address.ToUTF8();
  const std::string container = LocalContainer();
  if (!container.empty() && location.rfind(container, 0) == 0) location = location.substr(container.size());
  std::string server = Property(kServerProperty);
  json translation = {{"query", location}};
  if (server.empty()) {
    std::string why;
    // Without a local container the service is given the current folder, ".", and the location
    // stays the full address.
    server = EmbeddedService::Get().Url(container.empty() ? std::string(".") : container, why);
    if (server.empty()) {
      load["error"] = why;
      return false;
    }
    translation["service"] = "embedded";
  } else {
    translation["service"] = server;
  }
  // Must live until both the query and GetData are done; it puts the earlier value back on each
  // return below, so an embedded address does not pass for a configured server on the next load.
  const ScopedProperty named(kServerProperty, server);

  const auto started = std::chrono::steady_clock::now();
  PELMWebTranslationCall call;
  KORUnicodeString conversion;
  PELMWebTSDataContainer* made = nullptr;
  int assembly = 0;
  const int native = 1;
  const int is3D = PELMWebViewerDataMember::GetCurrentViewerType() == PELMWebViewer2D ? 0 : 1;
  const HRESULT queried =
      call.GetFirstTSResponse(KORUnicodeString(location.c_str()), native, is3D, conversion, made, assembly);
  const std::unique_ptr<PELMWebTSDataContainer> record(made);
  const std::string response = record ? record->GetServerResponse().ToUTF8() : std::string();
  KORUnicodeString status;
  if (record) PELMWebViewerXMLTools::GetTranslationDataStatus(record->GetServerResponse(), status);
  translation["status"] = status.IsEmpty() ? std::string("none") : status.ToUTF8();
  // Copies `translation` into the report, so fields set after this call would not reach it. Each
  // path below calls it once, after its last field is in.
  const auto finish = [&] {
    translation["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    load["translation"] = translation;
  };
  if (FAILED(queried)) {
    // The text between the tags is cut out by hand: 11 is the length of "<ErrorCode>". The error
    // message prefers this code, then the client's last HTTP error, then nothing.
    const std::size_t code = response.find("<ErrorCode>");
    if (code != std::string::npos)
      translation["errorCode"] = response.substr(code + 11, response.find("</ErrorCode>") - code - 11);
    finish();
    load["error"] = "the translation service did not translate it" +
                    (translation.contains("errorCode") ? " (" + translation["errorCode"].get<std::string>() + ")"
                                                       : call.GetLastHttpError().empty()
                                                             ? std::string()
                                                             : ": " + call.GetLastHttpError());
    return false;
  }
  translation["conversionType"] = conversion.ToUTF8();
  translation["assembly"] = assembly != 0;
  translation["cacheHit"] = response.find("<CacheHit>true</CacheHit>") != std::string::npos;
  char* data = nullptr;
  int received = 0;
  call.GetData(KORUnicodeString(location.c_str()), record.get(), data, received);
  // The buffer is owned before its size is tested, so it is freed even when the answer is refused
  // as empty.
  owned.reset(reinterpret_cast<unsigned char*>(data));
  // Called after the data has arrived, so "seconds" covers both the query and the download.
  finish();
  if (data == nullptr || received <= 0) {
    load["error"] = "no translated data arrived" +
                    (call.GetLastHttpError().empty() ? std::string() : ": " + call.GetLastHttpError());
    return false;
  }
  bytes = owned.get();
  size = received;
  KORUnicodeString dataType;
  // The type is sought in order: the one the answer states, the one read from the answer taken as
  // an address, the conversion type, and last the type of the URL in the answer. The caller gets
  // it in lower case.
  if (FAILED(PELMWebViewerXMLTools::GetTranslationDataType(record->GetServerResponse(), dataType)))
    PELMWebViewerTools::GetType(KORUnicodeString(response.c_str()), dataType);
  if (dataType.IsEmpty()) dataType = conversion;
  std::string lower = dataType.ToUTF8();
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // A URL answer names no data type: the address's own type tells it.
  if (lower.empty()) {
    KORUnicodeString url;
    PELMWebViewerXMLTools::GetURLtoFile(record->GetServerResponse(), url);
    PELMWebViewerTools::GetType(url, dataType);
    lower = dataType.ToUTF8();
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  }
  type = KORUnicodeString(lower.c_str());
  load["source"] = "translation service";
  load["bytes"] = size;
  if (digest) load["md5"] = PELMWebMD5::ComputeMD5Digest(data, size).ToUTF8();
  load["type"] = lower;
  return true;
}

}  // namespace pelmweb_run
