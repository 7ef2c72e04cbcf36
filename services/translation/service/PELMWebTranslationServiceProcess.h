// PELMWebTranslationServiceProcess: a translation service run as a process
// of its own ("PROGRAM translation-service --port 0 OPTIONS..."), for as long
// as the object lives: its address is read from the line it prints once it
// accepts requests ("translation service listening on http://ADDR:PORT"),
// and it is ended with SIGTERM (and waited for) when the object goes. Used
// by pelmweb run's embedded service and by the tests' peer. Not copyable.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class PELMWebTranslationServiceProcess final {
 public:
  PELMWebTranslationServiceProcess() = default;
  PELMWebTranslationServiceProcess(const PELMWebTranslationServiceProcess&) = delete;
  PELMWebTranslationServiceProcess& operator=(const PELMWebTranslationServiceProcess&) = delete;
  ~PELMWebTranslationServiceProcess();

  // Starts `program` with the options and waits (at most 60 s) for its
  // address. False, with the reason in `why`, when it cannot start or
  // prints no address.
  bool Start(const std::string& program, const std::vector<std::string>& options, std::string& why);

  // "http://ADDR:PORT", empty before a successful Start.
  const std::string& Url() const { return _url; }
  int Port() const { return _port; }
  pid_t Pid() const { return _pid; }

 private:
  pid_t _pid = -1;
  std::string _url;
  int _port = 0;
};
