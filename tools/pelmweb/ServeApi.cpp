/*
 * Answers the HTTP requests of the viewer's page: checks who asks, then serves either a page file
 * or an "/api/" call. Handle is the way in; it sets the common headers, lets Allowed refuse, and
 * passes on to Page or Api. Calls that touch the scene are handed as jobs to the viewer's thread,
 * and their JSON result becomes the body, with an "error" member usually turned into status 422.
 * Frames and events are not built as a body: they leave a stream function in the response, which
 * holds what it needs by shared ownership because it runs after the handler has returned.
 */
#include "ServeApi.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "PELMWebCursor.h"
#include "ServeEvents.h"
#include "ServeViewer.h"
#include "ToolIo.h"

namespace {

using json = nlohmann::ordered_json;

constexpr const char* kTokenHeader = "X-PELMWeb-Token";
constexpr const char* kCookie = "pelmweb_token";

// Compact output. Bytes that are not valid UTF-8, as a file name may hold, are replaced; the
// default handler would throw instead.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

void Answer(ServeResponse& response, int status, const json& body) {
  response.status = status;
  response.contentType = "application/json";
  response.body = Dump(body);
}

void Refuse(ServeResponse& response, int status, const std::string& why) { Answer(response, status, {{"error", why}}); }

// Compares in a time that does not depend on where the texts differ.
bool SameSecret(const std::string& a, const std::string& b) {
  // An empty text matches nothing, not even another empty one: were the configured token empty, a
  // request without a token would still be refused.
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string CookieValue(const std::string& header, const std::string& name) {
  std::istringstream in(header);
  std::string part;
  while (std::getline(in, part, ';')) {
    const std::size_t start = part.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    part = part.substr(start);
    // The name is compared together with its "=", so a cookie whose name merely begins the same
    // way is passed over. In "a=1; pelmweb_token=abc" the second part loses its space, matches on
    // 14 characters and gives "abc".
    if (part.compare(0, name.size() + 1, name + "=") == 0) return part.substr(name.size() + 1);
  }
  return "";
}

// A whole number of the query within [low, high]; false otherwise.
bool IntParam(const ServeRequest& request, const char* name, int low, int high, int& value) {
  const std::string text = request.Param(name);
  // Eleven characters are enough for "-2147483648", the longest int.
  if (text.empty() || text.size() > 11) return false;
  char* end = nullptr;
  // strtol reports overflow only through errno and leaves it alone on success, so an old value
  // must be cleared first. The test of `*end` refuses "12px" and "abc" alike. `value` is written
  // only on success, so a caller's default survives a refusal.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  value = static_cast<int>(v);
  return true;
}

std::string ContentType(const std::string& name) {
  const std::string ext = std::filesystem::path(name).extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".png") return "image/png";
  // Handle sends "nosniff" with each answer, so the browser keeps to the type given here: a new
  // kind of script or style file needs its own line above.
  return "application/octet-stream";
}

bool ReadFile(const std::string& path, std::string& content) {
  std::string error;
  return ReadInputFile(path, content, error, "", 16u << 20);
}

// A relative path of the query that stays under `root`: no absolute path,
// no "..". Gives the path as it stands, or an empty text.
std::string RelativePath(const std::string& text) {
  if (text.empty() || text.size() > 4096 || text[0] == '/' || text.find('\0') != std::string::npos) return "";
  // Whole components are compared, so "a..b.stl" passes and "a/../b.stl" does not. This looks at
  // the text alone; links on the disk are not resolved.
  for (const auto& part : std::filesystem::path(text))
    if (part == "..") return "";
  return text;
}

// The model files under `root`, a few levels down, at most `limit`.
json ModelFiles(const std::string& root, std::size_t limit) {
  namespace fs = std::filesystem;
  static const char* const kTypes[] = {".vzm", ".stl", ".obj", ".ply", ".gltf", ".glb", ".xml"};
  json files = json::array();
  std::error_code code;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, code), end;
  // Only a failed step of the walk ends it: `increment` sets `code` afresh, so an error left by
  // the calls in the body is gone before the loop tests it. Reaching `limit` cuts the list without
  // a sign in the result.
  for (; !code && it != end && files.size() < limit; it.increment(code)) {
    // Entries directly under the root have depth 0, so "a/b/c/d/e.stl", at depth 4, is listed and
    // anything one folder deeper is not. Without the call below, the walk would still descend into
    // each folder it skips.
    if (it.depth() > 4) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(code)) continue;
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (std::find(std::begin(kTypes), std::end(kTypes), ext) == std::end(kTypes)) continue;
    files.push_back(fs::relative(it->path(), root, code).string());
  }
  return files;
}

}  // namespace

