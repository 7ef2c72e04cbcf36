// PELMWebTranslationService: the translation service (the tessellation
// utility the viewer's translation client talks to), an HTTP server on
// cpp-httplib.
//
// POST <base>/translationService takes the client's messages:
// - a query (or an upload, which carries the model's text) names a model:
//   a path relative to the model folder, or an http(s) address the service
//   fetches. STEP and IGES models are translated to GLB by a worker process
//   (or found in the cache); mesh models the viewer reads (STL, OBJ, PLY,
//   glTF, GLB) pass through unchanged. The answer locates a per-request
//   file for the download (or, with url answers, gives its web address)
//   and says MustDelete, IsAssembly, ConversionType and CacheHit;
// - a download names a location the service announced; its answer's body
//   is the file, which a MustDelete download removes.
// Every answer to a translation message has HTTP status 200, its data
// status telling success ("OK", "URL") or failure ("error", with a key of
// the catalog "PELMWebTranslationMessages"); a download of a location the
// service does not hold gets 404 (its body would otherwise be taken for the
// model), and what is not a translation message gets 400 (no message), 405
// (wrong method), 404 (wrong path) or 413 (a body over the bound).
//
// The service keeps no state but its cache folder, so several instances
// may share one folder behind a load balancer: any of them answers a
// download another announced.
#pragma once

#include <memory>
#include <string>

class PELMWebTranslationService {
 public:
  struct Options {
    std::string listen = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::string models = ".";
    // Empty: $PELMWEB_TRANSLATION_CACHE, else pelmweb-translation-cache-UID
    // under the temporary folder.
    std::string cache;
    int workers = 2;
    int timeoutSeconds = 120;
    std::string logPath;  // one JSON object a line per message; empty: none
    std::string workerExecutable;
    // Answers give web addresses (data status "URL") instead of download
    // locations.
    bool urlAnswers = false;
    // Worker faults on demand (see the worker): for tests.
    bool testFaults = false;
    long long maxInputBytes = 256LL << 20;
    long long maxBodyBytes = 64LL << 20;
    long long cacheBytes = 2LL << 30;
    int memoryMib = 4096;
    // The time a request may take to arrive between two reads.
    int readTimeoutSeconds = 10;
    // The name this instance gives in the header "X-PELMWeb-Instance".
    std::string instance;
  };

  explicit PELMWebTranslationService(Options options);
  PELMWebTranslationService(const PELMWebTranslationService&) = delete;
  PELMWebTranslationService& operator=(const PELMWebTranslationService&) = delete;
  ~PELMWebTranslationService();

  // Opens the folders and binds the port; false with the reason otherwise.
  bool Start(std::string& why);
  int GetPort() const;
  // Serves until Stop (from another thread or a signal handler's thread).
  void Serve();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};
