// Runs `pelmweb translation-service` (the built tool) as a peer on
// 127.0.0.1 for the length of a test: started with the given options, its
// port read from the line it prints once it accepts requests, stopped with
// SIGTERM at the end.
#pragma once

#include <string>
#include <vector>

#include "PELMWebTranslationServiceProcess.h"

namespace pelmweb_test {

class TestTranslationService {
 public:
  explicit TestTranslationService(const std::vector<std::string>& options) {
    std::vector<std::string> all = {"-q"};
    all.insert(all.end(), options.begin(), options.end());
    std::string why;
    _process.Start(std::string(PELMWEB_TEST_BINARY_DIR) + "/tools/pelmweb", all, why);
  }

  int Port() const { return _process.Port(); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(_process.Port()); }
  pid_t Pid() const { return _process.Pid(); }

 private:
  PELMWebTranslationServiceProcess _process;
};

}  // namespace pelmweb_test