ServeApi::ServeApi(ServeViewer& viewer, ServeEvents& events, Options options)
    : _viewer(viewer), _events(events), _options(std::move(options)) {}

bool ServeApi::Allowed(const ServeRequest& request, ServeResponse& response) const {
  // A page of another site that reaches us under its own name (DNS
  // rebinding) sends its name as the host.
  const std::string host = request.Header("Host");
  // The header is compared whole, and browsers add the port when it is not the default one, so
  // `hosts` must hold the names in that form. An empty list refuses every request.
  if (std::find(_options.hosts.begin(), _options.hosts.end(), host) == _options.hosts.end()) {
    Refuse(response, 403, "this server answers only to the names of this machine, not to \"" + host + "\"");
    return false;
  }
  if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
    Refuse(response, 405, "only GET and POST are answered");
    return false;
  }
  // Worked out before the methods part, because a POST accepts this proof alone while a GET or
  // HEAD has two others.
  const bool header = SameSecret(request.Header(kTokenHeader), _options.token);
  if (request.method == "POST") {
    // A form or a script of another site can send a cookie, not a header.
    if (!header) {
      Refuse(response, 403, "a POST needs the access token in the X-PELMWeb-Token header");
      return false;
    }
    return true;
  }
  // The cookie and the query are accepted here because a browser opening an address, loading an
  // image or listening to an event stream cannot add a header of its own.
  if (header || SameSecret(CookieValue(request.Header("Cookie"), kCookie), _options.token) ||
      SameSecret(request.Param("token"), _options.token))
    return true;
  // The cookie does not count in choosing the message: a request with just an outdated cookie is
  // told that the token is missing.
  Refuse(response, 403,
         request.Param("token").empty() && request.Header(kTokenHeader).empty()
             ? "the access token is missing: open the address pelmweb serve printed"
             : "the access token is wrong: open the address pelmweb serve printed");
  return false;
}

void ServeApi::Handle(const ServeRequest& request, ServeResponse& response) {
  // Set before the check, so refusals carry these headers too. This assigns the whole list; later
  // code must append to it, or these are lost.
  response.headers = {{"Cache-Control", "no-store"},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Referrer-Policy", "no-referrer"},
                      {"X-Frame-Options", "DENY"}};
  if (!Allowed(request, response)) return;
  if (request.path.rfind("/api/", 0) == 0)
    Api(request, response);
  else
    Page(request, response);
}

void ServeApi::Page(const ServeRequest& request, ServeResponse& response) const {
  // "/" stands for "index.html", and "/cursors/x.png" becomes "x.png" in the cursor folder. The
  // prefix has to go before the test for "/" below, which would refuse it.
  std::string name = request.path == "/" ? "index.html" : request.path.substr(1);
  std::string folder = _options.pageFolder;
  if (name.rfind("cursors/", 0) == 0) {
    name = name.substr(8);
    folder = _options.cursorFolder;
  }
  // Only the files of the page's own folder, by their plain names.
  std::string content;
  // The order matters: the name is checked before the file is opened. Refusing a leading dot
  // covers ".." as well as hidden files.
  if (name.empty() || name.find('/') != std::string::npos || name[0] == '.' ||
      !ReadFile(folder + "/" + name, content)) {
    Refuse(response, 404, "no such page: " + request.path);
    return;
  }
  if (name == "index.html") {
    if (!request.Param("token").empty()) {
      // The first visit: the token goes into a cookie of this site only,
      // and out of the address bar.
      response.headers.emplace_back("Set-Cookie", std::string(kCookie) + "=" + _options.token +
                                                      "; Path=/; HttpOnly; SameSite=Strict");
      std::string query;
      // The other parameters are kept for the redirect: "?token=T&file=a b.stl" leads to
      // "/?file=a%20b.stl".
      for (const auto& [key, value] : request.params) {
        if (key == "token") continue;
        query += (query.empty() ? "?" : "&") + key + "=";
        // Taken as unsigned char so that isalnum gets a value it accepts and both hex digits index
        // within 0 to 15; a space, 0x20, gives "%20".
        for (unsigned char c : value) {
          static const char* const kHex = "0123456789ABCDEF";
          if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/' || c == '~')
            query += static_cast<char>(c);
          else
            query += std::string("%") + kHex[c >> 4] + kHex[c & 15];
        }
      }
      // 303 has the browser fetch the new address with GET. That request carries the cookie and no
      // token, so it goes past this block and gets the page.
      response.status = 303;
      response.headers.emplace_back("Location", "/" + query);
      response.contentType = "text/plain";
      response.body = "see /" + query;
      return;
    }
    // The page's script sends the token in its POSTs' header.
    const std::string mark = "PELMWEB_TOKEN";
    const std::size_t at = content.find(mark);
    if (at != std::string::npos) content.replace(at, mark.size(), _options.token);
    // Under this policy the browser refuses inline scripts and styles, so the page must keep them
    // in files of its own.
    response.headers.emplace_back("Content-Security-Policy",
                                  "default-src 'self'; img-src 'self' data: blob:; connect-src 'self'; "
                                  "frame-ancestors 'none'; form-action 'none'");
  }
  response.contentType = ContentType(name);
  response.body = std::move(content);
}

