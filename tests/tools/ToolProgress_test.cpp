// The built pelmweb tool's progress display (a line on a terminal, JSON
// lines, nothing otherwise) and Ctrl-C, with a terminal made for the test
// and a slow local HTTP server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "PELMWebTestHttpServer.h"
#include "PelmwebRunner.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::RunPelmweb;
using Response = PELMWebTestHttpResponse;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The path is fixed when the tests are built. Start hands it to execv, which does not search PATH,
// so an installed copy of the tool is never run by mistake.
std::string Pelmweb() { return std::string(PELMWEB_TEST_BINARY_DIR) + "/tools/pelmweb"; }

// Fills the file with copies of one 64 KiB block, the last one cut to fit. 5 MiB is 80 whole
// blocks; a size of 70000 would be one block and 4464 bytes of the next. A size of 0 leaves an
// empty file.
void WriteFile(const std::string& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 16, '\0');
  // The values run 0, 131, 11 (262 - 251) and so on, all below 251, so the data is the same in
  // each run and holds bytes that are not text.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
  for (std::size_t done = 0; done < size; done += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
}

// Splits the text into lines and parses each as one JSON value. Text after the last line feed
// fails the test and is left out, and a line that is not JSON throws. Empty text gives an empty
// vector, so a caller that needs entries has to check for that itself.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "an unfinished line: " << text.substr(start);
    if (end == std::string::npos) break;
    lines.push_back(nlohmann::json::parse(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

// pelmweb started with its standard error on `errorFd` (a pipe's or a
// terminal's end, closed here in the parent) and its standard output in
// `outputPath`; `extraEnvironment` entries are added to its environment.
pid_t Start(const std::vector<std::string>& args, int errorFd, const std::string& outputPath,
            const std::vector<std::string>& extraEnvironment = {}) {
  // After the fork both processes hold `errorFd`. The parent has to close its copy: while it stays
  // open, the reading side sees no end of file when the tool exits, and ReadUntil would run to its
  // time limit.
  const pid_t pid = ::fork();
  // The new session has no controlling terminal, so a Ctrl-C typed where the tests run does not
  // reach the tool. Signals come from the test's own kill calls.
  if (pid == 0) {
    ::setsid();
    const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    // _exit leaves without running the exit handlers or flushing the buffers that the fork copied
    // from the test process. 127 is the code a shell gives for a command it cannot start.
    if (out < 0 || in < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(errorFd, 2);
    // putenv keeps the pointer instead of copying the text. That is enough here, as the entries
    // live until execv builds the new program's environment from them.
    for (const std::string& entry : extraEnvironment) ::putenv(const_cast<char*>(entry.c_str()));
    // execv wants an array of pointers ended by a null one. The pointers lead into `program` and
    // `args`, so neither may change or go away before the call.
    std::vector<char*> argv;
    const std::string program = Pelmweb();
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(errorFd);
  return pid;
}

// Reads `fd` into `text` until `done(text)` holds, the peer closes, or
// `seconds` pass; true when `done` held.
bool ReadUntil(int fd, std::string& text, const std::function<bool(const std::string&)>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The condition is checked before the first read, so text from an earlier call with the same
  // `text` counts too. A `done` that always answers false turns the call into "read until the tool
  // closes its end".
  while (!done(text)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    struct pollfd p {
      fd, POLLIN, 0
    };
    // Waits in steps of at most 200 ms, and less near the end: with 50 ms left it waits 50. The
    // deadline is looked at again after each step.
    if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 200))) < 0) return false;
    // Zero means the step ran out with nothing to report. A hang-up sets revents even though only
    // POLLIN was asked for, so it goes on to the read below, which then ends the loop.
    if (p.revents == 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A terminal whose other side closed reads EIO.
    if (n <= 0) return done(text);
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Ends the process group of a child started by Start that a test left
// running (an assertion that returned early): no run outlives its test.
struct ChildGuard {
  explicit ChildGuard(pid_t child) : pid(child) {}
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  ~ChildGuard() {
    if (pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) != 0) return;
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  const pid_t pid;
};

// The exit code of `pid`, waiting at most `seconds` (then killed: -1).
int Wait(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child still runs. The call that sees it ended also
  // collects it, so no zombie stays behind.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A death by signal is reported as a shell does it: SIGINT is 2, so it gives 130, the same
  // number as a plain exit with 130. The -1 above cannot be mixed up with either.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A terminal for the child's standard error: the controlling side in
// `master`, the child's side returned.
int OpenTerminal(int& master) {
  master = ::posix_openpt(O_RDWR | O_NOCTTY);
  // The child's side can be opened only after grantpt and unlockpt have both succeeded. O_NOCTTY
  // on both opens keeps this terminal from becoming the test process's controlling one.
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
  return ::open(::ptsname(master), O_RDWR | O_NOCTTY);
}

TEST(ToolProgressTest, JsonLinesCountUpAndEndWithAWholeEntry) {
  pelmweb_test::TempFolder folder;
  const std::string input = folder / "in.bin";
  constexpr std::size_t kSize = 5u << 20;
  WriteFile(input, kSize);
  // The run without progress gives the reference output: turning progress on must not change a
  // byte of the standard output.
  const auto plain = RunPelmweb({"base64", "encode", input});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;

  // Before or after the subcommand's name alike.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--progress=json", "base64", "encode", input},
        std::vector<std::string>{"base64", "encode", input, "--progress", "json"}}) {
    SCOPED_TRACE(args[0]);
    const auto r = RunPelmweb(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    const std::vector<nlohmann::json> lines = JsonLines(r.err);
    ASSERT_FALSE(lines.empty());
    // Starting at -1 lets a first entry with 0 bytes done pass. Later entries may repeat a value
    // but may not go back.
    long long previous = -1;
    for (const nlohmann::json& line : lines) {
      EXPECT_EQ(line["operation"], "encode");
      EXPECT_EQ(line["subject"], input);
      EXPECT_EQ(line["total"], kSize);
      EXPECT_GE(line["done"].get<long long>(), previous);
      previous = line["done"].get<long long>();
    }
    const nlohmann::json& last = lines.back();
    EXPECT_TRUE(last["finished"].get<bool>());
    EXPECT_TRUE(last["ok"].get<bool>());
    EXPECT_EQ(last["percent"], 100);
    EXPECT_EQ(last["done"], kSize);
    // Only the last entry may be marked finished; the loop stops one short of it.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_FALSE(lines[i]["finished"].get<bool>());
  }

  const auto bad = RunPelmweb({"--progress=sometimes", "md5", "x"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_TRUE(Has(bad.err, "auto, json or off")) << bad.err;
}

TEST(ToolProgressTest, NothingOnTheStandardErrorUnlessATerminalOrJsonIsAsked) {
  pelmweb_test::TempFolder folder;
  const std::string input = folder / "in.bin";
  WriteFile(input, 3u << 20);
  // The third row shows that --quiet wins over an explicit --progress=json.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"md5", "-f", input},
        std::vector<std::string>{"--progress=auto", "base64", "encode", input},
        std::vector<std::string>{"--quiet", "--progress=json", "base64", "encode", input},
        std::vector<std::string>{"--progress=off", "md5", "-f", input}}) {
    SCOPED_TRACE(args[0]);
    const auto r = RunPelmweb(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
  }
}

TEST(ToolProgressTest, ALineOnATerminalIsDrawnAndCleared) {
  pelmweb_test::TempFolder folder;
  const std::string input = folder / "model.bin";
  WriteFile(input, 8u << 20);
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "shown");
    int master = -1;
    const int terminal = OpenTerminal(master);
    ASSERT_GE(terminal, 0);
    std::vector<std::string> args = {"md5", "-f", input};
    if (quiet) args.insert(args.begin(), "-q");
    const pid_t pid = Start(args, terminal, folder / "digest", {"TERM=xterm"});
    const ChildGuard guard{pid};
    std::string screen;
    ReadUntil(
        master, screen, [](const std::string&) { return false; }, 10);
    EXPECT_EQ(Wait(pid, 10), 0);
    ::close(master);
    if (quiet) {
      EXPECT_EQ(screen, "");
      continue;
    }
    EXPECT_TRUE(Has(screen, "\r\033[Kmd5 model.bin: ")) << screen;
    EXPECT_TRUE(Has(screen, " of 8.0 MiB (")) << screen;
    // Cleared at the end, and never a line break of its own.
    EXPECT_TRUE(screen.ends_with("\r\033[K")) << screen;
    EXPECT_FALSE(Has(screen, "\n")) << screen;
    EXPECT_EQ(pelmweb_test::ReadTextFile(folder / "digest").value_or("").size(), 33u);
  }
}

// A translation whose data arrives slowly: the progress lines name the
// download with its total, and Ctrl-C stops it, leaving the old output as
// it was and nothing else.
TEST(ToolProgressTest, CtrlCStopsASlowDownloadAndLeavesNothingBehind) {
  constexpr long long kTotal = 64LL << 20;
  PELMWebTestHttpServer server;
  ASSERT_TRUE(server.Running()) << server.StartError();
  server.Route("GET", "/files/big.vzm", Response::Trickle(kTotal, 32 << 10, std::chrono::milliseconds(20)));
  server.SetHandler([](const PELMWebTestHttpRequest& request) {
    if (request.method == "POST" && request.target == "/app/translationService")
      return Response::Text(200,
                            "<?xml version=\"1.0\"?><Translate type=\"answer\"><Data "
                            "status=\"URL\">/files/big.vzm</Data></Translate>",
                            "text/xml");
    return Response::Text(404, "not found");
  });

  pelmweb_test::TempFolder folder;
  const std::string output = folder / "model.vzm";
  { std::ofstream(output) << "the old model"; }
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t pid = Start({"--progress=json", "translate", "m.korpart", "--server", server.Url("/app"), "-o", output},
                          pipeEnds[1], folder / "stdout");
  const ChildGuard guard{pid};
  std::string err;
  // Wait for the download to have moved twice.
  const bool moving = ReadUntil(
      pipeEnds[0], err,
      [](const std::string& text) {
        std::size_t count = 0;
        for (std::size_t at = text.find("\"operation\":\"download\""); at != std::string::npos;
             at = text.find("\"operation\":\"download\"", at + 1))
          ++count;
        return count >= 2;
      },
      20);
  ASSERT_TRUE(moving) << err;
  ::kill(pid, SIGINT);
  ReadUntil(
      pipeEnds[0], err, [](const std::string&) { return false; }, 20);
  ::close(pipeEnds[0]);
  EXPECT_EQ(Wait(pid, 20), 130) << err;
  EXPECT_TRUE(Has(err, "pelmweb translate: interrupted\n")) << err;

  long long previous = -1;
  bool sawTotal = false;
  {
    std::size_t start = 0;
    while (start < err.size()) {
      const std::size_t end = err.find('\n', start);
      if (end == std::string::npos) break;
      const std::string line = err.substr(start, end - start);
      start = end + 1;
      if (line.empty() || line[0] != '{') continue;
      const nlohmann::json entry = nlohmann::json::parse(line);
      if (entry["operation"] != "download") continue;
      if (entry["total"] == kTotal) sawTotal = true;
      EXPECT_GE(entry["done"].get<long long>(), previous);
      previous = entry["done"].get<long long>();
      if (entry["finished"].get<bool>()) {
        EXPECT_FALSE(entry["ok"].get<bool>());
      }
    }
  }
  EXPECT_TRUE(sawTotal) << err;
  EXPECT_GT(previous, 0);
  EXPECT_LT(previous, kTotal);
  EXPECT_EQ(pelmweb_test::ReadTextFile(output), "the old model");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"model.vzm", "stdout"}));
}

