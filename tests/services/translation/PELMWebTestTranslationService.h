// Runs `pelmweb translation-service` (the built tool) as a peer on
// 127.0.0.1 for the length of a test: started with the given options, its
// port read from the line it prints once it accepts requests, stopped with
// SIGTERM at the end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace pelmweb_test {

class TestTranslationService {
 public:
  explicit TestTranslationService(const std::vector<std::string>& options) {
    std::vector<std::string> args = {std::string(PELMWEB_TEST_BINARY_DIR) + "/tools/pelmweb", "translation-service",
                                     "--port", "0", "-q"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (::posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) _pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The line "translation service listening on http://ADDR:PORT".
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (_pid > 0 && line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd fd{out[0], POLLIN, 0};
      if (::poll(&fd, 1, 1000) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const std::size_t colon = line.rfind(':');
    if (line.find("listening on http://") != std::string::npos && colon != std::string::npos)
      _port = std::atoi(line.c_str() + colon + 1);
  }
  ~TestTranslationService() {
    if (_pid > 0) {
      ::kill(_pid, SIGTERM);
      int status = 0;
      ::waitpid(_pid, &status, 0);
    }
  }
  TestTranslationService(const TestTranslationService&) = delete;
  TestTranslationService& operator=(const TestTranslationService&) = delete;

  int Port() const { return _port; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(_port); }
  pid_t Pid() const { return _pid; }

 private:
  pid_t _pid = -1;
  int _port = 0;
};

}  // namespace pelmweb_test
