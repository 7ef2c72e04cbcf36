/*
 * Answers translation messages over HTTP by turning a named or uploaded model into an open
 * descriptor, then either copying it for the client or converting it through the cache and the
 * worker pool. A miss is translated into a temporary file that becomes a cache entry, and the
 * answer carries a token or a web address for it. A later download or GET opens that file through
 * the cache and streams it. Handlers run on several server threads and share the cache, the pool
 * and the log. Start must succeed before Serve, since it opens the folders, sets the routes and
 * binds the port.
 */
#include "PELMWebTranslationService.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "KORHttpClient.h"
#include "KORUniqueFd.h"
#include "PELMWebMD5.h"
#include "PELMWebModelFolder.h"
#include "PELMWebTranslationAnswer.h"
#include "PELMWebTranslationCache.h"
#include "PELMWebTranslationRequest.h"
#include "PELMWebTranslationWorkerPool.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Bumped whenever the conversion gives other bytes for the same input, so
// that a shared cache never serves an older translation.
constexpr const char kConverterVersion[] = "glb-1";
constexpr std::size_t kMaxLocationBytes = 4096;

using Fd = KORUniqueFd;

// A file removed when this goes.
struct Scratch {
  // Clearing the path disarms the guard: the file then stays when this object goes.
  std::string path;
  ~Scratch() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

std::string Lower(std::string text) {
  // The cast to unsigned char matters, since std::tolower is undefined for the negative values a
  // plain char may hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The type of a location: its extension in lower case (an address's path
// only, without arguments).
std::string TypeOf(std::string location) {
  const std::size_t arguments = location.find_first_of("?#");
  if (arguments != std::string::npos) location.resize(arguments);
  const std::size_t slash = location.find_last_of('/');
  const std::size_t dot = location.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(location.substr(dot + 1));
}

// Different extensions of one format give one name, and that name goes into the cache key, so
// equal bytes sent as .stp and .step share an entry. A null result means that the worker is not
// used for this type.
const char* NativeFormat(const std::string& type) {
  if (type == "step" || type == "stp" || type == "p21") return "step";
  if (type == "iges" || type == "igs") return "iges";
  return nullptr;
}

bool PassesThrough(const std::string& type) {
  return type == "stl" || type == "obj" || type == "ply" || type == "gltf" || type == "glb";
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

struct Failure {
  std::string code;
  std::string info;
};

}  // namespace

struct PELMWebTranslationService::Impl {
  explicit Impl(Options o)
      : options(std::move(o)),
        models(options.models),
        cache(options.cache, options.cacheBytes),
        pool({options.workerExecutable, options.workers, options.timeoutSeconds, options.memoryMib, -1,
              options.testFaults}) {}

  // Must stay the first member: members are initialized in the order of their declaration, and the
  // constructor builds the model folder, the cache and the pool from it.
  Options options;
  PELMWebModelFolder models;
  PELMWebTranslationCache cache;
  PELMWebTranslationWorkerPool pool;
  httplib::Server server;
  // Stays 0 until Start binds; then it holds the real port, also when any free port was asked for.
  int port = 0;
  std::mutex logMutex;
  // Null when no log is wanted. Start opens it and the service's destructor closes it.
  std::FILE* log = nullptr;

  void Log(json entry) {
    if (log == nullptr) return;
    entry["instance"] = options.instance;
    entry["time"] = static_cast<long long>(std::time(nullptr));
    // The line is put together before the lock is taken, and written and flushed under it, so that
    // lines of different threads do not mix.
    const std::string line = entry.dump() + "\n";
    std::lock_guard<std::mutex> lock(logMutex);
    std::fwrite(line.data(), 1, line.size(), log);
    std::fflush(log);
  }

  // The model a query or an upload names, as an open descriptor of a
  // regular file; `scratch` holds a file made for it (a fetched model).
  int OpenSource(const PELMWebTranslationRequest& request, Scratch& scratch, Failure& failure) {
    if (request.location.size() > kMaxLocationBytes) {
      failure = {"ERROR_INVALID_REQUEST", " (the location is too long)"};
      return -1;
    }
    if (request.kind == PELMWebTranslationRequest::Kind::kUpload) {
      // A bound besides the one on the whole body. With the defaults the body's 64 MiB is reached
      // long before these 256 MiB, so this check matters only when the options are changed.
      if (static_cast<long long>(request.model.size()) > options.maxInputBytes) {
        failure = {"ERROR_FILE_TOO_LARGE", ""};
        return -1;
      }
      return WriteScratch(request.model.data(), request.model.size(), scratch, failure);
    }
    const std::string& location = request.location;
    if (location.rfind("http://", 0) == 0 || location.rfind("https://", 0) == 0) {
      KORHttpClient client(nullptr, 1, 1);
      char* answer = nullptr;
      int size = 0;
      if (FAILED(client.Get(location.c_str(), 0, answer, size, nullptr))) {
        delete[] answer;
        // The kind of failure is known only from the words of the client's error text, so a change
        // of that wording also changes the code answered here.
        const bool tooLarge = client.LastError().find("cap") != std::string::npos ||
                              client.LastError().find("larger") != std::string::npos;
        failure = {tooLarge ? "ERROR_FILE_TOO_LARGE" : "ERROR_FILE_NOT_FOUND", " (" + client.LastError() + ")"};
        return -1;
      }
      const std::unique_ptr<char[]> bytes(answer);
      return WriteScratch(bytes.get(), static_cast<std::size_t>(size), scratch, failure);
    }
    PELMWebModelFolder::Refusal refusal;
    const int fd = models.OpenModel(location, refusal);
    if (fd < 0) failure = {refusal.code, refusal.info};
    return fd;
  }

  int WriteScratch(const char* data, std::size_t size, Scratch& scratch, Failure& failure) {
    const int fd = cache.NewTemporary(scratch.path);
    if (fd < 0) {
      // No file was made, so the guard must not try to remove one.
      scratch.path.clear();
      failure = {"ERROR_SERVER_BUSY", " (no room for the model)"};
      return -1;
    }
    Fd out(fd);
    // A write may take only part of the data, so the loop goes on from `done`. An interrupted
    // write is repeated, while a write of 0 bytes counts as a failure and cannot make the loop
    // spin.
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = ::write(out.Get(), data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure = {"ERROR_SERVER_BUSY", " (no room for the model)"};
        return -1;
      }
      done += static_cast<std::size_t>(n);
    }
    // A second descriptor is opened because `out` stands at the end of the file and is closed on
    // return; the new one is read-only and starts at 0.
    return ::open(scratch.path.c_str(), O_RDONLY | O_CLOEXEC);
  }

  // The cache key of a model and the options that change its translation.
  static bool KeyOf(int fd, const std::string& format, double sag, std::string& key) {
    PELMWebMD5 md5;
    std::vector<char> buffer(1 << 16);
    // Reads at explicit offsets, which leaves the descriptor's own position untouched for the
    // worker that gets it later. A file of 150000 bytes is hashed in pieces of 65536, 65536 and
    // 18928 bytes, and the read that gives 0 ends the loop.
    for (off_t offset = 0;;) {
      const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      md5.Update(buffer.data(), static_cast<int>(n));
      offset += n;
    }
    char options[128];
    // For a STEP model with the default sag this appends "|step|0.2|GLB|glb-1" to the hashed
    // bytes. Whatever else comes to change the output must be added here, or the cache would
    // answer with a result made under other options.
    std::snprintf(options, sizeof options, "|%s|%.9g|GLB|%s", format.c_str(), sag, kConverterVersion);
    md5.Update(options, static_cast<int>(std::strlen(options)));
    unsigned char digest[16];
    md5.Final(digest);
    static const char digits[] = "0123456789abcdef";
    key.clear();
    for (unsigned char b : digest) {
      // High half first, so the byte 0x3f becomes "3f" and the 16 bytes give 32 lower-case digits,
      // which the route for translated files accepts.
      key += digits[b >> 4];
      key += digits[b & 15];
    }
    return true;
  }

  // Answers a query or an upload. `prefix` is the request path before
  // "/translationService", for the web addresses of url answers.
  std::string Translate(const PELMWebTranslationRequest& request, const std::string& prefix, json& entry) {
    // Declared before `source`, so it is destroyed after it: a fetched or uploaded model is closed
    // first and then removed, on every way out.
    Scratch scratch;
    Failure failure;
    const auto error = [&](const Failure& f) {
      entry["status"] = "error";
      entry["code"] = f.code;
      return PELMWebTranslationAnswer::Error(request.type, f.code, f.info);
    };
    const std::string type = TypeOf(request.location);
    // The type is judged from the location alone, before anything is fetched or written, so an
    // unsupported one costs no transfer. An upload needs a location with an extension for the same
    // reason.
    const char* format = NativeFormat(type);
    if (format == nullptr && !PassesThrough(type))
      return error({"ERROR_UNSUPPORTED_FORMAT", type.empty() ? "" : " (." + type + ")"});
    const Fd source(OpenSource(request, scratch, failure));
    if (source.Get() < 0) return error(failure);
    struct stat status {};
    if (::fstat(source.Get(), &status) != 0) return error({"ERROR_FILE_NOT_FOUND", ""});
    // Asked of the open descriptor, so the bound also holds for models from the folder, whose size
    // was not checked here before.
    if (status.st_size > options.maxInputBytes) return error({"ERROR_FILE_TOO_LARGE", ""});

    PELMWebTranslationAnswer::Result result;
    result.byUrl = options.urlAnswers;
    std::string token;
    if (format == nullptr) {
      // Mesh models pass through unchanged, as the conversion type asked.
      result.dataType = Upper(type);
      result.conversionType = request.conversionType;
      if (!cache.HandOutCopy(source.Get(), type, token)) return error({"ERROR_SERVER_BUSY", " (no room)"});
      if (result.byUrl) {
        // A web address is fetched without a download message: the
        // per-request file stays until it is an hour old.
        result.location = prefix + "/translated/" + token;
        result.mustDelete = false;
      } else {
        result.location = token;
      }
      entry["status"] = "OK";
      return PELMWebTranslationAnswer::Success(request.type, result);
    }

    std::string key;
    if (!KeyOf(source.Get(), format, request.sag, key)) return error({"ERROR_FILE_NOT_FOUND", ""});
    json description;
    result.cacheHit = cache.Lookup(key, description);
    if (!result.cacheHit) {
      std::string temporary;
      Scratch output;
      const Fd out(cache.NewTemporary(temporary));
      // Armed before the first error return, so that a failed translation or a failed store leaves
      // no temporary file behind.
      output.path = temporary;
      if (out.Get() < 0) return error({"ERROR_SERVER_BUSY", " (no room for the result)"});
      const PELMWebTranslationWorkerPool::Outcome outcome = pool.Translate(source.Get(), out.Get(), format, request.sag);
      if (!outcome.ok) return error({outcome.code, outcome.info});
      description = outcome.result;
      // A missing count is taken as 0, so only two or more instances make an assembly. It is kept
      // in the stored description, where a later cache hit reads it without a worker.
      description["isAssembly"] = outcome.result.value("instances", 0) > 1;
      std::string why;
      if (!cache.Store(key, temporary, description, why)) return error({"ERROR_SERVER_BUSY", " (" + why + ")"});
      // The file now belongs to the cache, so the guard must let go of it.
      output.path.clear();
    }
    result.dataType = "GLB";
    result.conversionType = "GLB";
    result.isAssembly = description.value("isAssembly", false);
    if (result.byUrl) {
      // The address names the cache entry itself, so no per-request file is made, and MustDelete
      // has to be false because other requests share that entry.
      result.location = prefix + "/translated/" + key + ".glb";
      result.mustDelete = false;
    } else {
      if (!cache.HandOutEntry(key, token)) return error({"ERROR_SERVER_BUSY", " (no room)"});
      result.location = token;
    }
    entry["status"] = "OK";
    entry["cacheHit"] = result.cacheHit;
    entry["isAssembly"] = result.isAssembly;
    return PELMWebTranslationAnswer::Success(request.type, result);
  }

  // Streams the file at `fd` as the answer's body.
  static void SendFile(int fd, httplib::Response& response, const std::string& type) {
    struct stat status {};
    ::fstat(fd, &status);
    // Takes over the descriptor. The server calls the provider after the handler has returned, so
    // both callbacks hold the shared owner, and the second closes the file when the transfer ends,
    // whether it succeeded or not.
    auto shared = std::make_shared<Fd>(fd);
    response.status = 200;
    response.set_content_provider(
        static_cast<std::size_t>(status.st_size), type,
        [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          char buffer[1 << 16];
          // Gives at most 65536 bytes a call, from the offset the server asks for; the server
          // calls again until the announced size is sent. An error or an early end of the file
          // breaks off the answer.
          const ssize_t n =
              ::pread(shared->Get(), buffer, std::min(length, sizeof buffer), static_cast<off_t>(offset));
          if (n <= 0) return false;
          return sink.write(buffer, static_cast<std::size_t>(n));
        },
        [shared](bool) { shared->Reset(); });
  }

  void HandleMessage(const httplib::Request& http, httplib::Response& response) {
    const auto start = std::chrono::steady_clock::now();
    const PELMWebTranslationRequest request = PELMWebTranslationRequest::Parse(http.body);
    json entry = {{"remote", http.remote_addr}, {"message", request.type}};
    if (request.kind == PELMWebTranslationRequest::Kind::kNone) {
      response.status = 400;
      response.set_content("not a translation message\n", "text/plain");
      entry["status"] = "not a translation message";
      Log(entry);
      return;
    }
    entry["location"] = request.location.substr(0, 512);
    // The route matches only paths with this ending, so the subtraction cannot go below zero:
    // "/viewer/translationService" has 26 characters, less 19 leaves "/viewer".
    const std::string prefix = http.path.substr(0, http.path.size() - std::strlen("/translationService"));
    if (request.kind == PELMWebTranslationRequest::Kind::kDownload) {
      // With MustDelete the name is gone as soon as the file is opened, before a byte is sent, so
      // a second download of the same location gets 404.
      const Fd fd(cache.OpenHandOut(request.location, request.mustDelete));
      if (fd.Get() < 0) {
        response.status = 404;
        response.set_content(PELMWebTranslationAnswer::Error(request.type, "ERROR_FILE_NOT_FOUND",
                                                             " (the service announced no such location)"),
                             "text/xml");
        entry["status"] = "error";
        entry["code"] = "ERROR_FILE_NOT_FOUND";
      } else {
        SendFile(const_cast<Fd&>(fd).Release(), response, "application/octet-stream");
        entry["status"] = "OK";
      }
    } else {
      std::string answer;
      if (request.kind == PELMWebTranslationRequest::Kind::kUnknown) {
        answer = PELMWebTranslationAnswer::Error(request.type, "ERROR_INVALID_REQUEST", "");
        entry["status"] = "error";
        entry["code"] = "ERROR_INVALID_REQUEST";
      } else {
        answer = Translate(request, prefix, entry);
      }
      response.status = 200;
      response.set_content(answer, "text/xml");
    }
    // For a download this covers only the opening of the file, as the body is streamed after this
    // method returns.
    entry["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Log(entry);
  }

  void HandleGet(const httplib::Request& http, httplib::Response& response) {
    const std::string name = http.matches.size() > 1 ? std::string(http.matches[1]) : std::string();
    // Url answers name either a cache entry ("KEY.glb") or a per-request copy, so both are tried.
    // Neither is removed, and the same address can be fetched again.
    int fd = cache.OpenEntry(name);
    if (fd < 0) fd = cache.OpenHandOut(name, false);
    if (fd < 0) {
      response.status = 404;
      response.set_content("no such translated file\n", "text/plain");
      return;
    }
    SendFile(fd, response, TypeOf(name) == "glb" ? "model/gltf-binary" : "application/octet-stream");
  }
};

PELMWebTranslationService::PELMWebTranslationService(Options options) {
  // Settled before Impl is built, because the cache takes its folder in Impl's constructor. A
  // variable that is set but empty counts as not set.
  if (options.cache.empty()) {
    const char* named = std::getenv("PELMWEB_TRANSLATION_CACHE");
    options.cache = named != nullptr && *named != '\0'
                        ? std::string(named)
                        : (fs::temp_directory_path() / ("pelmweb-translation-cache-" + std::to_string(::getuid())))
                              .string();
  }
  _impl = std::make_unique<Impl>(std::move(options));
}

PELMWebTranslationService::~PELMWebTranslationService() {
  if (_impl->log != nullptr) std::fclose(_impl->log);
}

bool PELMWebTranslationService::Start(std::string& why) {
  Impl& impl = *_impl;
  if (!impl.models.Open(why) || !impl.cache.Open(why)) return false;
  if (::access(impl.options.workerExecutable.c_str(), X_OK) != 0) {
    why = "cannot run the worker " + impl.options.workerExecutable;
    return false;
  }
  if (!impl.options.logPath.empty()) {
    // Appends to an existing log; the "e" closes the file on exec, so that worker processes do not
    // inherit it.
    impl.log = std::fopen(impl.options.logPath.c_str(), "ae");
    if (impl.log == nullptr) {
      why = "cannot open the log " + impl.options.logPath + ": " + std::strerror(errno);
      return false;
    }
  }
  // Has to come before the default headers are set below, which copy the name.
  if (impl.options.instance.empty()) impl.options.instance = impl.options.listen;
  KORHttpClient::SetMaxAnswerBytes(impl.options.maxInputBytes);
  impl.cache.Sweep();

  httplib::Server& server = impl.server;
  // Enough threads for every worker's request and the downloads beside them.
  const std::size_t threads = static_cast<std::size_t>(impl.options.workers) * 2 + 8;
  // The default of 2 workers gives 12 threads. The server owns the returned queue and deletes it.
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server.set_payload_max_length(static_cast<std::size_t>(impl.options.maxBodyBytes));
  server.set_read_timeout(impl.options.readTimeoutSeconds, 0);
  server.set_write_timeout(impl.options.timeoutSeconds, 0);
  server.set_keep_alive_timeout(5);
  server.set_keep_alive_max_count(100);
  server.set_default_headers({{"X-PELMWeb-Instance", impl.options.instance}});
  server.Post(R"((.*)/translationService)",
              [&impl](const httplib::Request& request, httplib::Response& response) {
                impl.HandleMessage(request, response);
              });
  const auto wrongMethod = [](const httplib::Request&, httplib::Response& response) {
    response.status = 405;
    response.set_header("Allow", "POST");
    response.set_content("translation messages are POSTed\n", "text/plain");
  };
  // Without these routes another method on this path would get 404 instead of 405.
  server.Get(R"((.*)/translationService)", wrongMethod);
  server.Put(R"((.*)/translationService)", wrongMethod);
  server.Delete(R"((.*)/translationService)", wrongMethod);
  // The captured name is one path segment with a single dot, its stem made of lower-case
  // hexadecimal digits and dashes. "0f3a-9b.glb" matches, "Gear.glb" does not and gets 404.
  server.Get(R"(.*/translated/([0-9a-f\-]+\.[a-z0-9]+))",
             [&impl](const httplib::Request& request, httplib::Response& response) {
               impl.HandleGet(request, response);
             });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
    response.status = 500;
    response.set_content("internal error\n", "text/plain");
  });
  // Binding here and not in Serve lets Start report a port in use, and GetPort is right before
  // serving begins.
  if (impl.options.port == 0) {
    impl.port = server.bind_to_any_port(impl.options.listen);
    if (impl.port <= 0) {
      why = "cannot listen on " + impl.options.listen;
      return false;
    }
  } else {
    if (!server.bind_to_port(impl.options.listen, impl.options.port)) {
      why = "cannot listen on " + impl.options.listen + " port " + std::to_string(impl.options.port);
      return false;
    }
    impl.port = impl.options.port;
  }
  return true;
}

int PELMWebTranslationService::GetPort() const { return _impl->port; }

// Blocks the calling thread until Stop, and needs the port that Start has bound.
void PELMWebTranslationService::Serve() { _impl->server.listen_after_bind(); }

void PELMWebTranslationService::Stop() { _impl->server.stop(); }
