/*
 * Runs a small HTTP/1.x server on the loopback interface, plain or over TLS with a certificate
 * made at start. The constructor calls Start, which launches AcceptLoop on one thread; each
 * accepted socket gets its own thread in Serve, which reads a request, asks Answer for a route's
 * or the handler's response and writes it, repeating while the connection stays open. Waits run in
 * short slices that watch _stopping, so Stop can join the threads without waiting for clients.
 * _mutex guards the handler, routes, recorded requests and thread list, and is not held while a
 * handler runs.
 */
#include "PELMWebTestHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

using Clock = std::chrono::steady_clock;
// The longest single wait before _stopping is looked at again, so it bounds how late a waiting
// thread notices Stop.
constexpr auto kSlice = std::chrono::milliseconds(50);
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr long long kMaxRequestBody = 512LL * 1024 * 1024;
// Sizes both the receive buffer and the pieces in which a body is sent; Serve uses one buffer of
// this size for both.
constexpr std::size_t kPiece = 256 * 1024;

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for negative values, which a plain char above
    // 127 can have.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

const char* Reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// The request's member of the same name hides this function inside that class, hence the :: where
// it is called.
bool HasHeader(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return EqualNoCase(h.first, name); });
}

// Free must return void to match the parameter. BIO_free_all does, whereas BIO_free returns int
// and would not compile here.
template <class T, void (*Free)(T*)>
struct OpenSslDeleter {
  void operator()(T* p) const { Free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslDeleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslDeleter<BIO, BIO_free_all>>;

std::string OpenSslError(const char* what) {
  // ERR_get_error takes the oldest entry off the calling thread's queue, so call this straight
  // after the failure and on the same thread.
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  return std::string(what) + ": " + text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Requests and responses

std::string PELMWebTestHttpRequest::Header(std::string_view name) const {
  // The first header of that name wins. A missing header and an empty one both give an empty
  // string; use HasHeader to tell them apart.
  for (const auto& [key, value] : headers) {
    if (EqualNoCase(key, name)) return value;
  }
  return {};
}

bool PELMWebTestHttpRequest::HasHeader(std::string_view name) const { return ::HasHeader(headers, name); }

PELMWebTestHttpResponse PELMWebTestHttpResponse::Text(int status, std::string body, std::string contentType) {
  PELMWebTestHttpResponse r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", std::move(contentType));
  return r;
}

PELMWebTestHttpResponse PELMWebTestHttpResponse::Redirect(int status, std::string location) {
  PELMWebTestHttpResponse r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

PELMWebTestHttpResponse PELMWebTestHttpResponse::Pattern(std::uint64_t size, Framing framing) {
  PELMWebTestHttpResponse r;
  // The body is generated piece by piece while it is sent, so a very large size costs no matching
  // memory.
  r.stream = &PELMWebTestHttpServer::FillPattern;
  r.streamSize = size;
  r.framing = framing;
  r.headers.emplace_back("Content-Type", "application/octet-stream");
  return r;
}

PELMWebTestHttpResponse PELMWebTestHttpResponse::Trickle(std::uint64_t size, std::size_t piece,
                                                         std::chrono::milliseconds pause) {
  PELMWebTestHttpResponse r;
  // As a raw answer it writes its own head, and Serve closes the connection afterwards. With size
  // 10 and piece 4 it sends 4, 4 and 2 bytes, pausing after each one. The loop advances by piece,
  // which must therefore be above zero. A failed write or a stopping server ends it early.
  r.raw = [size, piece, pause](const Write& write, const Sleep& sleep) {
    if (!write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(size) +
               "\r\n\r\n"))
      return;
    const std::string bytes(piece, 't');
    for (std::uint64_t sent = 0; sent < size; sent += piece)
      if (!write(std::string_view(bytes).substr(0, std::min<std::uint64_t>(piece, size - sent))) || !sleep(pause))
        return;
  };
  return r;
}

void PELMWebTestHttpServer::FillPattern(std::uint64_t offset, char* out, std::size_t n) {
  // Each byte depends only on its absolute offset, so a receiver can check any range without the
  // bytes before it, and the split into calls does not show in the result.
  auto word = [](std::uint64_t k) { return (k + 1) * 0x9E3779B97F4A7C15ull; };
  std::size_t i = 0;
  // Unaligned head, aligned words, unaligned tail.
  while (i < n && (offset + i) % 8 != 0) {
    const std::uint64_t p = offset + i;
    out[i++] = static_cast<char>(word(p / 8) >> (8 * (p % 8)));
  }
  // With offset 5 and n 14, the head loop writes bytes 5 to 7 from word 0, this loop copies word 1
  // to bytes 8 to 15, and the tail takes bytes 16 to 18 from word 2.
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t w = word((offset + i) / 8);
    std::memcpy(out + i, &w, 8);  // little-endian: byte j is w >> 8j
  }
  for (; i < n; ++i) {
    const std::uint64_t p = offset + i;
    out[i] = static_cast<char>(word(p / 8) >> (8 * (p % 8)));
  }
}

// ---------------------------------------------------------------------------
// TLS: a key and a self-signed certificate made in-process

struct PELMWebTestHttpServer::Tls {
  SSL_CTX* context = nullptr;
  ~Tls() {
    if (context) SSL_CTX_free(context);
  }
};

// ---------------------------------------------------------------------------
// One accepted connection: bounded reads and writes over a non-blocking
// socket, plain or TLS.

class PELMWebTestHttpServer::Connection {
 public:
  // Takes ownership of fd and closes it in the destructor. Holds a reference to the server's stop
  // flag, so the server must outlive it; Stop ensures this by joining the connection threads.
  Connection(int fd, SSL_CTX* tls, const std::atomic<bool>& stopping, std::chrono::milliseconds timeout)
      : _fd(fd), _stopping(stopping), _timeout(timeout) {
    if (tls) {
      _ssl = SSL_new(tls);
      if (_ssl) SSL_set_fd(_ssl, fd);
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (_ssl) {
      // Sends the closing alert without waiting for the peer's. SSL_free does not close a
      // descriptor given by SSL_set_fd, so the close below is still needed.
      if (_handshaken) SSL_shutdown(_ssl);
      SSL_free(_ssl);
    }
    ::close(_fd);
  }

  bool stopping() const { return _stopping.load(); }

  // Completes the TLS handshake (nothing to do for plain connections).
  bool Handshake() {
    if (!_ssl) return true;
    // One deadline covers the whole handshake, however many rounds it takes.
    const auto deadline = Clock::now() + _timeout;
    for (;;) {
      const int rc = SSL_accept(_ssl);
      if (rc == 1) {
        _handshaken = true;
        return true;
      }
      if (!WaitForSsl(SSL_get_error(_ssl, rc), deadline)) {
        // The error queue belongs to the thread; entries left in it could make a later
        // SSL_get_error on this thread report the wrong cause.
        ERR_clear_error();
        return false;
      }
    }
  }

  // Up to `n` bytes; 0 at the end of the stream, -1 on error or time-out.
  long Read(char* out, std::size_t n) {
    const auto deadline = Clock::now() + _timeout;
    for (;;) {
      // Reading is tried before waiting. With TLS this is essential: decrypted bytes may already
      // sit inside the SSL object, and poll would not report them.
      if (_ssl) {
        const int rc = SSL_read(_ssl, out, static_cast<int>(std::min<std::size_t>(n, INT32_MAX)));
        if (rc > 0) return rc;
        const int error = SSL_get_error(_ssl, rc);
        // Only a proper TLS closing alert counts as the end of the stream; a connection that
        // merely drops gives -1.
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (!WaitForSsl(error, deadline)) {
          ERR_clear_error();
          return -1;
        }
      } else {
        const ssize_t rc = ::recv(_fd, out, n, 0);
        if (rc >= 0) return static_cast<long>(rc);
        if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || !Wait(POLLIN, deadline)) return -1;
      }
    }
  }

  bool Write(std::string_view data) {
    while (!data.empty()) {
      // The deadline is renewed after each successful write, so the time-out limits a stall, not
      // the whole transfer. A slow client that keeps reading is served to the end.
      const auto deadline = Clock::now() + _timeout;
      if (_ssl) {
        // After a want-read or want-write result OpenSSL expects the same write again. That holds
        // because data, and with it chunk, changes only on success.
        const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20));
        const int rc = SSL_write(_ssl, data.data(), chunk);
        if (rc > 0) {
          data.remove_prefix(static_cast<std::size_t>(rc));
          continue;
        }
        if (!WaitForSsl(SSL_get_error(_ssl, rc), deadline)) {
          ERR_clear_error();
          return false;
        }
      } else {
        // MSG_NOSIGNAL turns a write to a closed peer into an error. SSL_write has no such flag,
        // which is why Start ignores SIGPIPE.
        const ssize_t rc = ::send(_fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (rc >= 0) {
          data.remove_prefix(static_cast<std::size_t>(rc));
          continue;
        }
        if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) || !Wait(POLLOUT, deadline)) return false;
      }
    }
    return true;
  }

  // Waits `delay` unless the server stops; false when it stops.
  bool Sleep(std::chrono::milliseconds delay) {
    const auto end = Clock::now() + delay;
    while (Clock::now() < end) {
      if (stopping()) return false;
      // If the end passes between the loop test and this line the remainder is negative, and
      // sleep_for returns at once.
      std::this_thread::sleep_for(std::min<Clock::duration>(kSlice, end - Clock::now()));
    }
    // Even a zero delay reports a stopping server, which Serve relies on before it answers.
    return !stopping();
  }

 private:
  bool WaitForSsl(int error, Clock::time_point deadline) {
    // The direction comes from OpenSSL, not from the caller: a TLS read may need to write first,
    // and the reverse. Any other error is final.
    if (error == SSL_ERROR_WANT_READ) return Wait(POLLIN, deadline);
    if (error == SSL_ERROR_WANT_WRITE) return Wait(POLLOUT, deadline);
    return false;
  }

  // Waits in slices until the socket is ready, the server stops or the
  // deadline passes.
  bool Wait(short events, Clock::time_point deadline) {
    while (!stopping()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{_fd, events, 0};
      // With 120 ms left and nothing arriving, the waits are about 50, 50 and 20 ms.
      const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), kSlice.count())));
      // Also true when poll reports an error or hang-up; the caller's next read or write then
      // meets the actual failure.
      if (rc > 0) return true;
      if (rc < 0 && errno != EINTR) return false;
    }
    return false;
  }

  int _fd;
  SSL* _ssl = nullptr;
  bool _handshaken = false;
  const std::atomic<bool>& _stopping;
  std::chrono::milliseconds _timeout;
};

