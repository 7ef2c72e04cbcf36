// The embedded container of "pelmweb run" ends with the run, whatever ends
// the run, and the scratch folder a killed run leaves goes with the next run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "PelmwebRunner.h"
#include "TestEnvironment.h"

namespace {

const std::string kSource = PELMWEB_TEST_SOURCE_DIR;

// The scratch folders whose owner record names `pid`.
std::vector<std::string> FoldersOf(pid_t pid) {
  std::vector<std::string> found;
  std::error_code code;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", code)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("pelmweb-run-", 0) != 0) continue;
    const std::string owner = pelmweb_test::ReadTextFile(entry.path().string() + "/owner").value_or("");
    if (owner.rfind(std::to_string(pid) + " ", 0) == 0) found.push_back(entry.path().string());
  }
  return found;
}

TEST(RunEmbeddedContainer, EndsWithAKilledRunAndItsFolderGoesWithTheNextRun) {
  const std::string tool = std::string(PELMWEB_TEST_BINARY_DIR) + "/tools/pelmweb";
  if (::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "pelmweb is not built";
  // A web server that takes the model's request and never answers: the run
  // waits there, its container started.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  pelmweb_test::TempFolder folder;
  pelmweb_test::WriteTextFile(folder / "wait.xml", "<Script><Load>./models/house.obj</Load></Script>");

  // The run's standard output and error on one pipe, as in "2>&1 | cat".
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  const std::string script = folder / "wait.xml";
  const pid_t run = ::fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(output[1], STDERR_FILENO);
    const char* argv[] = {tool.c_str(), "run", script.c_str(), "--container-url", url.c_str(), "--quiet", nullptr};
    ::execv(tool.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(output[1]);
  pollfd incoming{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&incoming, 1, 60000), 1) << "the run never asked for its model";
  const int request = ::accept(listener, nullptr, nullptr);
  const std::vector<std::string> ours = FoldersOf(run);
  ASSERT_EQ(ours.size(), 1u);

  ::kill(run, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(run, &status, 0), run);
  // The pipe ends once its last writer, the container, has ended too.
  bool ended = false;
  for (;;) {
    pollfd p{output[0], POLLIN, 0};
    if (::poll(&p, 1, 30000) != 1) break;
    char buffer[512];
    const ssize_t got = ::read(output[0], buffer, sizeof buffer);
    if (got == 0) {
      ended = true;
      break;
    }
    if (got < 0 && errno != EINTR) break;
  }
  EXPECT_TRUE(ended) << "the embedded container outlived its run and holds its standard error";
  ::close(output[0]);
  if (request >= 0) ::close(request);
  ::close(listener);

  // The killed run's folder is stale: the next run removes it (a run of
  // another test running meanwhile may have been first).
  const pelmweb_test::RunResult next = pelmweb_test::RunPelmweb({"run", "examples/camera-3d.xml"}, kSource);
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_FALSE(std::filesystem::exists(ours[0])) << ours[0];
}

}  // namespace
