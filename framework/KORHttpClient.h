// KORHttpClient: blocking HTTP and HTTPS requests (GET and POST) that return
// the whole answer body in one buffer.
//
// Every request is made on its own transfer handle, so a client holds only
// its settings and the text of its last failure: one instance serves one
// request at a time; different instances may be used from different threads
// at once. The static settings are process-wide and may be changed from any
// thread; a request reads them when it starts.
//
// What every request does:
// - Only the schemes http and https are allowed, for the address and for
//   every redirect (a redirect to file:, ftp: or any other scheme fails).
// - Redirects are followed, at most kMaxRedirects of them.
// - HTTPS always verifies the server's certificate chain and that the
//   certificate names the host.
// - Only unencoded bodies are asked for ("Accept-Encoding: identity"); an
//   answer with another Content-Encoding fails instead of being taken for
//   the data. Headers larger than 256 KiB in all fail.
// - Connecting must finish within the connect time-out (10 s by default); a
//   transfer that receives nothing for the stall time-out (300 s by default,
//   long enough for a server that works before it answers) is aborted, and
//   so is one that receives less than the minimum speed (1024 bytes a
//   second by default) over the whole stall time-out. A request that has not
//   ended by its deadline (30 minutes by default) is aborted whatever its
//   pace.
// - An answer larger than the answer cap (1 GiB by default, never more than
//   INT32_MAX bytes since sizes are 32-bit) fails without being kept in
//   memory.
//
// Settings from the environment, read at each request unless a static setter
// has overridden them:
// - KOR_HTTP_MAX_ANSWER_BYTES: the answer cap in bytes (a positive integer).
// - KOR_HTTP_TIMEOUT_SECONDS: both the connect and the stall time-out, in
//   seconds (a positive integer).
// - KOR_HTTP_DEADLINE_SECONDS: the deadline of a whole request, in seconds.
// - KOR_HTTP_MIN_BYTES_PER_SECOND: the minimum speed, in bytes a second.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "KORTypes.h"

// The body formats of Post: the value gives the Content-Type sent.
inline constexpr int kKORHttpBodyBinary = 0;  // application/octet-stream
inline constexpr int kKORHttpBodyForm = 1;    // application/x-www-form-urlencoded
inline constexpr int kKORHttpBodyXml = 2;     // text/xml; charset=utf-8

// Where a request stands, as its progress callback hears it.
struct KORHttpProgress {
  long long received = 0;     // answer bytes so far
  long long total = -1;       // the answer's size when the server gave it, else -1
  long long sent = 0;         // request body bytes sent so far
  double bytesPerSecond = 0;  // answer bytes a second since the request began
};

class KOR_EXPORT KORHttpClient final {
 public:
  // Called on the requesting thread while a request runs (several times a
  // second, and whenever data moves); giving false cancels the request,
  // which then fails with LastError() "the transfer was cancelled".
  using ProgressCallback = std::function<bool(const KORHttpProgress& progress)>;

  // Takes the body of a 2xx answer as it arrives, instead of a buffer: for
  // answers that the caller turns into something else on the way.
  struct BodyConsumer {
    // At the start of the body: the length the answer announces, -1 when
    // unknown (called again if the transfer starts another answer). False
    // refuses the answer.
    std::function<bool(long long announced)> start;
    // Each piece of the body, in order. False ends the transfer.
    std::function<bool(const char* data, std::size_t n)> data;
  };

  static constexpr int kMaxRedirects = 5;
  static constexpr long long kDefaultMaxAnswerBytes = 1LL << 30;
  static constexpr int kDefaultConnectTimeoutSeconds = 10;
  static constexpr int kDefaultStallTimeoutSeconds = 300;
  static constexpr int kDefaultDeadlineSeconds = 30 * 60;
  static constexpr long long kDefaultMinimumBytesPerSecond = 1024;

  // `proxy` (may be null or empty: none given, the usual proxy environment
  // variables then apply) is the address of an HTTP proxy for every request.
  // The two integers are accepted for compatibility and not used.
  KORHttpClient(const char* proxy, int, int);
  KORHttpClient(const KORHttpClient&) = delete;
  KORHttpClient& operator=(const KORHttpClient&) = delete;
  ~KORHttpClient();