// ---------------------------------------------------------------------------
// The server

PELMWebTestHttpServer::PELMWebTestHttpServer(Handler handler) : PELMWebTestHttpServer(std::move(handler), Options{}) {}

PELMWebTestHttpServer::PELMWebTestHttpServer(Handler handler, Options options)
    : _options(std::move(options)), _handler(std::move(handler)) {
  // A set-up failure that Start detects does not throw: it returns early with the reason in
  // _startError and no accept thread running.
  Start();
}

PELMWebTestHttpServer::~PELMWebTestHttpServer() {
  // The threads use the members, so they must have ended before anything is destroyed.
  Stop();
  if (!_certificateFile.empty()) std::remove(_certificateFile.c_str());
}

namespace {

// Makes a P-256 key and a certificate for `name` signed by it.
bool MakeCertificate(const std::string& name, PKeyPtr& key, X509Ptr& certificate, std::string& error) {
  key.reset(EVP_EC_gen("P-256"));
  certificate.reset(X509_new());
  if (!key || !certificate) {
    error = OpenSslError("key generation");
    return false;
  }
  X509* cert = certificate.get();
  // The value 2 means X.509 version 3, which the extension added below requires.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(std::time(nullptr) & 0x7fffffff));
  // Valid from an hour ago until a day ahead, so a slightly differing clock does not reject it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key.get());
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1,
                             0);
  // Issuer equal to subject makes it self-signed; a client has to trust this very certificate,
  // which CertificateFile provides.
  X509_set_issuer_name(cert, subject);
  in_addr ip{};
  const std::string san = (::inet_pton(AF_INET, name.c_str(), &ip) == 1 ? "IP:" : "DNS:") + name;
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, san.c_str());
  if (!extension) {
    error = OpenSslError("subjectAltName");
    return false;
  }
  X509_add_ext(cert, extension, -1);
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(extension);
  // Signing comes last because the signature covers all the fields set above. It returns the
  // signature's size, or 0 on failure.
  if (X509_sign(cert, key.get(), EVP_sha256()) == 0) {
    error = OpenSslError("signature");
    return false;
  }
  return true;
}

}  // namespace

