#include "KORHttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>

#include "KORCurlLibrary.h"

namespace {

std::atomic<long long> gMaxAnswerBytes{0};
std::atomic<int> gConnectTimeout{0};
std::atomic<int> gStallTimeout{0};
std::atomic<int> gDeadline{0};
std::atomic<long long> gMinimumSpeed{0};
std::mutex gTrustMutex;
std::string gTrustedCertificates;

// A positive integer from the environment variable `name`, or 0.
long long PositiveFromEnv(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return 0;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || value <= 0) return 0;
  return value;
}

long long MaxAnswerBytes() {
  long long cap = gMaxAnswerBytes.load();
  if (cap <= 0) cap = PositiveFromEnv("KOR_HTTP_MAX_ANSWER_BYTES");
  if (cap <= 0) cap = KORHttpClient::kDefaultMaxAnswerBytes;
  return std::min<long long>(cap, INT32_MAX);
}

long TimeoutSeconds(const std::atomic<int>& set, int fallback) {
  const int value = set.load();
  if (value > 0) return value;
  const long long env = PositiveFromEnv("KOR_HTTP_TIMEOUT_SECONDS");
  if (env > 0) return static_cast<long>(std::min<long long>(env, 24 * 3600));
  return fallback;
}

long DeadlineSeconds() {
  const int value = gDeadline.load();
  if (value > 0) return value;
  const long long env = PositiveFromEnv("KOR_HTTP_DEADLINE_SECONDS");
  if (env > 0) return static_cast<long>(std::min<long long>(env, 7 * 24 * 3600));
  return KORHttpClient::kDefaultDeadlineSeconds;
}