void ServeApi::Events(ServeResponse& response) {
  if (_events.ListenerCount() >= kMaxListeners) {
    Refuse(response, 503, "too many pages listen to this server's events");
    return;
  }
  auto listener = _events.Listen();
  response.contentType = "text/event-stream";
  // Runs for as long as the page listens, well after this method has returned. It shares the
  // listener by copy and uses `this`, so the ServeApi must outlive its open streams.
  response.stream = [this, listener](const ServeResponse::Writer& write) {
    const auto put = [&write](const std::string& text) { return write(text.data(), text.size()); };
    bool open = put(": listening\n\n");
    while (open) {
      std::string event;
      // While work runs, a comment line now and then finds out whether the
      // page has gone; idle, the stream waits without waking.
      const auto wait = _viewer.IsBusy() ? std::chrono::milliseconds(500) : std::chrono::milliseconds(60000);
      // False ends the stream. True with an empty text means there is no event to send, and a line
      // starting with ":" goes out instead, which browsers ignore; if writing it fails, the loop
      // ends.
      if (!_events.Next(*listener, wait, event)) break;
      open = put(event.empty() ? std::string(": still here\n\n") : event);
    }
    // Must come before the count below, or this stream would count itself and the work would not
    // be cancelled when the last page leaves.
    _events.Forget(listener);
    // The last page went away while work ran: nobody waits for it.
    if (_events.ListenerCount() == 0 && _viewer.IsBusy()) _viewer.Cancel();
  };
}

