// Two translation services sharing one cache folder behind HAProxy on
// 127.0.0.1: queries are served by both, an entry one of them wrote is a
// cache hit on the other, and a download is answered by whichever instance
// the balancer picks.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "KORNoticeCapture.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebStepFixture.h"
#include "PELMWebTSDataContainer.h"
#include "PELMWebTestTranslationService.h"
#include "PELMWebTranslationCall.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::TempFolder;
using pelmweb_test::TestTranslationService;

// Starts two service processes on one models folder and one cache folder, puts HAProxy in front of
// them and sends the viewer's calls to the balancer's port. The services come first because their
// ports go into the balancer's configuration. Each service logs one JSON object per line with its
// instance name, and the test reads both logs afterwards to see who translated, who hit the cache
// and who answered the download. Without HAProxy the test is skipped.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, which lets bind pick a free one; getsockname then writes the choice back
  // in network byte order.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// One connection attempt that sends nothing; success means that somebody listens on the port.
bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// HAProxy in the foreground for the length of the test.
class Balancer {
 public:
  Balancer(const std::string& config, int port) {
    // argv points into these strings, so the vector must stay alive and unchanged until the spawn
    // has returned. With -db HAProxy does not go into the background, so _pid is the process to
    // stop.
    std::vector<std::string> args = {"/usr/sbin/haproxy", "-db", "-f", config};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number instead of setting errno. The -1 makes the wait below,
    // Running and the destructor pass over a balancer that was not started.
    if (::posix_spawn(&_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) _pid = -1;
    // Ready once it accepts connections (tried at a slow pace, for a while).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (_pid > 0 && !Accepts(port) && std::chrono::steady_clock::now() < deadline) ::poll(nullptr, 0, 50);
  }
  // Waiting after the signal reaps the child, so that no zombie is left and HAProxy has ended
  // before the test goes on.
  ~Balancer() {
    if (_pid > 0) {
      ::kill(_pid, SIGTERM);
      int status = 0;
      ::waitpid(_pid, &status, 0);
    }
  }
  // A copy would signal and wait for the same process a second time.
  Balancer(const Balancer&) = delete;
  Balancer& operator=(const Balancer&) = delete;
  bool Running() const { return _pid > 0; }

 private:
  pid_t _pid = -1;
};

// A missing file gives an empty list, which the test's checks for empty logs catch; a line that is
// not JSON throws and fails the test.
std::vector<nlohmann::json> LogOf(const std::string& path) {
  std::vector<nlohmann::json> entries;
  std::ifstream log(path);
  for (std::string line; std::getline(log, line);) entries.push_back(nlohmann::json::parse(line));
  return entries;
}

TEST(TranslationScaleOutTest, TwoInstancesBehindHaproxyShareTheirCache) {
  if (::access("/usr/sbin/haproxy", X_OK) != 0) GTEST_SKIP() << "haproxy is not installed";
  // Declared before the services and the balancer, hence destroyed after them: the folders outlive
  // the processes that use them.
  TempFolder models, cache, logs;
  ASSERT_TRUE(pelmweb_test::WriteStep(pelmweb_test::MakeBracket(), models / "bracket.step"));
  TestTranslationService a({"--models", models.Path(), "--cache", cache.Path(), "--instance", "a", "--log", logs / "a.log"});
  TestTranslationService b({"--models", models.Path(), "--cache", cache.Path(), "--instance", "b", "--log", logs / "b.log"});
  ASSERT_GT(a.Port(), 0);
  ASSERT_GT(b.Port(), 0);
  const int port = FreePort();
  std::ofstream(logs / "haproxy.cfg") << "defaults\n  mode http\n  timeout connect 5s\n  timeout client 120s\n"
                                         "  timeout server 120s\nfrontend translation\n  bind 127.0.0.1:"
                                      << port << "\n  default_backend services\nbackend services\n  balance roundrobin\n"
                                      << "  server a 127.0.0.1:" << a.Port() << "\n  server b 127.0.0.1:" << b.Port()
                                      << "\n";
  Balancer balancer(logs / "haproxy.cfg", port);
  ASSERT_TRUE(balancer.Running());

  PELMWebHeadlessHost::Options options;
  options.properties = {KORUnicodeString(("PELMARWebServerURL=http://127.0.0.1:" + std::to_string(port)).c_str())};
  PELMWebHeadlessHost host(options);
  pelmweb_test::KORNoticeCapture capture;
  PELMWebTranslationCall call;
  // A query alone, then a query and its download: three requests in turn
  // to the two instances.
  for (bool fetch : {false, true}) {
    KORUnicodeString conversion;
    PELMWebTSDataContainer* made = nullptr;
    int assembly = 0;
    ASSERT_EQ(call.GetFirstTSResponse("bracket.step", 1, 1, conversion, made, assembly), S_OK);
    const std::unique_ptr<PELMWebTSDataContainer> record(made);
    // The first round leaves the translated entry in the shared cache; the second round's query
    // should then find it.
    if (!fetch) continue;
    char* data = nullptr;
    int size = 0;
    call.GetData("bracket.step", record.get(), data, size);
    const std::unique_ptr<char[]> owned(data);
    ASSERT_GT(size, 0);
    EXPECT_EQ(std::string(data, 4), "glTF");
  }
  EXPECT_TRUE(capture.Notices().empty());

  std::vector<nlohmann::json> entries = LogOf(logs / "a.log");
  const std::vector<nlohmann::json> more = LogOf(logs / "b.log");
  EXPECT_FALSE(entries.empty());
  EXPECT_FALSE(more.empty());
  entries.insert(entries.end(), more.begin(), more.end());
  std::string wrote, hit, downloaded;
  for (const nlohmann::json& entry : entries) {
    // The defaults are the opposite of the value looked for, so a query entry without cacheHit
    // counts neither as a miss nor as a hit.
    if (entry["message"] == "query" && entry.value("cacheHit", true) == false) wrote = entry["instance"];
    if (entry["message"] == "query" && entry.value("cacheHit", false) == true) hit = entry["instance"];
    if (entry["message"] == "download" && entry["status"] == "OK") downloaded = entry["instance"];
  }
  EXPECT_FALSE(wrote.empty());
  EXPECT_FALSE(hit.empty());
  // With round robin, if a takes the first query, b takes the second and a the download: wrote is
  // "a", hit is "b" and downloaded is "a".
  EXPECT_NE(wrote, hit);
  EXPECT_NE(downloaded, hit);  // announced by one, answered by the other
}

}  // namespace
