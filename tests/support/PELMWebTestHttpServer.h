// PELMWebTestHttpServer: a small HTTP/1.1 server on 127.0.0.1 for tests and
// benchmarks, plain or over TLS with a self-signed certificate made when it
// starts.
//
// The constructor starts it on an ephemeral port; the destructor (or Stop)
// stops it within a fraction of a second: every socket operation waits in
// short slices and gives up after the I/O time-out. Each connection is
// served on a thread of its own, so handlers run on those threads and must
// be thread-safe; everything else may be called from any thread.
//
// How a request is answered: a route given to Route (exact method and
// target) first, then the handler, then 404. Every request received is
// recorded (Requests) before it is answered.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct PELMWebTestHttpRequest {
  std::string method;
  std::string target;  // the path with its query, as sent
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first header named `name` (any letter case), or empty.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

struct PELMWebTestHttpResponse {
  enum class Framing {
    kContentLength,   // Content-Length header
    kChunked,         // Transfer-Encoding: chunked
    kCloseDelimited,  // no length: the body ends when the connection closes
  };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the body is `streamSize` bytes made piece by piece (offset of
  // the piece in the body, where to put it, its size) instead of `body`, so
  // that a large body is never held whole.
  std::function<void(std::uint64_t offset, char* out, std::size_t n)> stream;
  std::uint64_t streamSize = 0;
  Framing framing = Framing::kContentLength;
  // Waited before anything is sent.
  std::chrono::milliseconds delay{0};
  // After the delay, the connection is closed without an answer.
  bool closeWithoutAnswer = false;
  // When set, the whole answer is what this writes (status line, headers and
  // body, as raw bytes) through `write`, pausing with `sleep`; both give
  // false once the connection or the server is ending. The connection is
  // closed after it. For peers that misbehave: trickles, endless headers,
  // bodies cut short.
  using Write = std::function<bool(std::string_view bytes)>;
  using Sleep = std::function<bool(std::chrono::milliseconds pause)>;
  std::function<void(const Write& write, const Sleep& sleep)> raw;
  // When 0 or more (with kContentLength), the Content-Length announced
  // instead of the true one; the connection is closed after the body.
  long long announcedLength = -1;

  static PELMWebTestHttpResponse Text(int status, std::string body, std::string contentType = "text/plain");
  // A redirect answer (301, 302, 303, 307, 308) to `location`.
  static PELMWebTestHttpResponse Redirect(int status, std::string location);
  // A 200 answer that announces `size` bytes and sends them (all "t") in
  // pieces of `piece` bytes with `pause` after each: a slow server.
  static PELMWebTestHttpResponse Trickle(std::uint64_t size, std::size_t piece, std::chrono::milliseconds pause);
  // A body of `size` bytes of FillPattern.
  static PELMWebTestHttpResponse Pattern(std::uint64_t size, Framing framing = Framing::kContentLength);
};

class PELMWebTestHttpServer {
 public:
  using Handler = std::function<PELMWebTestHttpResponse(const PELMWebTestHttpRequest&)>;

  struct Options {
    bool tls = false;
    // The name the certificate is made for: an IP address or a DNS name.
    std::string certificateName = "127.0.0.1";
    // How long one socket operation may wait for the peer.
    std::chrono::milliseconds ioTimeout{5000};
  };

  explicit PELMWebTestHttpServer(Handler handler = {});
  PELMWebTestHttpServer(Handler handler, Options options);
  PELMWebTestHttpServer(const PELMWebTestHttpServer&) = delete;
  PELMWebTestHttpServer& operator=(const PELMWebTestHttpServer&) = delete;
  ~PELMWebTestHttpServer();

  // False when the server could not start; StartError says why.
  bool Running() const { return _port != 0; }
  const std::string& StartError() const { return _startError; }
  int Port() const { return _port; }
  // "http://127.0.0.1:<port>" (or https) followed by `target`.
  std::string Url(std::string_view target = "/") const;

  void SetHandler(Handler handler);
  void Route(std::string method, std::string target, PELMWebTestHttpResponse response);

  std::vector<PELMWebTestHttpRequest> Requests() const;
  std::size_t RequestCount() const;

  // TLS only: the server's certificate in PEM, and a file holding it (made
  // on first call, removed by the destructor), for a client to trust.
  const std::string& CertificatePem() const { return _certificatePem; }
  std::string CertificateFile();

  // Stops accepting, ends every connection and joins the threads. A handler
  // still running is waited for.
  void Stop();

  // The bytes of the pattern body at [offset, offset + n): every 8-byte word
  // at offset 8k holds a mix of k, so a piece misplaced or lost shows.
  static void FillPattern(std::uint64_t offset, char* out, std::size_t n);
  // A port of 127.0.0.1 that was free a moment ago and has nothing
  // listening on it now.
  static int UnusedPort();

 private:
  class Connection;
  struct Tls;

  void Start();
  void AcceptLoop();
  void Serve(int fd);
  PELMWebTestHttpResponse Answer(const PELMWebTestHttpRequest& request);

  Options _options;
  std::string _startError;
  int _listenFd = -1;
  int _port = 0;
  std::unique_ptr<Tls> _tls;
  std::string _certificatePem;
  std::string _certificateFile;
  std::atomic<bool> _stopping{false};
  std::thread _acceptThread;

  mutable std::mutex _mutex;
  Handler _handler;
  std::map<std::pair<std::string, std::string>, PELMWebTestHttpResponse> _routes;
  std::vector<PELMWebTestHttpRequest> _requests;
  std::list<std::thread> _connections;
};