long long MinimumSpeed() {
  const long long value = gMinimumSpeed.load();
  if (value > 0) return value;
  const long long env = PositiveFromEnv("KOR_HTTP_MIN_BYTES_PER_SECOND");
  return env > 0 ? env : KORHttpClient::kDefaultMinimumBytesPerSecond;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(prefix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Receives the answer of one transfer. Only the body of a 2xx answer is
// kept: the bodies of redirects and of error answers are dropped as they
// arrive. With a Content-Length the buffer is allocated once, at its final
// size, when the headers end; without one it grows by doubling.
class AnswerSink {
 public:
  explicit AnswerSink(long long cap) : _cap(cap) {}
  AnswerSink(const AnswerSink&) = delete;
  AnswerSink& operator=(const AnswerSink&) = delete;
  ~AnswerSink() { delete[] _data; }

  static size_t OnHeader(char* line, size_t size, size_t count, void* self) {
    const size_t n = size * count;
    return static_cast<AnswerSink*>(self)->Header(std::string_view(line, n)) ? n : 0;
  }
  static size_t OnData(char* data, size_t size, size_t count, void* self) {
    const size_t n = size * count;
    return static_cast<AnswerSink*>(self)->Append(data, n) ? n : 0;
  }

  bool overCap() const { return _overCap; }
  bool headersTooLarge() const { return _headersTooLarge; }
  // The Content-Encoding of a kept answer that is not identity, else empty.
  const std::string& encoding() const { return _encoding; }
  bool outOfMemory() const { return _outOfMemory; }
  bool refused() const { return _refused; }
  // The body goes to `consumer` (null: into the buffer).
  void SetConsumer(const KORHttpClient::BodyConsumer* consumer) { _consumer = consumer; }
  std::size_t size() const { return _size; }

  // Hands the body out as a zero-terminated buffer (null when empty).
  char* Release() {
    if (_size == 0 || _data == nullptr) return nullptr;
    _data[_size] = '\0';
    _capacity = _size = 0;
    return std::exchange(_data, nullptr);
  }

 private:
  bool Header(std::string_view line) {
    _headerBytes += line.size();
    if (_headerBytes > kMaxHeaderBytes) {
      _headersTooLarge = true;
      return false;
    }
    if (StartsWithNoCase(line, "HTTP/")) {
      // A new answer begins (after an interim answer, a redirect or a proxy
      // tunnel's answer): forget what the previous one announced.
      _inHeaders = true;
      _status = 0;
      _announced = -1;
      _chunked = false;
      _encoding.clear();
      _size = 0;
      const std::size_t space = line.find(' ');
      if (space != std::string_view::npos) _status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
      return true;
    }
    if (!_inHeaders) return true;  // trailers of a chunked body
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty()) {
      _inHeaders = false;
      return Reserve();
    }
    const std::size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos) return true;
    const std::string_view name = trimmed.substr(0, colon);
    const std::string_view value = Trim(trimmed.substr(colon + 1));
    if (name.size() == 14 && StartsWithNoCase(name, "content-length")) {
      char* end = nullptr;
      const std::string text(value);
      errno = 0;
      const long long length = std::strtoll(text.c_str(), &end, 10);
      _announced = (errno == 0 && end != text.c_str() && *end == '\0' && length >= 0) ? length : -1;
    } else if (name.size() == 17 && StartsWithNoCase(name, "transfer-encoding")) {
      _chunked = value.find("chunked") != std::string_view::npos;
    } else if (name.size() == 16 && StartsWithNoCase(name, "content-encoding")) {
      // Identity is asked for; an answer encoded anyway is refused, not
      // taken for the model's bytes.
      if (Keeping() && !value.empty() && !(value.size() == 8 && StartsWithNoCase(value, "identity"))) _encoding = value;
    }
    return true;
  }

  bool Keeping() const { return _status >= 200 && _status < 300; }

  // At the end of the headers of a 2xx answer with a known length.
  bool Reserve() {
    if (Keeping() && !_encoding.empty()) return false;
    if (_consumer != nullptr && Keeping()) {
      if (_announced > _cap) {
        _overCap = true;
        return false;
      }
      if (!_consumer->start(_announced)) _refused = true;
      return !_refused;
    }
    if (!Keeping() || _chunked || _announced < 0) return true;
    if (_announced > _cap) {
      _overCap = true;
      return false;
    }
    return _announced == 0 || Grow(static_cast<std::size_t>(_announced) + 1);
  }

  bool Append(const char* data, std::size_t n) {
    if (!Keeping()) return true;
    if (static_cast<unsigned long long>(_size) + n > static_cast<unsigned long long>(_cap)) {
      _overCap = true;
      return false;
    }
    if (_consumer != nullptr) {
      if (!_consumer->data(data, n)) {
        _refused = true;
        return false;
      }
      _size += n;
      return true;
    }
    const std::size_t needed = _size + n + 1;
    if (needed > _capacity) {
      // Doubling keeps the copies linear in the answer's size. Once the next
      // step would pass a quarter of the cap, the buffer goes straight to
      // the cap (and its zero byte): its pages are touched only as the body
      // arrives, and the last copy moves at most half the cap, so the peak
      // stays within the cap instead of reaching twice it.
      const std::size_t limit = static_cast<std::size_t>(_cap) + 1;
      std::size_t next = std::max<std::size_t>({needed, _capacity * 2, 64 * 1024});
      if (next > limit / 4) next = limit;
      if (!Grow(std::min(next, limit))) return false;
    }
    std::memcpy(_data + _size, data, n);
    _size += n;
    return true;
  }

  bool Grow(std::size_t capacity) {
    if (capacity <= _capacity) return true;
    char* bigger = new (std::nothrow) char[capacity];
    if (!bigger) {
      _outOfMemory = true;
      return false;
    }
    if (_size) std::memcpy(bigger, _data, _size);
    delete[] _data;
    _data = bigger;
    _capacity = capacity;
    return true;
  }

  // Headers of every answer of one transfer (redirects included) together.
  static constexpr std::size_t kMaxHeaderBytes = 256 * 1024;

  const long long _cap;
  std::size_t _headerBytes = 0;
  bool _headersTooLarge = false;
  std::string _encoding;
  int _status = 0;
  long long _announced = -1;
  bool _chunked = false;
  bool _inHeaders = false;
  bool _overCap = false;
  bool _outOfMemory = false;
  bool _refused = false;
  const KORHttpClient::BodyConsumer* _consumer = nullptr;
  char* _data = nullptr;
  std::size_t _size = 0;
  std::size_t _capacity = 0;
};

// Ends a transfer on which no byte has moved, either way, for the stall
// time-out. (The transfer library's own low-speed check averages over a
// window and counts a request body already sent, so it lets an answer that
// never comes wait far longer than asked.)
struct StallWatch {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last = start;
  curl_off_t down = 0;
  curl_off_t up = 0;
  long seconds = 0;
  bool stalled = false;
  const KORHttpClient::ProgressCallback* progress = nullptr;
  bool cancelled = false;

  static int OnProgress(void* self, curl_off_t downTotal, curl_off_t downNow, curl_off_t, curl_off_t upNow) {
    auto* watch = static_cast<StallWatch*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (watch->progress != nullptr && *watch->progress) {
      KORHttpProgress p;
      p.received = downNow;
      p.total = downTotal > 0 ? downTotal : -1;
      p.sent = upNow;
      const double elapsed = std::chrono::duration<double>(now - watch->start).count();
      p.bytesPerSecond = elapsed > 0 ? static_cast<double>(downNow) / elapsed : 0.0;
      if (!(*watch->progress)(p)) {
        watch->cancelled = true;
        return 1;
      }
    }
    if (downNow != watch->down || upNow != watch->up) {
      watch->down = downNow;
      watch->up = upNow;
      watch->last = now;
      return 0;
    }
    if (now - watch->last >= std::chrono::seconds(watch->seconds)) {
      watch->stalled = true;
      return 1;
    }
    return 0;
  }
};