void ServeApi::Api(const ServeRequest& request, ServeResponse& response) {
  const std::string& path = request.path;
  const bool post = request.method == "POST";
  // Each call's time on the viewer's thread goes back as Server-Timing.
  const auto call = [this, &response](std::function<json()> job) {
    const auto start = std::chrono::steady_clock::now();
    json result = _viewer.Call<json>(std::move(job), json{{"error", "the viewer has closed"}});
    char timing[64];
    std::snprintf(timing, sizeof timing, "viewer;dur=%.3f",
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    response.headers.emplace_back("Server-Timing", timing);
    return result;
  };
  const auto answer = [&](const json& result) { Answer(response, result.contains("error") ? 422 : 200, result); };
  // Uploads are exempt because they have a bound of their own, `maxUpload`, tested in their
  // branch.
  if (post && path != "/api/upload" && request.body.size() > kMaxBody) {
    Refuse(response, 413, "the request body is larger than " + std::to_string(kMaxBody) + " bytes");
    return;
  }
  int width = 0, height = 0, x = 0, y = 0;
  // A frame's size, and its samples per pixel (4 unless said: smooth edges).
  int samples = 4;
  // Fills `width`, `height` and `samples` as it checks them, so a branch must call it, or `point`,
  // before using them.
  const auto frameSize = [&] {
    return IntParam(request, "width", 1, 8192, width) && IntParam(request, "height", 1, 8192, height) &&
           (request.Param("samples").empty() ||
            IntParam(request, "samples", 1, KORVizRenderer::kMaxSamples, samples));
  };
  // The size is read first because it bounds the point: with width 800, x may run from 0 to 799.
  const auto point = [&] {
    return frameSize() && IntParam(request, "x", 0, width - 1, x) && IntParam(request, "y", 0, height - 1, y);
  };

  // Each path in this block returns, so HEAD and GET end here and the calls below are reached by
  // POST alone.
  if (!post) {
    if (path == "/api/events") return Events(response);
    if (path == "/api/info") {
      json cursors = json::array();
      // Cursor styles are numbered from 1, not 0.
      for (int style = 1; style <= PELMWebCursor::kCursorCount; ++style) {
        const auto* d = PELMWebCursor::GetDefinition(style);
        cursors.push_back({{"style", style}, {"x", d->hotSpotX}, {"y", d->hotSpotY}});
      }
      return Answer(response, 200,
                    {{"root", _options.root},
                     {"maxUpload", _options.maxUpload},
                     {"views", {"Front", "Back", "Left", "Right", "Top", "Bottom", "Iso"}},
                     {"styles", {"Shading", "ShadingWithEdges", "Wireframe", "HiddenLines"}},
                     {"cursors", cursors}});
    }
    // The folder is walked here and not on the viewer's thread, so listing files does not wait for
    // a running job.
    if (path == "/api/files") return Answer(response, 200, {{"files", ModelFiles(_options.root, 1000)}});
    if (path == "/api/camera") return Answer(response, 200, call([this] { return _viewer.Camera(); }));
    if (path == "/api/tree") return Answer(response, 200, call([this] { return _viewer.Tree(); }));
    if (path == "/api/selection") return Answer(response, 200, call([this] { return _viewer.Selection(); }));
    if (path == "/api/pick") {
      if (!point()) return Refuse(response, 400, "pick needs x, y inside width and height (1 to 8192)");
      return answer(call([&] { return _viewer.Pick(x, y, width, height); }));
    }
    if (path == "/api/frame") {
      if (!frameSize()) return Refuse(response, 400, "a frame needs width and height, 1 to 8192 pixels, and samples, 1 to 16");
      return AnswerFrame(response, width, height, samples, nullptr);
    }
    return Refuse(response, 404, "no such call: GET " + path);
  }

  // Goes to the viewer directly: as a job on the viewer's thread it would have to wait for the
  // very work it is meant to stop. "cancelling" is read afterwards and is true while that work has
  // not ended yet.
  if (path == "/api/cancel") {
    _viewer.Cancel();
    return Answer(response, 200, {{"cancelling", _viewer.IsBusy()}});
  }
  if (path == "/api/script") {
    const std::string name = request.Param("name").empty() ? "script" : request.Param("name");
    // With a frame size, a script that succeeds is answered by the frame
    // it leads to, drawn in the same turn of the viewer (a camera change
    // then costs one round trip).
    if (!request.Param("width").empty()) {
      if (!frameSize()) return Refuse(response, 400, "a frame needs width and height, 1 to 8192 pixels, and samples, 1 to 16");
      return AnswerFrame(response, width, height, samples, [&] { return _viewer.RunScript(request.body, name); });
    }
    return answer(call([&] { return _viewer.RunScript(request.body, name); }));
  }
  if (path == "/api/run") {
    const std::string relative = RelativePath(request.Param("path"));
    if (relative.empty()) return Refuse(response, 400, "run needs the path of a script under the served folder");
    std::string script, error;
    const std::string full = _options.root + "/" + relative;
    std::error_code code;
    // RelativePath has judged only the text; this resolves links too, so a link leading out of the
    // folder is caught below. The prefix test needs `root` to be canonical and without a final
    // "/". With the "/" added, "/srv/m" does not accept "/srv/m2/a.xml".
    const std::string canonical = std::filesystem::weakly_canonical(full, code).string();
    if (code || canonical.rfind(_options.root + "/", 0) != 0)
      return Refuse(response, 403, relative + " lies outside the served folder");
    // Reads the resolved path, the one just tested. A missing file gets this far, as
    // weakly_canonical allows it, and is answered with 422.
    if (!ReadInputFile(canonical, script, error, "the script ", kMaxBody)) return Refuse(response, 422, error);
    return answer(call([&] { return _viewer.RunScript(script, relative); }));
  }
  if (path == "/api/load") {
    const std::string relative = RelativePath(request.Param("path"));
    if (relative.empty()) return Refuse(response, 400, "load needs the path of a model under the served folder");
    return answer(call([&] { return _viewer.LoadFile(relative); }));
  }
  if (path == "/api/upload") {
    // Folders in the given name are dropped before it is checked: "parts/model.stl" becomes
    // "model.stl", and "parts/" leaves nothing and is refused.
    std::string name = std::filesystem::path(request.Param("name")).filename().string();
    if (name.empty() || name.size() > 255 || name.find_first_of("<>&\"|") != std::string::npos)
      return Refuse(response, 400, "upload needs the model's file name (?name=model.stl)");
    if (request.body.size() > _options.maxUpload)
      return Refuse(response, 413, "the model is larger than the upload bound of " +
                                       std::to_string(_options.maxUpload) + " bytes");
    if (request.body.empty()) return Refuse(response, 400, "the uploaded model is empty");
    return answer(call([&] { return _viewer.LoadUpload(name, request.body); }));
  }
  if (path == "/api/click") {
    int modifier = 0;
    // An absent modifier counts as 0, but one that is present and unreadable or out of range
    // refuses the click.
    if (!point() || (!request.Param("modifier").empty() && !IntParam(request, "modifier", 0, 255, modifier)))
      return Refuse(response, 400, "click needs x, y inside width and height, and a modifier from 0 to 255");
    return answer(call([&] { return _viewer.Click(x, y, width, height, modifier); }));
  }
  if (path == "/api/select") {
    const std::string namePath = request.Param("path");
    if (namePath.empty() || namePath.size() > 4096) return Refuse(response, 400, "select needs a name path");
    // Exactly "1" adds to the selection; any other value, "true" included, is the same as leaving
    // it out.
    const bool add = request.Param("add") == "1";
    return answer(call([&] { return _viewer.Select(namePath, add); }));
  }
  if (path == "/api/clear") return answer(call([this] { return _viewer.ClearSelection(); }));
  Refuse(response, 404, "no such call: POST " + path);
}

void ServeApi::AnswerFrame(ServeResponse& response, int width, int height, int samples,
                           const std::function<json()>& before) {
  // The frame is drawn on the viewer's thread; the pixels go as they are
  // (RGBA, rows from the top), which the page puts on its canvas at once.
  struct Drawn {
    json report = json::object();
    KORVizRenderer::Image image;
    double seconds = 0;
    // This default is what the caller sees if the job does not run: the spare object given to Call
    // keeps it, while the job clears it before doing anything else.
    std::string error = "the viewer has closed";
  };
  // Running `before` and drawing in one job keeps other jobs of the viewer's thread from changing
  // the scene in between. The result is shared because the stream below still needs the pixels
  // after this method ends.
  auto drawn = _viewer.Call<std::shared_ptr<Drawn>>(
      [&] {
        auto d = std::make_shared<Drawn>();
        d->error.clear();
        if (before) d->report = before();
        // Without `before` the report is an empty object, so "ok" falls back to true and the frame
        // is drawn. A script that reports false skips the drawing, and its report is sent with
        // 422.
        if (!d->report.value("ok", true)) return d;
        _viewer.Frame(width, height, samples, d->image, d->seconds, d->error);
        return d;
      },
      std::make_shared<Drawn>());
  if (!drawn->report.value("ok", true)) return Answer(response, 422, drawn->report);
  if (!drawn->error.empty()) return Refuse(response, 500, "cannot draw the frame: " + drawn->error);
  response.contentType = "application/octet-stream";
  response.headers.emplace_back("X-Frame-Width", std::to_string(drawn->image.width));
  response.headers.emplace_back("X-Frame-Height", std::to_string(drawn->image.height));
  char timing[64];
  // Server-Timing counts in milliseconds: 0.0125 seconds is sent as "dur=12.500".
  std::snprintf(timing, sizeof timing, "render;dur=%.3f", drawn->seconds * 1000);
  response.headers.emplace_back("Server-Timing", timing);
  // The pixels go from the picture itself, in pieces, never copied whole.
  response.streamLength = drawn->image.rgba.size();
  // Sends 262144 bytes at a time and stops at the first failed write. An 800x600 picture of
  // 1920000 bytes goes as seven full pieces and a last one of 84992.
  response.stream = [drawn](const ServeResponse::Writer& write) {
    constexpr std::size_t kPiece = 1 << 18;
    const auto& bytes = drawn->image.rgba;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece)
      if (!write(reinterpret_cast<const char*>(bytes.data()) + at, std::min(kPiece, bytes.size() - at))) return;
  };
}
