// ServeApi: what "pelmweb serve" answers (web/API.md gives the whole
// protocol): the page and its files, the cursors as PNG pictures, and the
// API the page uses, each call a container script or a question the viewer
// answers, run on the viewer's thread one at a time.
//
// Every request must name this machine in its Host header and carry the
// access token: in the header X-PELMWeb-Token, in the cookie the page's
// first visit sets, or (on a GET only) as ?token=. Requests that change
// anything are POSTs with the token in the header, which no other site's
// page can send. Thread-safe (called from the server's threads).
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ServeHttp.h"

class ServeEvents;
class ServeViewer;

class ServeApi {
 public:
  struct Options {
    std::string token;
    std::vector<std::string> hosts;  // the Host header values accepted ("127.0.0.1:8080", ...)
    std::string root;                // the served folder (absolute, canonical)
    std::string pageFolder;          // the page's files
    std::string cursorFolder;        // cursor-N.png, N the style
    std::size_t maxUpload = 0;       // the largest model upload, in bytes
  };
  // The largest body of any other request (a script, say).
  static constexpr std::size_t kMaxBody = 1 << 20;
  // The most pages listening to events at once.
  static constexpr std::size_t kMaxListeners = 8;

  ServeApi(ServeViewer& viewer, ServeEvents& events, Options options);

  void Handle(const ServeRequest& request, ServeResponse& response);

 private:
  bool Allowed(const ServeRequest& request, ServeResponse& response) const;
  void Page(const ServeRequest& request, ServeResponse& response) const;
  void Api(const ServeRequest& request, ServeResponse& response);
  void Events(ServeResponse& response);
  // Answers with a frame of `width` by `height` (`samples` per pixel), drawn after `before` (when
  // given) has run and succeeded; with its report (422) when it failed.
  void AnswerFrame(ServeResponse& response, int width, int height, int samples,
                   const std::function<nlohmann::ordered_json()>& before);

  ServeViewer& _viewer;
  ServeEvents& _events;
  Options _options;
};