struct CurlHandle {
  const KORCurlLibrary& curl;
  CURL* handle = curl.easyInit();
  curl_slist* headers = nullptr;
  explicit CurlHandle(const KORCurlLibrary& library) : curl(library) {}
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
  ~CurlHandle() {
    if (handle) curl.easyCleanup(handle);
    curl.slistFreeAll(headers);
  }
};

}  // namespace

struct KORHttpClient::Request {
  const char* address = nullptr;
  bool post = false;
  const char* body = nullptr;
  int bodyLength = 0;
  const char* contentType = nullptr;
};

KORHttpClient::KORHttpClient(const char* proxy, int, int) : _proxy(proxy ? proxy : "") {}

KORHttpClient::~KORHttpClient() = default;

HRESULT KORHttpClient::Get(const char* address, int mode, char*& answer, int& answerSize, void* reserved) {
  answer = nullptr;
  answerSize = 0;
  Request request;
  request.address = address;
  int status = 0;
  return Perform(request, status, answer, answerSize);
}

HRESULT KORHttpClient::Post(const char* address, int mode, const char* body, int bodyLength, int bodyFormat,
                            int& status, char*& answer, int& answerSize) {
  status = 0;
  answer = nullptr;
  answerSize = 0;
  if (bodyLength < 0 || (!body && bodyLength > 0)) {
    _lastError = "invalid request body";
    return E_INVALIDARG;
  }
  Request request;
  request.address = address;
  request.post = true;
  request.body = body ? body : "";
  request.bodyLength = bodyLength;
  switch (bodyFormat) {
    case kKORHttpBodyXml:
      request.contentType = "Content-Type: text/xml; charset=utf-8";
      break;
    case kKORHttpBodyForm:
      request.contentType = "Content-Type: application/x-www-form-urlencoded";
      break;
    default:
      request.contentType = "Content-Type: application/octet-stream";
      break;
  }
  return Perform(request, status, answer, answerSize);
}

