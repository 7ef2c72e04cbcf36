// PELMWebTranslationWorkerPool: runs translations in worker processes (the
// worker executable, started with posix_spawn: the server is threaded, so
// it never forks without exec), at most `workers` at once. A translation
// waits for a free worker at most as long as its time limit; one that runs
// past the limit is killed. Whatever the worker does (crash, loop, exhaust
// its memory, write nonsense), the service goes on.
#pragma once

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

class PELMWebTranslationWorkerPool {
 public:
  struct Options {
    std::string executable;  // the worker
    int workers = 2;
    int timeoutSeconds = 120;
    int memoryMib = 4096;
    int logFd = -1;  // the workers' standard error (-1: /dev/null)
    bool testFaults = false;
  };

  struct Outcome {
    bool ok = false;
    // On failure: a catalog key ("ERROR_TESSELLATION_TIMEOUT",
    // "ERROR_TRANSLATION_CRASHED", "ERROR_SERVER_BUSY", or the worker's
    // own) and an information text.
    std::string code;
    std::string info;
    // On success: the worker's result (parts, instances, triangles, fileUnit).
    nlohmann::json result;
  };

  explicit PELMWebTranslationWorkerPool(Options options);

  // Translates the model read from `inputFd` (format "step" or "iges") into
  // the file open at `outputFd`.
  Outcome Translate(int inputFd, int outputFd, const std::string& format, double sag);

 private:
  Outcome RunWorker(int inputFd, int outputFd, const std::string& format, double sag);

  Options _options;
  std::mutex _mutex;
  std::condition_variable _freed;
  int _running = 0;
};
