/*
 * Spawns the service with its standard output on a pipe and reads until a whole line, the end of
 * the output or the 60 s deadline comes. Port 0 goes on the command line, so the port in use is
 * learnt from the printed line. _pid links the two halves: Start sets it, and the destructor
 * signals and reaps the child whenever it is positive, also after a Start that found no address.
 */
#include "PELMWebTranslationServiceProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

extern char** environ;

PELMWebTranslationServiceProcess::~PELMWebTranslationServiceProcess() {
  if (_pid > 0) {
    ::kill(_pid, SIGTERM);
    int status = 0;
    ::waitpid(_pid, &status, 0);
  }
}

bool PELMWebTranslationServiceProcess::Start(const std::string& program, const std::vector<std::string>& options,
                                             std::string& why) {
  std::vector<std::string> args = {program, "translation-service", "--port", "0"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    why = "cannot start the translation service: no pipe";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (::posix_spawn(&_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) _pid = -1;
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
    // The parent's write end is closed after the spawn, so a child that dies before it prints
    // gives end of file here and ends the wait early.
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  const std::size_t at = line.find("listening on http://");
  const std::size_t colon = line.rfind(':');
  if (_pid <= 0 || at == std::string::npos || colon == std::string::npos) {
    why = "the translation service did not start";
    return false;
  }
  const std::size_t start = at + 13;
  _url = line.substr(start, line.find('\n', start) - start);
  _port = std::atoi(line.c_str() + colon + 1);
  return true;
}
