// pelmweb serve [--port P] [--root DIR] [--listen ADDR]: the viewer in a
// browser tab. One process holds one viewer, set up as "pelmweb run" sets it
// up (an embedded container, its document types and view command), behind
// an HTTP server on 127.0.0.1 that serves the page of web/ and the API it
// uses (web/API.md). It prints the page's address with a random access
// token, and serves until Ctrl-C.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KORPngFile.h"
#include "PELMWebCursor.h"
#include "PelmwebCommand.h"
#include "ServeApi.h"
#include "ServeEvents.h"
#include "ServeHttp.h"
#include "ServeViewer.h"
#include "ToolIo.h"

#ifndef PELMWEB_SOURCE_WEB_DIR
#define PELMWEB_SOURCE_WEB_DIR ""
#endif
#ifndef PELMWEB_INSTALL_WEB_DIR
#define PELMWEB_INSTALL_WEB_DIR ""
#endif

namespace {

struct Options {
  int port = 8765;
  std::string root = ".";
  std::string listen = "127.0.0.1";
  std::size_t maxUpload = 0;
  std::string plugins;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "pelmweb serve: %s\n", message.c_str());
  return kExitFailure;
}

// The page's files: the source tree's while it exists (an uninstalled
// tool), else the installed ones.
std::string PageFolder() {
  std::error_code code;
  const std::string source = PELMWEB_SOURCE_WEB_DIR;
  if (!source.empty() && std::filesystem::is_regular_file(source + "/index.html", code)) return source;
  return PELMWEB_INSTALL_WEB_DIR;
}

bool MakeToken(std::string& token) {
  unsigned char bytes[16];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return false;
  static const char* const kHex = "0123456789abcdef";
  token.clear();
  for (unsigned char b : bytes) token += std::string{kHex[b >> 4], kHex[b & 15]};
  return true;
}

bool IsLoopback(const std::string& address) {
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return address == "::1" || address == "localhost";
}

// The cursors as PNG pictures (cursor-N.png, N the style), for the page's
// CSS cursors: black, white and transparent, as the viewer draws them.
bool ExportCursors(const std::string& folder, std::string& error) {
  for (int style = 1; style <= PELMWebCursor::kCursorCount; ++style) {
    const PELMWebCursor::CursorDefinition* d = PELMWebCursor::GetDefinition(style);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(d->width) * d->height * 4, 0);
    for (int i = 0; i < d->width * d->height; ++i) {
      const char c = d->picture[i];
      if (c != '*' && c != '.') continue;
      const std::uint8_t v = c == '*' ? 0 : 255;
      rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = v;
      rgba[i * 4 + 3] = 255;
    }
    const std::string path = folder + "/cursor-" + std::to_string(style) + ".png";
    if (!KORPngFile::Write(path, d->width, d->height, rgba.data(), rgba.size(), error)) return false;
  }
  return true;
}

