#include "ServeHttp.h"

#include <httplib.h>
#include <strings.h>

struct ServeHttp::Impl {
  httplib::Server server;
  Handler handler;
};

namespace {

std::string First(const std::multimap<std::string, std::string>& map, const std::string& name, bool anyCase) {
  for (const auto& [key, value] : map)
    if (anyCase ? ::strcasecmp(key.c_str(), name.c_str()) == 0 : key == name) return value;
  return "";
}

}  // namespace

std::string ServeRequest::Param(const std::string& name) const { return First(params, name, false); }
std::string ServeRequest::Header(const std::string& name) const { return First(headers, name, true); }

ServeHttp::ServeHttp() : _impl(std::make_unique<Impl>()) {
  _impl->server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  // Answers go out as soon as they are written (headers and body are two
  // writes: with Nagle's delay a small answer would wait for an ACK).
  _impl->server.set_tcp_nodelay(true);
  const auto dispatch = [this](const httplib::Request& in, httplib::Response& out) {
    ServeRequest request;
    request.method = in.method;
    request.path = in.path;
    // The body is the handler's alone (an upload may be large).
    request.body = std::move(const_cast<httplib::Request&>(in).body);
    for (const auto& [key, value] : in.params) request.params.emplace(key, value);
    for (const auto& [key, value] : in.headers) request.headers.emplace(key, value);
    ServeResponse response;
    if (_impl->handler) _impl->handler(request, response);
    out.status = response.status;
    for (const auto& [key, value] : response.headers) out.set_header(key, value);
    if (response.stream) {
      auto stream = std::move(response.stream);
      const auto writer = [](httplib::DataSink& sink) {
        return [&sink](const char* bytes, std::size_t size) { return sink.is_writable() && sink.write(bytes, size); };
      };
      if (response.streamLength > 0) {
        // The whole stream in the first call; a later one means the peer
        // took less than the length and has gone.
        out.set_content_provider(response.streamLength, response.contentType,
                                 [stream, writer](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   if (offset > 0) return false;
                                   stream(writer(sink));
                                   return true;
                                 });
      } else {
        out.set_chunked_content_provider(response.contentType, [stream, writer](std::size_t, httplib::DataSink& sink) {
          stream(writer(sink));
          sink.done();
          return true;
        });
      }
    } else {
      out.set_content(response.body, response.contentType);
    }
  };
  const char* kAny = ".*";
  _impl->server.Get(kAny, dispatch);
  _impl->server.Post(kAny, dispatch);
  _impl->server.Put(kAny, dispatch);
  _impl->server.Delete(kAny, dispatch);
  _impl->server.Options(kAny, dispatch);
  _impl->server.Patch(kAny, dispatch);
  // The library's own refusals (a body over the bound, a malformed
  // request) get a body that says why.
  _impl->server.set_error_handler([](const httplib::Request&, httplib::Response& out) {
    if (!out.body.empty()) return;
    const std::string why = out.status == 413 ? "the request body is larger than this server accepts"
                                              : "the request was refused (HTTP " + std::to_string(out.status) + ")";
    out.set_content("{\"error\": \"" + why + "\"}", "application/json");
  });
}

ServeHttp::~ServeHttp() { Stop(); }

void ServeHttp::SetHandler(Handler handler) { _impl->handler = std::move(handler); }

void ServeHttp::SetBodyLimit(std::size_t bytes) { _impl->server.set_payload_max_length(bytes); }

bool ServeHttp::Bind(const std::string& address, int port, std::string& error) {
  if (port == 0) {
    _port = _impl->server.bind_to_any_port(address);
  } else {
    _port = _impl->server.bind_to_port(address, port) ? port : -1;
  }
  if (_port <= 0) {
    error = "cannot listen on " + address + ":" + std::to_string(port);
    return false;
  }
  return true;
}

void ServeHttp::Start() {
  _thread = std::thread([this] { _impl->server.listen_after_bind(); });
}

void ServeHttp::Stop() {
  if (!_thread.joinable()) return;
  _impl->server.stop();
  _thread.join();
}
