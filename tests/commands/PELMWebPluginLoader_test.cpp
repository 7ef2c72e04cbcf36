// The plug-in loader against the container simulator in a process of its
// own: real sockets, real wake-ups, every misbehaviour bounded.
#include "PELMWebPluginLoader.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "KORMetaClass.h"
#include "PELMWebContainerSimulator.h"
#include "PELMWebCustomBase.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebTestContainer.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::ScopedEnv;
using pelmweb_test::TestContainer;

// Walks the linked list of the classes registered for the interface, which shows whether a library
// was really loaded. An empty list gives false.
bool Registered(const char* interfaceName, const char* className) {
  for (const KORSupportedClass* c = KORMetaClass::ListOfSupportedClass(interfaceName); c; c = c->GetNext())
    if (std::string(c->GetClassName()) == className) return true;
  return false;
}

// A viewer host that knows the container's control port and whose loader
// looks in the container's installation.
struct Viewer {
  // pluginPath is declared before host, so the search path is set before the host is built and
  // until it is gone. LoadPlugin gets neither port nor folder as an argument, so both are put on
  // the host before the first call.
  explicit Viewer(const TestContainer& container)
      : pluginPath("KOR_PLUGIN_PATH", container.BinFolder().c_str()), host(PELMWebViewerNone) {
    host.GetCustom()->_socketPortOfControl = container.ControlPort();
    host.GetCustom()->_installFolder = container.InstallFolder().c_str();
  }
  ScopedEnv pluginPath;
  PELMWebHeadlessHost host;
};

TEST(PELMWebPluginLoader, FetchesAPluginByNameAndLoadsItsLibraries) {
  TestContainer container;
  ASSERT_TRUE(container.Started()) << container.Error();
  Viewer viewer(container);
  // With the load flag 0 the whole answer is read and nothing is loaded.
  EXPECT_EQ(PELMWebPluginLoader::LoadPlugin("VZM_plugin", 0), S_OK);
  EXPECT_FALSE(Registered("KORIWebDocType", "PELMWebVZMDocType"));
  EXPECT_EQ(PELMWebPluginLoader::LoadPlugin("TestCommands_plugin", 1), S_OK);
  EXPECT_TRUE(Registered("KORIWebCommand", "PELMWebTestCmdS1R1"));
  EXPECT_EQ(PELMWebPluginLoader::LoadPlugin("NoSuch_plugin", 1), E_FAIL);
  EXPECT_EQ(PELMWebPluginLoader::LoadPlugin("", 1), E_FAIL);  // nothing sent
  container.Stop();

  const auto exchanges = container.Exchanges();
  // Four calls make three exchanges, since the empty name fails before anything is sent. The
  // simulator is stopped before its record is read.
  ASSERT_EQ(exchanges.size(), 3u);
  EXPECT_EQ(exchanges[0]["plugin"], "VZM_plugin");
  EXPECT_EQ(exchanges[1]["plugin"], "TestCommands_plugin");
  EXPECT_EQ(exchanges[1]["status"], 1);
  EXPECT_EQ(exchanges[1]["libraries"], nlohmann::json::array({"libPELMWebTestCommands.so"}));
  EXPECT_EQ(exchanges[2]["status"], 0);
  // This includes the third exchange, whose status is 0: a refused plug-in is closed in the same
  // way as a loaded one.
  for (const auto& x : exchanges) {
    EXPECT_EQ(x["request"], 25);
    EXPECT_EQ(x["closing"], 25);  // the closing request follows every status
    EXPECT_EQ(x["wakeUp"], true);
  }
}

TEST(PELMWebPluginLoader, EveryMisbehaviourFailsWithinTheBoundAndLoadsNothing) {
  ScopedEnv bound("PELMWEB_CONTAINER_TIMEOUT_SECONDS", "2");
  for (const char* mode : {"status-zero", "no-wakeup", "close-mid-answer", "negative-length", "huge-length",
                           "unterminated", "bad-name", "huge-count", "negative-count", "lowest-count", "trickle"}) {
    SCOPED_TRACE(mode);
    TestContainer container({"--misbehave", mode});
    ASSERT_TRUE(container.Started()) << container.Error();
    Viewer viewer(container);
    EXPECT_EQ(PELMWebPluginLoader::LoadPlugin("Empty_plugin", 1), E_FAIL);
  }
  // No container at all: the connection is refused.
  PELMWebHeadlessHost host(PELMWebViewerNone);
  host.GetCustom()->_socketPortOfControl = -1;
  EXPECT_EQ(PELMWebPluginLoader::LoadPlugin("Empty_plugin", 1), E_FAIL);
}