HRESULT KORHttpClient::Perform(const Request& request, int& status, char*& answer, int& answerSize) {
  _lastError.clear();
  if (!request.address || !*request.address) {
    _lastError = "no address";
    return E_INVALIDARG;
  }
  const KORCurlLibrary* library = KORCurlLibrary::Get();
  if (!library) {
    _lastError = KORCurlLibrary::LoadError();
    return E_FAIL;
  }
  const KORCurlLibrary& lib = *library;
  CurlHandle curl(lib);
  if (!curl.handle) {
    _lastError = "no transfer handle";
    return E_FAIL;
  }
  CURL* h = curl.handle;
  const long long cap = _maxAnswerBytes > 0 ? std::min(MaxAnswerBytes(), _maxAnswerBytes) : MaxAnswerBytes();
  AnswerSink sink(cap);
  if (_consumer.start && _consumer.data) sink.SetConsumer(&_consumer);
  char error[CURL_ERROR_SIZE] = {};

  lib.easySetopt(h, CURLOPT_URL, request.address);
  // The address goes out as it is given: "./" and "../" segments are the
  // server's to read, not the client's to fold.
  lib.easySetopt(h, CURLOPT_PATH_AS_IS, 1L);
  lib.easySetopt(h, CURLOPT_ERRORBUFFER, error);
  lib.easySetopt(h, CURLOPT_NOSIGNAL, 1L);
  lib.easySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.easySetopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib.easySetopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  lib.easySetopt(h, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  lib.easySetopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  lib.easySetopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  lib.easySetopt(h, CURLOPT_CONNECTTIMEOUT, TimeoutSeconds(gConnectTimeout, kDefaultConnectTimeoutSeconds));
  // A server that trickles is ended by the low-speed rule (below the
  // minimum speed for the whole stall time-out) and, whatever its pace, by
  // the request's deadline.
  const long stallSeconds = TimeoutSeconds(gStallTimeout, kDefaultStallTimeoutSeconds);
  const long long minimumSpeed = MinimumSpeed();
  const long deadline = DeadlineSeconds();
  lib.easySetopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::min<long long>(minimumSpeed, INT32_MAX)));
  lib.easySetopt(h, CURLOPT_LOW_SPEED_TIME, stallSeconds);
  lib.easySetopt(h, CURLOPT_TIMEOUT, deadline);
  StallWatch stall;
  stall.seconds = TimeoutSeconds(gStallTimeout, kDefaultStallTimeoutSeconds);
  stall.progress = &_progress;
  _cancelled = false;
  lib.easySetopt(h, CURLOPT_XFERINFOFUNCTION, &StallWatch::OnProgress);
  lib.easySetopt(h, CURLOPT_XFERINFODATA, &stall);
  lib.easySetopt(h, CURLOPT_NOPROGRESS, 0L);
  lib.easySetopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
  lib.easySetopt(h, CURLOPT_USERAGENT, "KORHttpClient/1.0");
  // The body is taken as it comes: no compressed encoding is asked for.
  curl.headers = lib.slistAppend(curl.headers, "Accept-Encoding: identity");
  // Larger reads mean fewer callbacks on big answers.
  lib.easySetopt(h, CURLOPT_BUFFERSIZE, _receiveBufferBytes > 0 ? _receiveBufferBytes : 256L * 1024L);
  lib.easySetopt(h, CURLOPT_HEADERFUNCTION, &AnswerSink::OnHeader);
  lib.easySetopt(h, CURLOPT_HEADERDATA, &sink);
  lib.easySetopt(h, CURLOPT_WRITEFUNCTION, &AnswerSink::OnData);
  lib.easySetopt(h, CURLOPT_WRITEDATA, &sink);
  if (!_proxy.empty()) lib.easySetopt(h, CURLOPT_PROXY, _proxy.c_str());
  {
    std::lock_guard<std::mutex> lock(gTrustMutex);
    if (!gTrustedCertificates.empty()) {
      // The handle copies the text.
      lib.easySetopt(h, CURLOPT_CAINFO, gTrustedCertificates.c_str());
      lib.easySetopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
  }
  if (request.post) {
    lib.easySetopt(h, CURLOPT_POST, 1L);
    lib.easySetopt(h, CURLOPT_POSTFIELDS, request.body);
    lib.easySetopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodyLength));
    curl.headers = lib.slistAppend(curl.headers, request.contentType);
    // No "Expect: 100-continue" round trip before large bodies.
    curl.headers = lib.slistAppend(curl.headers, "Expect:");
  }
  lib.easySetopt(h, CURLOPT_HTTPHEADER, curl.headers);

  const auto started = std::chrono::steady_clock::now();
  const CURLcode rc = lib.easyPerform(h);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  long code = 0;
  lib.easyGetinfo(h, CURLINFO_RESPONSE_CODE, &code);
  status = static_cast<int>(code);

  if (stall.cancelled) {
    _cancelled = true;
    _lastError = "the transfer was cancelled";
    return E_FAIL;
  }
  if (sink.overCap() || rc == CURLE_FILESIZE_EXCEEDED) {
    _lastError = "the answer is larger than " + std::to_string(cap) + " bytes";
    return E_FAIL;
  }
  if (sink.headersTooLarge()) {
    _lastError = "the answer's headers are too large";
    return E_FAIL;
  }
  if (!sink.encoding().empty()) {
    _lastError = "the answer is encoded (" + sink.encoding() + "); only unencoded answers are accepted";
    return E_FAIL;
  }
  if (sink.outOfMemory()) {
    _lastError = "not enough memory for the answer";
    return E_FAIL;
  }
  if (sink.refused()) {
    _lastError = "the answer was refused by its reader";
    return E_FAIL;
  }
  if (stall.stalled) {
    _lastError = "no data for " + std::to_string(stall.seconds) + " s";
    return E_FAIL;
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    // The transfer library's clock starts a little before this one.
    _lastError = elapsed + std::chrono::milliseconds(500) >= std::chrono::seconds(deadline)
                     ? "the request took longer than its deadline of " + std::to_string(deadline) + " s"
                     : "slower than " + std::to_string(minimumSpeed) + " bytes a second for " +
                           std::to_string(stallSeconds) + " s";
    return E_FAIL;
  }
  if (rc != CURLE_OK) {
    _lastError = error[0] ? error : lib.easyStrerror(rc);
    return E_FAIL;
  }
  if (code < 200 || code >= 300) {
    _lastError = "HTTP status " + std::to_string(code);
    return E_FAIL;
  }
  answerSize = static_cast<int>(sink.size());
  answer = sink.Release();
  return S_OK;
}

void KORHttpClient::SetMaxAnswerBytes(long long bytes) { gMaxAnswerBytes.store(bytes > 0 ? bytes : 0); }

void KORHttpClient::SetTimeoutSeconds(int connectSeconds, int stallSeconds) {
  gConnectTimeout.store(connectSeconds > 0 ? connectSeconds : 0);
  gStallTimeout.store(stallSeconds > 0 ? stallSeconds : 0);
}

void KORHttpClient::SetDeadlineSeconds(int seconds) { gDeadline.store(seconds > 0 ? seconds : 0); }

void KORHttpClient::SetMinimumBytesPerSecond(long long bytes) { gMinimumSpeed.store(bytes > 0 ? bytes : 0); }

void KORHttpClient::SetTrustedCertificates(const char* path) {
  std::lock_guard<std::mutex> lock(gTrustMutex);
  gTrustedCertificates = path ? path : "";
}
