// pelmweb translation-service: runs the translation service (see
// services/translation/service/PELMWebTranslationService.h) until
// interrupted (Ctrl-C or SIGTERM). Prints "translation service listening on
// http://ADDR:PORT" once it accepts requests.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "PELMWebTranslationService.h"
#include "PelmwebCommand.h"

namespace {

constexpr const char* kFooter =
    "Native models (STEP, IGES) are translated to GLB by worker processes, at most --workers at once,\n"
    "each stopped after --timeout seconds; results are cached in --cache by the MD5 of the model and the\n"
    "options, shared by every instance that uses the same folder. Mesh models (STL, OBJ, PLY, glTF,\n"
    "GLB) pass through. Locations are paths relative to --models (no \"..\", no absolute path, no\n"
    "symbolic link) or http(s) addresses, which the service fetches. The service has no\n"
    "authentication: it listens on 127.0.0.1 unless --listen says otherwise.";

// Looks for the worker in the folder of the running executable, found through Linux's /proc:
// /opt/bin/pelmweb gives /opt/bin/pelmweb-translation-worker. If the link cannot be read, the path
// is empty and the bare file name is returned.
std::string DefaultWorker() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path() / "pelmweb-translation-worker").string();
}

// Takes the options by value because it completes them: the three sizes arrive in MiB and the
// worker path may be empty. It returns only after a refusal, a failed start or a stop signal.
int RunService(PELMWebTranslationService::Options options, long long cacheMib, long long inputMib, long long bodyMib) {
  if (options.workers < 1 || options.timeoutSeconds < 1) {
    std::fprintf(stderr, "pelmweb translation-service: --workers and --timeout must be at least 1\n");
    return kExitUsage;
  }
  // A shift by 20 turns MiB into bytes: 2048 becomes 2,147,483,648. The ranges set on the options
  // keep the shifts within a long long; a caller that bypasses them has to do the same.
  options.cacheBytes = cacheMib << 20;
  options.maxInputBytes = inputMib << 20;
  options.maxBodyBytes = bodyMib << 20;
  if (options.workerExecutable.empty()) options.workerExecutable = DefaultWorker();
  // Compares the text only, so another spelling of a loopback address gets the warning too. The
  // service starts in either case.
  if (options.listen != "127.0.0.1" && options.listen != "localhost" && options.listen != "::1")
    std::fprintf(stderr,
                 "pelmweb translation-service: warning: listening on %s: the service has no authentication; "
                 "anyone who reaches it can have the models of %s translated and fetch them\n",
                 options.listen.c_str(), options.models.c_str());
  // Ctrl-C and SIGTERM are taken by this thread alone (the server's
  // threads inherit the mask), which then stops the server.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
  // Must come before Start and before the serving thread is made: a thread that did not inherit
  // the mask could receive the signal, whose default action ends the process without Stop. A
  // signal that arrives during start-up stays pending for sigwait.
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  PELMWebTranslationService service(options);
  std::string why;
  if (!service.Start(why)) {
    std::fprintf(stderr, "pelmweb translation-service: %s\n", why.c_str());
    return kExitFailure;
  }
  // Serving has a thread of its own so that this one is free to wait for the signal. The thread
  // refers to `service`, which must therefore outlive it; the join below sees to that.
  std::thread serving([&service] { service.Serve(); });
  // The port is asked of the service because with --port 0 the real number is known only after
  // Start.
  std::printf("translation service listening on http://%s:%d\n", options.listen.c_str(), service.GetPort());
  // When the standard output is a pipe it is buffered in blocks, and a program waiting for this
  // line would not see it without the flush.
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stopping, &signal);
  // Stop has to come before the join, which waits for Serve to return. The join cannot be left
  // out: destroying a std::thread that is still joinable ends the process.
  service.Stop();
  serving.join();
  return kExitOk;
}

const PelmwebCommand command(
    "translation-service", "Run the translation service (STEP and IGES to GLB) for viewers", [](CLI::App& app) {
      auto options = std::make_shared<PELMWebTranslationService::Options>();
      // The three sizes are kept apart from Options, whose own fields are in bytes; RunService
      // converts them. The numbers here are the defaults in MiB.
      auto cacheMib = std::make_shared<long long>(2048);
      auto inputMib = std::make_shared<long long>(256);
      auto bodyMib = std::make_shared<long long>(64);
      app.add_option("--port", options->port, "the port (0: any free one)")->check(CLI::Range(0, 65535));
      // capture_default_str copies the current value into the help text, so a default has to be in
      // place before the option is added.
      app.add_option("--listen", options->listen, "the address to listen on (others than 127.0.0.1 reach it)")
          ->capture_default_str();
      app.add_option("--models", options->models, "the folder query locations are relative to")
          ->capture_default_str();
      app.add_option("--cache", options->cache,
                     "the cache folder, which several instances may share (default: one under the temporary "
                     "folder)");
      app.add_option("--workers", options->workers, "how many translations run at once")
          ->check(CLI::Range(1, 256))
          ->capture_default_str();
      app.add_option("--timeout", options->timeoutSeconds, "the time limit of a translation, in seconds")
          ->check(CLI::Range(1, 86400))
          ->capture_default_str();
      app.add_option("--log", options->logPath, "append one JSON object a line per message to FILE")
          ->type_name("FILE");
      // The upper bound is LLONG_MAX >> 21, which is 2^42 - 1; shifted left by 20 it stays below
      // 2^62, so the byte count cannot overflow.
      app.add_option("--cache-size", *cacheMib, "the cache's bound in MiB")->check(CLI::Range(1LL, LLONG_MAX >> 21))
          ->capture_default_str();
      app.add_option("--max-input", *inputMib, "the largest model, in MiB")->check(CLI::Range(1LL, 1LL << 20))
          ->capture_default_str();
      app.add_option("--max-body", *bodyMib, "the largest request body, in MiB (larger ones get HTTP 413)")
          ->check(CLI::Range(1LL, 1LL << 12))
          ->capture_default_str();
      app.add_option("--read-timeout", options->readTimeoutSeconds,
                     "the longest a request may pause while it arrives, in seconds")
          ->check(CLI::Range(1, 3600))
          ->capture_default_str();
      app.add_flag("--url-answers", options->urlAnswers,
                   "answer with the web address of the translated file (data status URL) instead of a download "
                   "location");
      app.add_option("--instance", options->instance, "the name this instance gives (header X-PELMWeb-Instance)");
      // The empty group name hides this option from the help, as for --test-faults below; it can
      // still be given.
      app.add_option("--worker", options->workerExecutable, "the worker executable")->group("");
      app.add_flag("--test-faults", options->testFaults,
                   "tests only: a model beginning with PELMWEB-TEST-CRASH crashes its worker, one beginning with "
                   "PELMWEB-TEST-HANG never ends")
          ->group("");
      app.footer(kFooter);
      // The pointers are followed only when the closure runs, so RunService gets the parsed values
      // and not the defaults.
      return [options, cacheMib, inputMib, bodyMib] { return RunService(*options, *cacheMib, *inputMib, *bodyMib); };
    });

}  // namespace