// A library count below 0 is a broken answer: what follows could not be told
// from the icon-refresh value.
TEST(PELMWebPluginLoader, ANegativeLibraryCountIsABrokenAnswer) {
  for (const char* mode : {"negative-count", "lowest-count"}) {
    SCOPED_TRACE(mode);
    TestContainer container({"--misbehave", mode});
    ASSERT_TRUE(container.Started()) << container.Error();
    Viewer viewer(container);
    EXPECT_EQ(PELMWebPluginLoader::LoadPlugin("Empty_plugin", 1), E_FAIL);
    const std::string why = PELMWebPluginLoader::GetLastError().ToUTF8();
    EXPECT_NE(why.find("sent a broken answer: it names -"), std::string::npos) << why;
  }
}

// Opens `count` connections to `port` on the loopback that say nothing,
// into `fds`; false when one cannot be made.
bool ConnectIdle(int port, std::size_t count, std::vector<int>& fds) {
  for (std::size_t i = 0; i < count; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0) return false;
    fds.push_back(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  }
  return true;
}

// Connections that say nothing, held open to the container, keep no viewer
// waiting: every connection is served at once, beside the others.
TEST(PELMWebPluginLoader, IdleConnectionsHoldNoViewerBack) {
  TestContainer container;  // each read bounded by 10 s, as in the tool
  ASSERT_TRUE(container.Started()) << container.Error();
  std::vector<int> idle;
  ASSERT_TRUE(ConnectIdle(container.ControlPort(), 3, idle));
  {
    ScopedEnv bound("PELMWEB_CONTAINER_TIMEOUT_SECONDS", "5");  // shorter than the idle ones' 10 s
    Viewer viewer(container);
    EXPECT_EQ(PELMWebPluginLoader::LoadPlugin("Empty_plugin", 1), S_OK) << PELMWebPluginLoader::GetLastError().ToUTF8();
  }
  for (int fd : idle) ::close(fd);
}

// The bound is one deadline for the whole exchange: an answer trickled a
// byte at a time runs out of it, and says so.
TEST(PELMWebPluginLoader, ATrickledAnswerRunsOutOfTheOneDeadline) {
  ScopedEnv bound("PELMWEB_CONTAINER_TIMEOUT_SECONDS", "1");  // the answer takes 7 s
  TestContainer container({"--misbehave", "trickle"});
  ASSERT_TRUE(container.Started()) << container.Error();
  Viewer viewer(container);
  EXPECT_EQ(PELMWebPluginLoader::LoadPlugin("Empty_plugin", 1), E_FAIL);
  const std::string why = PELMWebPluginLoader::GetLastError().ToUTF8();
  EXPECT_NE(why.find("did not finish its answer within 1 s (PELMWEB_CONTAINER_TIMEOUT_SECONDS)"), std::string::npos)
      << why;
}

// More idle connections than the container serves at once: those that have
// waited longest on their peer make room, and the viewer is served.
TEST(PELMWebPluginLoader, AFloodOfIdleConnectionsHoldsNoViewerBack) {
  TestContainer container;  // each read bounded by 5 s
  ASSERT_TRUE(container.Started()) << container.Error();
  std::vector<int> idle;
  // Every thread taken, and more waiting in the listening queue (of 16).
  ASSERT_TRUE(ConnectIdle(container.ControlPort(), PELMWebContainerSimulator::kMaxConnections + 8, idle));
  {
    ScopedEnv bound("PELMWEB_CONTAINER_TIMEOUT_SECONDS", "3");  // shorter than the idle ones' 5 s
    Viewer viewer(container);
    EXPECT_EQ(PELMWebPluginLoader::LoadPlugin("Empty_plugin", 1), S_OK) << PELMWebPluginLoader::GetLastError().ToUTF8();
  }
  for (int fd : idle) ::close(fd);
}