// Ctrl-C during a script's load: nothing more of the script runs (the
// Rendering after the load never starts), no picture is written, and --json
// still writes its document, which says so.
TEST(ToolProgressTest, CtrlCDuringALoadRunsNothingMoreAndDrawsNoPicture) {
  PELMWebTestHttpServer server;
  ASSERT_TRUE(server.Running()) << server.StartError();
  server.Route("GET", "/files/big.stl", Response::Trickle(64LL << 20, 32 << 10, std::chrono::milliseconds(20)));
  pelmweb_test::TempFolder folder;
  const std::string script = folder / "script.xml";
  {
    std::ofstream(script) << "<Script><Load>" << server.Url("/files/big.stl")
                          << "</Load><Rendering>Wireframe</Rendering></Script>";
  }
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const std::string picture = folder / "out.png";
  const pid_t pid =
      Start({"--progress=json", "run", script, "--json", "--snapshot", picture}, pipeEnds[1], folder / "stdout");
  const ChildGuard guard{pid};
  std::string err;
  ASSERT_TRUE(ReadUntil(
      pipeEnds[0], err, [](const std::string& text) { return Has(text, "\"operation\":\"download\""); }, 30))
      << err;
  ::kill(pid, SIGINT);
  ReadUntil(
      pipeEnds[0], err, [](const std::string&) { return false; }, 30);
  ::close(pipeEnds[0]);
  EXPECT_EQ(Wait(pid, 30), 130) << err;
  EXPECT_TRUE(Has(err, "pelmweb run: interrupted\n")) << err;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"script.xml", "stdout"}));
  const auto report = nlohmann::json::parse(pelmweb_test::ReadTextFile(folder / "stdout").value_or(""), nullptr, false);
  ASSERT_FALSE(report.is_discarded());
  EXPECT_EQ(report["ok"], false);
  EXPECT_EQ(report["error"], "interrupted");
  EXPECT_FALSE(report.contains("pictures"));
  for (const auto& event : report["events"]) EXPECT_NE(event.value("command", ""), "PELMWebViewCmd") << event;
}

