// ServeHttp: the HTTP server of "pelmweb serve", a small adapter over
// cpp-httplib so that the page's API reads as the protocol it speaks: every
// request, whatever its method and path, goes to one handler as a
// ServeRequest and is answered from a ServeResponse, whole or streamed.
// Bodies larger than the bound are refused (413) before the handler sees
// them. Requests run on the server's own threads (a pool of kThreads), so
// the handler must be thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct ServeRequest {
  std::string method;
  std::string path;  // without the query
  std::string body;
  std::multimap<std::string, std::string> params;   // of the query (and of a form body)
  std::multimap<std::string, std::string> headers;  // names as sent; looked up without regard to case
  // The first value, or an empty text.
  std::string Param(const std::string& name) const;
  std::string Header(const std::string& name) const;
};

struct ServeResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the answer is streamed instead of `body`: the function writes
  // pieces through `write`, which gives false once the peer has gone, and
  // returns when the stream ends. With `streamLength` (above 0) the answer
  // says its length and the stream must write exactly that many bytes;
  // without, it is sent in chunks.
  using Writer = std::function<bool(const char* bytes, std::size_t size)>;
  std::function<void(const Writer& write)> stream;
  std::size_t streamLength = 0;
};

class ServeHttp {
 public:
  static constexpr int kThreads = 16;
  using Handler = std::function<void(const ServeRequest&, ServeResponse&)>;

  ServeHttp();
  ServeHttp(const ServeHttp&) = delete;
  ServeHttp& operator=(const ServeHttp&) = delete;
  ~ServeHttp();

  // REQUIRES: before Bind.
  void SetHandler(Handler handler);
  void SetBodyLimit(std::size_t bytes);
  // Binds `address`:`port` (0: a free port). False, with the reason in
  // `error`, when it cannot.
  bool Bind(const std::string& address, int port, std::string& error);
  int GetPort() const { return _port; }
  // Serves on a thread of its own until Stop.
  void Start();
  // Stops serving and waits for the requests running to end.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
  int _port = 0;
  std::thread _thread;
};
