// pelmweb-translation-worker: one translation of the translation service,
// in a process of its own so that Open CASCADE, which crashes or loops on
// some files, can take down only this process. The service starts it with
//   fd 0: the model (a regular file the service opened; nothing else is
//         opened by name here),
//   fd 3: the output file (the GLB goes there),
//   fd 4: a pipe for the result, one JSON object:
//         {"ok": true, "parts": N, "instances": N, "triangles": N, "fileUnit": U}
//         or {"ok": false, "code": KEY, "info": TEXT},
// and the arguments --format step|iges, --sag MM, --cpu-seconds S,
// --memory-mib M, and --test-faults (the test option of the service: a model
// that begins with "PELMWEB-TEST-CRASH" crashes the worker, one that begins
// with "PELMWEB-TEST-HANG" never ends).
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <new>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "KORSanitizedBuild.h"
#include "PELMWebCadReader.h"
#include "PELMWebGlbWriter.h"

namespace {

constexpr int kOutputFd = 3;
constexpr int kResultFd = 4;

void Answer(const nlohmann::json& result) {
  const std::string text = result.dump() + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(kResultFd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

int Fail(const std::string& code, const std::string& info) {
  Answer({{"ok", false}, {"code", code}, {"info", info}});
  return 1;
}

void Limit(int resource, rlim_t value) {
  rlimit limit{value, value};
  ::setrlimit(resource, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  std::string format;
  double sag = 0.2;
  long cpuSeconds = 0;
  long memoryMib = 0;
  bool testFaults = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--format" && hasValue) {
      format = argv[++i];
    } else if (arg == "--sag" && hasValue) {
      sag = std::strtod(argv[++i], nullptr);
    } else if (arg == "--cpu-seconds" && hasValue) {
      cpuSeconds = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--memory-mib" && hasValue) {
      memoryMib = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--test-faults") {
      testFaults = true;
    } else {
      return Fail("ERROR_INVALID_REQUEST", " (worker: unknown argument " + arg + ")");
    }
  }
  // Bounds of their own, whatever happens to the service: CPU time (the
  // service's time limit is the first bound) and address space (not under
  // AddressSanitizer, whose shadow memory reserves terabytes).
  if (cpuSeconds > 0) Limit(RLIMIT_CPU, static_cast<rlim_t>(cpuSeconds));
  if (memoryMib > 0 && !KORSanitizedBuild::Is()) Limit(RLIMIT_AS, static_cast<rlim_t>(memoryMib) << 20);
  Limit(RLIMIT_CORE, 0);
  // Whatever Open CASCADE prints goes to the standard error.
  ::dup2(2, 1);

  if (testFaults) {
    char head[32] = {};
    const ssize_t n = ::pread(0, head, sizeof head - 1, 0);
    if (n > 0 && std::strncmp(head, "PELMWEB-TEST-CRASH", 18) == 0) ::raise(SIGSEGV);
    if (n > 0 && std::strncmp(head, "PELMWEB-TEST-HANG", 17) == 0)
      for (;;) asm volatile("" ::: "memory");
  }

  PELMWebCadReader::Format which;
  if (format == "step")
    which = PELMWebCadReader::Format::kStep;
  else if (format == "iges")
    which = PELMWebCadReader::Format::kIges;
  else
    return Fail("ERROR_UNSUPPORTED_FORMAT", "");

  try {
    PELMWebCadProduct product;
    PELMWebCadReader::Failure failure;
    if (!PELMWebCadReader::Read("/proc/self/fd/0", which, sag, product, failure))
      return Fail(failure.code, failure.info);
    __gnu_cxx::stdio_filebuf<char> file(kOutputFd, std::ios::out | std::ios::binary);
    std::ostream out(&file);
    std::string why;
    if (!PELMWebGlbWriter::Write(product, out, why) || !out.flush())
      return Fail("ERROR_TRANSLATION_FAILED", " (" + why + ")");
    Answer({{"ok", true},
            {"parts", product.parts.size()},
            {"instances", product.CountInstances()},
            {"triangles", product.CountTriangles()},
            {"fileUnit", product.fileUnit}});
    return 0;
  } catch (const std::bad_alloc&) {
    return Fail("ERROR_OUT_OF_MEMORY", "");
  }
}