// Ctrl-C while the translation service answers: the tool says it was
// interrupted, not that the service could not be contacted.
TEST(ToolProgressTest, CtrlCDuringATranslationBlamesNoService) {
  PELMWebTestHttpServer server;
  ASSERT_TRUE(server.Running()) << server.StartError();
  server.Route("POST", "/app/translationService",
               Response::Trickle(64LL << 20, 32 << 10, std::chrono::milliseconds(20)));
  pelmweb_test::TempFolder folder;
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t pid = Start({"--progress=json", "translate", "m.korpart", "--server", server.Url("/app")}, pipeEnds[1],
                          folder / "stdout");
  const ChildGuard guard{pid};
  std::string err;
  ASSERT_TRUE(ReadUntil(
      pipeEnds[0], err, [](const std::string& text) { return Has(text, "\"operation\":\"translation\""); }, 30))
      << err;
  ::kill(pid, SIGINT);
  ReadUntil(
      pipeEnds[0], err, [](const std::string&) { return false; }, 30);
  ::close(pipeEnds[0]);
  EXPECT_EQ(Wait(pid, 30), 130) << err;
  EXPECT_TRUE(Has(err, "pelmweb translate: interrupted\n")) << err;
  EXPECT_FALSE(Has(err + pelmweb_test::ReadTextFile(folder / "stdout").value_or(""), "could not contact")) << err;
  // The wait is told by the model it is about.
  EXPECT_TRUE(Has(err, "\"operation\":\"translation\",\"subject\":\"m.korpart\"")) << err;
}