void PELMWebTestHttpServer::Start() {
  // A client that goes away mid-answer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (_options.tls) {
    PKeyPtr key;
    X509Ptr certificate;
    if (!MakeCertificate(_options.certificateName, key, certificate, _startError)) return;
    _tls = std::make_unique<Tls>();
    _tls->context = SSL_CTX_new(TLS_server_method());
    // The context takes its own references to certificate and key, so the local owners may release
    // theirs on return.
    if (!_tls->context || SSL_CTX_set_min_proto_version(_tls->context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate(_tls->context, certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(_tls->context, key.get()) != 1) {
      _startError = OpenSslError("TLS context");
      return;
    }
    BioPtr pem(BIO_new(BIO_s_mem()));
    if (!pem || PEM_write_bio_X509(pem.get(), certificate.get()) != 1) {
      _startError = OpenSslError("PEM");
      return;
    }
    char* text = nullptr;
    const long length = BIO_get_mem_data(pem.get(), &text);
    // The text belongs to the memory BIO and goes away with it, so it is copied here.
    _certificatePem.assign(text, static_cast<std::size_t>(length));
  }

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    _startError = std::string("socket: ") + std::strerror(errno);
    return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname reads back below; servers running
  // side by side do not collide.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    _startError = std::string("bind/listen: ") + std::strerror(errno);
    ::close(fd);
    return;
  }
  // Descriptor and port are set before the thread starts, because AcceptLoop reads the descriptor
  // without a lock.
  _listenFd = fd;
  _port = ntohs(address.sin_port);
  _acceptThread = std::thread([this] { AcceptLoop(); });
}