int Serve(const Options& o) {
  std::error_code code;
  const std::filesystem::path root = std::filesystem::canonical(o.root, code);
  if (code || !std::filesystem::is_directory(root, code)) return Fail("the root " + o.root + " is not a folder");
  const std::string pages = PageFolder();
  if (pages.empty()) return Fail("cannot find the page's files (web/)");
  std::string token;
  if (!MakeToken(token)) return Fail("cannot make an access token: no random numbers");
  if (!IsLoopback(o.listen))
    std::fprintf(stderr,
                 "pelmweb serve: warning: listening on %s, not on this machine's loopback: anyone who can reach "
                 "it and learns the token controls this viewer and reads the models under %s\n",
                 o.listen.c_str(), root.c_str());

  // The server's threads each build answers; two arenas keep the memory
  // they free for one another instead of one arena a thread.
  mallopt(M_ARENA_MAX, 2);

  // Ctrl-C and SIGTERM are taken by a thread of their own, before any other
  // thread starts, so that every thread leaves them to it.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  char pattern[] = "/tmp/pelmweb-serve-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return Fail("cannot make a scratch folder under /tmp");
  const std::string scratch = pattern;
  struct Remove {
    std::string path;
    ~Remove() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } removeScratch{scratch};
  std::string error;
  if (!ExportCursors(scratch, error)) return Fail(error);

  ServeEvents events;
  ServeViewer viewer(events);
  ServeViewer::Options viewerOptions;
  viewerOptions.root = root.string();
  viewerOptions.container.plugins = o.plugins;
  if (!viewer.Open(viewerOptions, error)) return Fail(error);

  ServeHttp http;
  if (!http.Bind(o.listen, o.port, error)) return Fail(error);
  const int port = http.GetPort();
  ServeApi::Options apiOptions;
  apiOptions.token = token;
  const std::string p = ":" + std::to_string(port);
  apiOptions.hosts = {"127.0.0.1" + p, "localhost" + p, "[::1]" + p};
  if (!IsLoopback(o.listen)) {
    // Reached from outside: also under this machine's name and under each
    // address of its network interfaces.
    apiOptions.hosts.push_back((o.listen.find(':') != std::string::npos ? "[" + o.listen + "]" : o.listen) + p);
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0 && name[0]) apiOptions.hosts.push_back(name + p);
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) == 0) {
      for (const ifaddrs* i = interfaces; i; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6))
          continue;
        char text[INET6_ADDRSTRLEN] = {};
        const bool v4 = i->ifa_addr->sa_family == AF_INET;
        const void* address = v4 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr)
                                 : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr);
        if (::inet_ntop(i->ifa_addr->sa_family, address, text, sizeof text) != nullptr)
          apiOptions.hosts.push_back((v4 ? std::string(text) : "[" + std::string(text) + "]") + p);
      }
      ::freeifaddrs(interfaces);
    }
  }
  apiOptions.root = root.string();
  apiOptions.pageFolder = pages;
  apiOptions.cursorFolder = scratch;
  apiOptions.maxUpload = o.maxUpload ? o.maxUpload : MaxInputBytes();
  ServeApi api(viewer, events, apiOptions);
  http.SetHandler([&api](const ServeRequest& request, ServeResponse& response) { api.Handle(request, response); });
  http.SetBodyLimit(std::max(apiOptions.maxUpload, ServeApi::kMaxBody));
  http.Start();

  // The address to open: loopback's, the one listened on, or for a
  // wildcard the machine's name.
  std::string shown = IsLoopback(o.listen) ? "127.0.0.1" : o.listen;
  if (o.listen == "0.0.0.0" || o.listen == "::") {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0 && name[0]) shown = name;
  } else if (shown.find(':') != std::string::npos) {
    shown = "[" + shown + "]";
  }
  std::printf("serving %s\nhttp://%s:%d/?token=%s\n", root.c_str(), shown.c_str(), port, token.c_str());
  std::fflush(stdout);

  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stops, &signal);
    events.Close();
    viewer.Quit();
  });
  viewer.Run();
  events.Close();
  http.Stop();
  stopper.join();
  return kExitOk;
}

PelmwebCommand serve("serve", "Serve the viewer to a browser tab on this machine", [](CLI::App& app) {
  auto o = std::make_shared<Options>();
  app.add_option("--port", o->port, "the port to listen on (0: any free one)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  app.add_option("--root", o->root, "the folder whose models (and scripts) the page may open")->capture_default_str();
  app.add_option("--listen", o->listen, "the address to listen on; anything but loopback is reachable from outside")
      ->capture_default_str();
  app.add_option("--max-upload", o->maxUpload, "the largest model the page may upload, in bytes (default 256 MiB)");
  app.add_option("--plugins", o->plugins, "the plug-ins the embedded container serves (default: the shipped ones)");
  return [o] { return Serve(*o); };
});

}  // namespace