// The mesh reader process of a model whose parse takes long, started by
// pelmweb `pid`: the reader names its parent's process id last.
bool ReaderOf(pid_t pid) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string cmdline = pelmweb_test::ReadTextFile(entry.path().string() + "/cmdline").value_or("");
    if (cmdline.find("pelmweb-mesh-reader") == std::string::npos) continue;
    const std::string last = std::string(cmdline.c_str() + cmdline.rfind('\0', cmdline.size() - 2) + 1);
    if (last == std::to_string(pid)) return true;
  }
  return false;
}

// Ctrl-C while the model parser reads a model in its reader process: the
// reader is ended at once (long before its CPU limit), the run says it was
// interrupted, and no reader is left.
TEST(ToolProgressTest, CtrlCEndsTheMeshReaderAtOnce) {
  pelmweb_test::TempFolder folder;
  {
    // One polygon of many corners: minutes of the parser's triangulation
    // (fewer than our own reader cuts as a fan, so the parser gets it).
    std::ofstream model(folder / "slow.obj");
    constexpr int kCorners = 100'000;
    for (int i = 0; i < kCorners; ++i) model << "v " << i % 1000 << " " << i / 1000 << " " << i % 7 << "\n";
    model << "f";
    for (int i = 1; i <= kCorners; ++i) model << " " << i;
    model << "\n";
    std::ofstream(folder / "script.xml") << "<Script><Load>" << folder / "slow.obj" << "</Load></Script>";
  }
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t pid = Start({"--progress=json", "run", folder / "script.xml"}, pipeEnds[1], folder / "stdout",
                          {"PELMWEB_MESH_READER_CPU_SECONDS=600"});
  const ChildGuard guard{pid};
  std::string err;
  // The load of the model reports while the reader runs: twice means it is
  // under way.
  const std::string loading = "\"operation\":\"load\",\"subject\":\"" + (folder / "slow.obj") + "\"";
  const bool reading = ReadUntil(
      pipeEnds[0], err,
      [&loading](const std::string& text) {
        std::size_t count = 0;
        for (std::size_t at = text.find(loading); at != std::string::npos; at = text.find(loading, at + 1)) ++count;
        return count >= 2;
      },
      60);
  ASSERT_TRUE(reading) << err;
  EXPECT_TRUE(ReaderOf(pid));
  const auto interrupted = std::chrono::steady_clock::now();
  ::kill(pid, SIGINT);
  ReadUntil(
      pipeEnds[0], err, [](const std::string&) { return false; }, 60);
  ::close(pipeEnds[0]);
  EXPECT_EQ(Wait(pid, 60), 130) << err;
  EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(30));
  EXPECT_TRUE(Has(err, "pelmweb run: interrupted\n")) << err;
  EXPECT_FALSE(ReaderOf(pid));
}

}  // namespace