void PELMWebTestHttpServer::Stop() {
  // A second call finds nothing left to join or close. Do not call this from a handler: it runs on
  // a connection thread, which would then join itself.
  _stopping = true;
  // The accept thread must be gone before its socket closes, or it could poll a descriptor number
  // that has since been reused.
  if (_acceptThread.joinable()) _acceptThread.join();
  if (_listenFd >= 0) {
    ::close(_listenFd);
    _listenFd = -1;
  }
  // No new connection threads start now; the running ones see _stopping
  // within a slice.
  std::list<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // The list is taken out under the lock but joined outside it: a connection thread may need
    // _mutex in Answer, and joining while holding it would deadlock.
    connections.swap(_connections);
  }
  for (auto& thread : connections) thread.join();
}

void PELMWebTestHttpServer::AcceptLoop() {
  while (!_stopping) {
    pollfd p{_listenFd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(kSlice.count())) <= 0) continue;
    // The listening socket is non-blocking, so a client that vanished after poll gives an error
    // here instead of a hang.
    const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(_mutex);
    // Finished threads stay in the list until Stop joins them.
    _connections.emplace_back([this, fd] { Serve(fd); });
  }
}

std::string PELMWebTestHttpServer::Url(std::string_view target) const {
  // The target is appended unchanged, so it must bring its own leading slash.
  return std::string(_options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port) + std::string(target);
}

void PELMWebTestHttpServer::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(_mutex);
  _handler = std::move(handler);
}

void PELMWebTestHttpServer::Route(std::string method, std::string target, PELMWebTestHttpResponse response) {
  std::lock_guard<std::mutex> lock(_mutex);
  // A second response for the same method and target replaces the first. The target is compared
  // whole, including any query string.
  _routes[{std::move(method), std::move(target)}] = std::move(response);
}

std::vector<PELMWebTestHttpRequest> PELMWebTestHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _requests;
}

std::size_t PELMWebTestHttpServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _requests.size();
}