TEST(PELMWebPluginLoader, CommandDictionaryKeepsTheLastPlugin) {
  // The old text shows that a failed lookup empties the string instead of leaving it as it was.
  KORUnicodeString plugin = "stale";
  EXPECT_EQ(PELMWebPluginLoader::GetCommandPlugin("Measure", plugin), E_FAIL);
  EXPECT_TRUE(plugin.IsEmpty());
  PELMWebPluginLoader::AddCommandPlugin("Measure", "First_plugin");
  PELMWebPluginLoader::AddCommandPlugin("Measure", "Second_plugin");
  EXPECT_EQ(PELMWebPluginLoader::GetCommandPlugin("Measure", plugin), S_OK);
  EXPECT_EQ(plugin, "Second_plugin");
}

TEST(PELMWebPluginLoader, CheckPluginLooksForTheArchiveOnlyWhenAsked) {
  pelmweb_test::TempFolder install;
  // The archive of the plug-in "Here" is code/bin/Archive_Here under the installation folder. An
  // empty file is enough for the check to pass.
  std::system(("mkdir -p '" + install / "code/bin" + "' && touch '" + install / "code/bin/Archive_Here" + "'").c_str());
  PELMWebHeadlessHost host(PELMWebViewerNone);
  host.GetCustom()->_installFolder = install.Path().c_str();
  struct Row {
    const char* rzvInstall;
    const char* run;
    int fullyInstalled;
    const char* plugin;
    HRESULT expected;
  };
  // YES forces the test even on a full installation: "Missing" with the flag at 1 passes without
  // YES and fails with it. An empty name passes. The last two names hold slashes and are refused,
  // although the very last is the path of the archive that exists.
  const Row rows[] = {
      {nullptr, nullptr, 0, "Missing", E_FAIL},
      {nullptr, nullptr, 0, "Here", S_OK},
      {nullptr, "BLDQ", 0, "Missing", S_OK},   // a "bldq" run: nothing to test
      {nullptr, nullptr, 1, "Missing", S_OK},  // fully installed: nothing to test
      {"YES", nullptr, 1, "Missing", E_FAIL},
      {"YES", nullptr, 1, "Here", S_OK},
      {"YES", nullptr, 0, "", S_OK},
      {"YES", nullptr, 0, "../Here", E_FAIL},
      {"YES", nullptr, 0, "code/bin/Archive_Here", E_FAIL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.plugin) + " " + (row.run ? row.run : "-") + " " + (row.rzvInstall ? "YES" : "-"));
    ScopedEnv a("PELMARWebRZVInstall", row.rzvInstall);
    ScopedEnv b("PELMARWebRun", row.run);
    // CheckPlugin gets only the name, so the flag and both variables must be in place before each
    // call.
    host.GetCustom()->_fullyInstalled = row.fullyInstalled;
    EXPECT_EQ(PELMWebPluginLoader::CheckPlugin(row.plugin), row.expected);
  }
}

// Without an installation folder (no customisation object, or an empty
// folder) there is no plug-in to find: an archive at "/code/bin" at the root
// of the file system does not count.
TEST(PELMWebPluginLoader, CheckPluginWithoutAnInstallFolderFindsNothing) {
  const std::string name = "PELMWebPlantedAtTheRoot" + std::to_string(::getpid());
  const std::string planted = "/code/bin/Archive_" + name;
  const bool madeCode = ::mkdir("/code", 0755) == 0;
  const bool madeBin = ::mkdir("/code/bin", 0755) == 0;
  std::FILE* file = std::fopen(planted.c_str(), "wb");
  if (file != nullptr) std::fclose(file);
  ScopedEnv a("PELMARWebRZVInstall", "YES");
  {
    PELMWebHeadlessHost host(PELMWebViewerNone);
    host.GetCustom()->_installFolder = "";
    EXPECT_EQ(PELMWebPluginLoader::CheckPlugin(name.c_str()), E_FAIL);
  }
  ASSERT_EQ(PELMWebCustomBase::staticInstance, nullptr);  // no customisation object now
  EXPECT_EQ(PELMWebPluginLoader::CheckPlugin(name.c_str()), E_FAIL);
  if (file != nullptr) ::unlink(planted.c_str());
  if (madeBin) ::rmdir("/code/bin");
  if (madeCode) ::rmdir("/code");
}

}  // namespace
