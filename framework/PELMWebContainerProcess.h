// PELMWebContainerProcess: a container simulator run as a process of its own
// (the tool's "container" subcommand), for a viewer that needs a real peer.
// Start runs the program with its arguments, its standard output on a pipe,
// and waits (bounded) for the two lines it prints once it listens:
//   "control port P" and "process port Q".
// Stop asks it to end (SIGTERM), waits for it (then SIGKILL after a bound),
// so that everything it posted or logged is out when Stop returns. The
// destructor stops it. The process is also asked to end (SIGTERM, the
// parent-death signal) when the thread that started it ends, whatever ends
// it (a crash, SIGKILL), so that it never outlives its viewer. Not
// thread-safe; start it from a thread that lives as long as it should.
//
// A program that cannot be run ends at once with the status 127.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "KORTypes.h"

class KOR_EXPORT PELMWebContainerProcess {
 public:
  PELMWebContainerProcess() = default;
  PELMWebContainerProcess(const PELMWebContainerProcess&) = delete;
  PELMWebContainerProcess& operator=(const PELMWebContainerProcess&) = delete;
  ~PELMWebContainerProcess();

  // Runs `program` with `arguments` (not through a shell). E_FAIL with
  // `error` set when it cannot start, or ends or says nothing usable within
  // `timeoutMs`; the process is then stopped.
  HRESULT Start(const std::string& program, const std::vector<std::string>& arguments, std::string& error,
                int timeoutMs = 10000);
  // Ends the process and gives its exit status (as waitpid gives it), -1
  // when none runs.
  int Stop();

  bool IsRunning() const { return _pid > 0; }
  pid_t GetPid() const { return _pid; }
  int GetControlPort() const { return _controlPort; }
  int GetProcessPort() const { return _processPort; }

 private:
  pid_t _pid = -1;
  int _output = -1;
  int _controlPort = 0;
  int _processPort = 0;
};