std::string PELMWebTestHttpServer::CertificateFile() {
  // Empty without TLS. Otherwise the first call writes the file, later calls return the same path,
  // and the destructor deletes it.
  if (_certificatePem.empty()) return {};
  std::lock_guard<std::mutex> lock(_mutex);
  if (_certificateFile.empty()) {
    char path[] = "/tmp/pelmweb-test-cert-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return {};
    const bool ok =
        ::write(fd, _certificatePem.data(), _certificatePem.size()) == static_cast<ssize_t>(_certificatePem.size());
    ::close(fd);
    if (!ok) {
      std::remove(path);
      return {};
    }
    _certificateFile = path;
  }
  return _certificateFile;
}

int PELMWebTestHttpServer::UnusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  // The socket is closed again, so the port was free at this moment but is not reserved. 0 means
  // none was found.
  return port;
}

PELMWebTestHttpResponse PELMWebTestHttpServer::Answer(const PELMWebTestHttpRequest& request) {
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // Recorded before a response is chosen, so requests that end in a 404, a failed handler or a
    // dropped connection count too. Those Serve refuses while parsing never get here.
    _requests.push_back(request);
    const auto route = _routes.find({request.method, request.target});
    if (route != _routes.end()) return route->second;
    // Routes take precedence over the handler. The handler is copied and called without the lock,
    // so it may itself call Route or Requests; several connections can run it at the same time.
    handler = _handler;
  }
  if (!handler) return PELMWebTestHttpResponse::Text(404, "not found");
  try {
    return handler(request);
  } catch (...) {
    // An exception leaving a connection thread would end the whole process, so it becomes an
    // answer.
    return PELMWebTestHttpResponse::Text(500, "handler failed");
  }
}

namespace {

// Parses the head (request line and headers, without the final blank line).
bool ParseHead(std::string_view head, PELMWebTestHttpRequest& request) {
  std::size_t end = head.find("\r\n");
  const std::string_view line = head.substr(0, end);
  const std::size_t a = line.find(' ');
  const std::size_t b = line.rfind(' ');
  // The first and last space delimit the target, so spaces inside it are kept; a line with a
  // single space has no version and is rejected.
  if (a == std::string_view::npos || b == a) return false;
  request.method = std::string(line.substr(0, a));
  request.target = std::string(line.substr(a + 1, b - a - 1));
  request.version = std::string(line.substr(b + 1));
  while (end != std::string_view::npos) {
    const std::size_t start = end + 2;
    end = head.find("\r\n", start);
    const std::string_view field = head.substr(start, end == std::string_view::npos ? end : end - start);
    if (field.empty()) continue;
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) return false;
    request.headers.emplace_back(std::string(Trim(field.substr(0, colon))), std::string(Trim(field.substr(colon + 1))));
  }
  return request.version.rfind("HTTP/1.", 0) == 0;
}

// An empty answer after which the connection closes.
std::string Refusal(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
         "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

std::string Hex(std::size_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%zx", n);
  return text;
}

}  // namespace