  // GETs `address`. `mode` and `reserved` are not used.
  // On S_OK (a 2xx answer) `answer` holds a new buffer of `answerSize` bytes
  // followed by one zero byte, which the caller frees with delete[]; an empty
  // 2xx body gives S_OK with a null `answer` and a size of 0.
  // On failure (E_FAIL: bad address, refused connection, time-out, TLS
  // failure, a non-2xx status, an answer over the cap, a cut transfer)
  // `answer` is null and `answerSize` 0.
  HRESULT Get(const char* address, int mode, char*& answer, int& answerSize, void* reserved = nullptr);

  // POSTs the `bodyLength` bytes at `body` (may be null when `bodyLength` is
  // 0) to `address`, with the Content-Type of `bodyFormat` (kKORHttpBody*;
  // any other value sends application/octet-stream). `mode` is not used.
  // `status` is the HTTP status of the final answer, 0 when none arrived.
  // The answer and the result are as for Get. A negative `bodyLength`, or a
  // null `body` with a positive one, gives E_INVALIDARG without a request.
  HRESULT Post(const char* address, int mode, const char* body, int bodyLength, int bodyFormat, int& status,
               char*& answer, int& answerSize);

  // The reason of the last failed request of this client (empty after a
  // success), for diagnostics.
  const std::string& LastError() const { return _lastError; }

  // The consumer the following requests hand their answer's body to (an
  // empty one: none, the body comes in a buffer). With one, Get and Post
  // give a null `answer` and in `answerSize` the bytes consumed; the cap
  // on the answer's size applies the same, and a consumer that refuses
  // fails the request with LastError() "the answer was refused by its
  // reader".
  void SetBodyConsumer(BodyConsumer consumer) { _consumer = std::move(consumer); }

  // The callback the requests of this client report their progress to
  // (empty: none).
  void SetProgressCallback(ProgressCallback callback) { _progress = std::move(callback); }
  // True when the last request failed because its progress callback
  // cancelled it.
  bool WasCancelled() const { return _cancelled; }
  // A smaller answer cap for the requests of this client (0 or less: the
  // process's cap alone): an announced length above it fails the request at
  // once, and so does the running count of a body that comes without one.
  void SetMaxAnswerBytesOfClient(long long bytes) { _maxAnswerBytes = bytes; }
  // The transfer library's receive buffer for the requests of this client,
  // in bytes (0 or less: 256 KiB, the default; the library keeps it within
  // 1 KiB and 512 KiB). A body consumer that turns each piece into
  // something else at once needs no large one.
  void SetReceiveBufferBytes(long bytes) { _receiveBufferBytes = bytes; }

  // Overrides the answer cap for the process; 0 or less returns to the
  // environment or the default. Values above INT32_MAX act as INT32_MAX.
  static void SetMaxAnswerBytes(long long bytes);
  // Overrides both time-outs for the process; 0 or less for one returns it
  // to the environment or the default.
  static void SetTimeoutSeconds(int connectSeconds, int stallSeconds);
  // Overrides the deadline of a whole request for the process; 0 or less
  // returns to the environment or the default.
  static void SetDeadlineSeconds(int seconds);
  // Overrides the minimum speed for the process; 0 or less returns to the
  // environment or the default.
  static void SetMinimumBytesPerSecond(long long bytes);
  // Trusts the certificates of the PEM file at `path` instead of the
  // system's certificate store (for a private authority); null or empty
  // returns to the system's store. Verification stays on either way.
  static void SetTrustedCertificates(const char* path);

 private:
  struct Request;
  HRESULT Perform(const Request& request, int& status, char*& answer, int& answerSize);

  std::string _proxy;
  std::string _lastError;
  ProgressCallback _progress;
  BodyConsumer _consumer;
  bool _cancelled = false;
  long long _maxAnswerBytes = 0;
  long _receiveBufferBytes = 0;
};