void PELMWebTestHttpServer::Serve(int fd) {
  Connection connection(fd, _tls ? _tls->context : nullptr, _stopping, _options.ioTimeout);
  if (!connection.Handshake()) return;
  // Holds bytes received but not yet used. A read may bring in the start of the next request, so
  // only the consumed part is erased and the rest serves the next round.
  std::string pending;
  std::vector<char> piece(kPiece);
  for (;;) {
    // The head of the next request.
    std::size_t headEnd;
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
      if (pending.size() > kMaxHeaderBytes) {
        connection.Write(Refusal(431));
        return;
      }
      const long got = connection.Read(piece.data(), piece.size());
      // A client that closes or stays idle past the time-out ends the connection without an
      // answer.
      if (got <= 0) return;
      pending.append(piece.data(), static_cast<std::size_t>(got));
    }
    PELMWebTestHttpRequest request;
    if (!ParseHead(std::string_view(pending).substr(0, headEnd), request)) {
      connection.Write(Refusal(400));
      return;
    }
    pending.erase(0, headEnd + 4);

    // Its body: only Content-Length framing is read.
    if (request.HasHeader("Transfer-Encoding")) {
      // Without a known body length the next request cannot be found in the stream, so the
      // connection ends after the refusal.
      connection.Write(Refusal(501));
      return;
    }
    long long length = 0;
    if (request.HasHeader("Content-Length")) {
      const std::string text = request.Header("Content-Length");
      char* end = nullptr;
      length = std::strtoll(text.c_str(), &end, 10);
      // strtoll turns an empty text into 0 without complaint, hence the separate test; a number
      // too large for it saturates and fails the upper limit.
      if (text.empty() || *end != '\0' || length < 0 || length > kMaxRequestBody) {
        connection.Write(Refusal(413));
        return;
      }
    }
    // Such a client holds its body back until it sees this interim answer.
    if (length > 0 && EqualNoCase(request.Header("Expect"), "100-continue") &&
        !connection.Write("HTTP/1.1 100 Continue\r\n\r\n"))
      return;
    while (static_cast<long long>(pending.size()) < length) {
      const long got = connection.Read(piece.data(), piece.size());
      if (got <= 0) return;
      pending.append(piece.data(), static_cast<std::size_t>(got));
    }
    request.body = pending.substr(0, static_cast<std::size_t>(length));
    pending.erase(0, static_cast<std::size_t>(length));

    const PELMWebTestHttpResponse response = Answer(request);
    if (!connection.Sleep(response.delay) || response.closeWithoutAnswer) return;
    if (response.raw) {
      // A raw answer controls every byte, so nothing is known about where it ends and the
      // connection cannot be reused.
      response.raw([&connection](std::string_view bytes) { return connection.Write(bytes); },
                   [&connection](std::chrono::milliseconds pause) { return connection.Sleep(pause); });
      return;
    }

    const bool streamed = static_cast<bool>(response.stream);
    const std::uint64_t size = streamed ? response.streamSize : response.body.size();
    const bool chunked = response.framing == PELMWebTestHttpResponse::Framing::kChunked;
    // The connection closes when the client asks for it or speaks HTTP/1.0, when closing marks the
    // end of the body, or when an announced length may differ from what is sent.
    bool close = EqualNoCase(request.Header("Connection"), "close") || request.version == "HTTP/1.0" ||
                 response.framing == PELMWebTestHttpResponse::Framing::kCloseDelimited || response.announcedLength >= 0;
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    if (response.framing == PELMWebTestHttpResponse::Framing::kContentLength &&
        !::HasHeader(response.headers, "Content-Length")) {
      // With a body of 10 bytes and announcedLength 100, the head promises 100, 10 are sent and
      // the connection closes, so the client sees a truncated answer.
      const std::uint64_t announced =
          response.announcedLength >= 0 ? static_cast<std::uint64_t>(response.announcedLength) : size;
      head += "Content-Length: " + std::to_string(announced) + "\r\n";
    }
    if (chunked) head += "Transfer-Encoding: chunked\r\n";
    if (close) head += "Connection: close\r\n";
    head += "\r\n";
    if (!connection.Write(head)) return;

    // HEAD gets the same head as GET, lengths included, but no body.
    if (request.method != "HEAD") {
      for (std::uint64_t offset = 0; offset < size;) {
        // A body of 600 KiB goes out as 256, 256 and 88 KiB. A piece is never empty, which matters
        // for chunked framing, where a zero-length chunk ends the body.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - offset));
        std::string_view data;
        if (streamed) {
          response.stream(offset, piece.data(), n);
          data = std::string_view(piece.data(), n);
        } else {
          data = std::string_view(response.body).substr(static_cast<std::size_t>(offset), n);
        }
        // Write looks at the stop flag only when it has to wait, so a fast client could otherwise
        // keep a long body going after Stop.
        if (connection.stopping()) return;
        // The chunk size is hexadecimal: a full piece of 262144 bytes is announced as "40000".
        if (chunked && !connection.Write(Hex(n) + "\r\n")) return;
        if (!connection.Write(data)) return;
        if (chunked && !connection.Write("\r\n")) return;
        offset += n;
      }
      if (chunked && !connection.Write("0\r\n\r\n")) return;
    }
    if (close) return;
  }
}
