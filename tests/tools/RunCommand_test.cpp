// The built pelmweb tool's "run" subcommand, on the scripts of examples/.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "PELMWebTestHelpers.h"
#include "PelmwebRunner.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::ReadTextFile;
using pelmweb_test::RunPelmweb;
using pelmweb_test::RunResult;

// Both the working folder of PelmwebRun and the prefix of the files that the tests read
// themselves.
const std::string kSource = PELMWEB_TEST_SOURCE_DIR;

// Splits at newlines and drops them. The newline at the end adds no empty line: "a\nb\n" gives "a"
// and "b". Tests can thus compare whole lines, not just parts of them.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs from the source root, so that the examples' relative paths hold.
RunResult PelmwebRun(std::vector<std::string> args) {
  // The list is taken by value, so the caller's stays as it was: {"x.xml", "--json"} runs as "run
  // x.xml --json".
  args.insert(args.begin(), "run");
  return RunPelmweb(args, kSource);
}

// One script with its expected reports. The fields lines and loadPattern are held against the text
// report, cameraAfter against the JSON one.
struct Example {
  std::vector<std::string> args;
  std::vector<std::string> lines;  // whole lines of the text report, in this order
  std::string loadPattern;         // the load line, as a pattern; empty: no load
  std::string cameraAfter;         // the JSON form of "camera after"
};

// Each row runs three times: as text, as text again to compare the two outputs, and as JSON.
TEST(RunCommand, RunsTheExamples) {
  // Size and digest are worked out from the model itself, so the expected lines follow the file if
  // it is changed. An empty model would make these checks meaningless, hence the assertion.
  const std::string model = ReadTextFile(kSource + "/examples/models/bracket.vzm").value_or("");
  ASSERT_FALSE(model.empty());
  const std::string received = "  received " + std::to_string(model.size()) + " bytes from the ";
  const std::string digest = ", md5 " + pelmweb_test::ReferenceMd5(model) + ", type vzm";
  const Example rows[] = {
      {{"examples/camera-3d.xml"},
       {"script examples/camera-3d.xml on a 3d viewer", "command VIEWPOINT", "command VIEWPOINT", "command VIEWPOINT",
        "properties: PELMARWebViewerToolbars",
        "camera before: eye=(0,0,0) sight=(0,0,-1) up=(0,1,0) focus=1 angle=30 zoom=1", "redraws 1",
        "camera after: eye=(0,0,150) sight=(0,0,-1) up=(0,1,0) focus=100 angle=30 zoom=4"},
       "",
       R"({"eye":[0.0,0.0,150.0],"sight":[0.0,0.0,-1.0],"up":[0.0,1.0,0.0],"focus":100.0,"angle":30.0,"zoom":4.0})"},
      {{"examples/camera-2d.xml", "--viewer", "2d"},
       {"script examples/camera-2d.xml on a 2d viewer", "command VIEWPOINT", "command VIEWPOINT",
        "camera before: eye=(0,0) zoom=1", "redraws 1", "camera after: eye=(380,20) zoom=3.5"},
       "",
       R"({"eye":[380.0,20.0],"zoom":3.5})"},
      {{"examples/load-relative.xml", "--container-url", "examples/"},
       {"command Load", "command VIEWPOINT",
        R"(load "examples/./models/bracket.vzm" placement "1,0,0,0,1,0,0,0,1,0,0,0" key "demo-key")",
        received + "file" + digest, "redraws 1",
        "camera after: eye=(20,-120,40) sight=(0,1,-0.25) up=(0,0,1) focus=1 angle=30 zoom=1.5"},
       R"(load "examples/\./models/bracket\.vzm" placement "1,0,0,0,1,0,0,0,1,0,0,0" key "demo-key")",
       R"({"eye":[20.0,-120.0,40.0],"sight":[0.0,1.0,-0.25],"up":[0.0,0.0,1.0],"focus":1.0,"angle":30.0,"zoom":1.5})"},
      {{"examples/load-base64.xml"},
       {"command Load", received + "stream" + digest, "redraws 1"},
       R"(load "stream://113\|<memory>\|bracket\.vzm" placement "" key "<derived from the stream address>")",
       R"({"eye":[0.0,0.0,0.0],"sight":[0.0,0.0,-1.0],"up":[0.0,1.0,0.0],"focus":1.0,"angle":30.0,"zoom":1.0})"},
  };
  // The row is copied, since the option added below must not change the const table.
  for (Example row : rows) {
    SCOPED_TRACE(row.args.front());
    row.args.push_back("--md5");  // the digest, in the text and in JSON
    const RunResult text = PelmwebRun(row.args);
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.err, "");
    const std::vector<std::string> lines = Lines(text.out);
    // The position only moves forward, past each line found, so the wanted lines must come in this
    // order with others allowed between them. The three "command VIEWPOINT" of the first row
    // therefore need three separate lines. After a miss the position is beyond the end, and the
    // remaining wanted lines fail as well.
    std::size_t at = 0;
    for (const std::string& wanted : row.lines) {
      while (at < lines.size() && lines[at] != wanted) ++at;
      EXPECT_LT(at, lines.size()) << "missing or out of order: " << wanted << "\n" << text.out;
      ++at;
    }
    int loadLines = 0;
    for (const std::string& line : lines)
      if (line.rfind("load ", 0) == 0) {
        ++loadLines;
        // regex_match has to cover the whole line, so nothing may follow the key. The patterns
        // escape dots and bars, which would otherwise match any character or split the pattern
        // into alternatives.
        EXPECT_TRUE(std::regex_match(line, std::regex(row.loadPattern))) << line;
      }
    // Exactly one load line for a script that loads, and none for the camera scripts.
    EXPECT_EQ(loadLines, row.loadPattern.empty() ? 0 : 1);
    // Nothing of the run's own (memory addresses, ports) in the text: a
    // second run prints the same.
    EXPECT_EQ(PelmwebRun(row.args).out, text.out);

    std::vector<std::string> args = row.args;
    args.push_back("--json");
    const RunResult json = PelmwebRun(args);
    EXPECT_EQ(json.exitCode, 0) << json.err;
    const auto report = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << json.out;
    EXPECT_EQ(report["ok"], true);
    EXPECT_EQ(report["redraws"], 1);
    EXPECT_EQ(report["loadsRefused"], 0);
    // Both sides are parsed values, so spacing and the order of the keys play no part.
    EXPECT_EQ(report["cameraAfter"], nlohmann::json::parse(row.cameraAfter));
    int commands = 0;
    // The comparison adds 1 for each line that begins with "command ", which ties the number of
    // commands in the JSON report to that in the text.
    for (const std::string& line : lines) commands += line.rfind("command ", 0) == 0;
    EXPECT_EQ(report["commands"].size(), static_cast<std::size_t>(commands));
    const auto& events = report["events"];
    // Stops the test before events[0] is read. The camera scripts have no events and end their
    // pass just below.
    ASSERT_EQ(events.size(), row.loadPattern.empty() ? 0u : 1u);
    if (events.empty()) continue;
    const auto& load = events[0];
    EXPECT_EQ(load["bytes"], model.size());
    EXPECT_EQ(load["md5"], pelmweb_test::ReferenceMd5(model));
    EXPECT_EQ(load["type"], "vzm");
    // The text report hides the buffer's address as "<memory>". The key is recomputed below from
    // the address that this same JSON report gives, so the check holds although the address may
    // differ from run to run.
    const std::string address = load["address"];
    if (load["source"] == "stream") {
      // The Base64 model's ZOBRAKey matched: the key comes from the stream
      // address and the default stream salt.
      EXPECT_EQ(load["key"], pelmweb_test::ReferenceMd5(address + "PELMWebStreamKeySalt2026"));
    } else {
      EXPECT_EQ(load["source"], "file");
      EXPECT_EQ(load["key"], "demo-key");
      EXPECT_EQ(address, "examples/./models/bracket.vzm");
    }
  }
}

// Without --md5 no digest is computed: the file is left to the document
// type, which reads it once, and the report gives its size only.
TEST(RunCommand, GivesTheDigestOnlyWhenAsked) {
  const std::string model = ReadTextFile(kSource + "/examples/models/bracket.vzm").value_or("");
  ASSERT_FALSE(model.empty());
  for (const char* script : {"examples/load-relative.xml", "examples/load-base64.xml"}) {
    SCOPED_TRACE(script);
    // The container address matters only to the script with a relative model; the one that carries
    // its model in Base64 gets it too and still loads from the stream.
    const RunResult text = PelmwebRun({script, "--container-url", "examples/"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    // The script's name decides which origin the report has to state.
    const std::string source = std::string(script).find("base64") != std::string::npos ? "stream" : "file";
    // The type must follow the origin directly and end the line, so a digest between the two, as
    // --md5 prints it, would break the match.
    EXPECT_NE(text.out.find("\n  received " + std::to_string(model.size()) + " bytes from the " + source +
                            ", type vzm\n"),
              std::string::npos)
        << text.out;
    const RunResult json = PelmwebRun({script, "--container-url", "examples/", "--json"});
    const auto report = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << json.out;
    ASSERT_EQ(report["events"].size(), 1u);
    EXPECT_EQ(report["events"][0]["bytes"], model.size());
    EXPECT_FALSE(report["events"][0].contains("md5"));
    // The model was still read and understood, although no digest was asked for.
    EXPECT_EQ(report["events"][0]["representation"]["triangles"] > 0, true);
  }
}

// Properties come from two places here, the command line and a file. The report lists
// PELMARWebViewerToolbars as well, which neither of them sets and which the plain camera example
// lists too. The names are in alphabetical order, not in the order given.
TEST(RunCommand, PropertiesReachTheHost) {
  pelmweb_test::TempFolder scratch;
  // The first line is a comment, which must not show up as a property. The value holds colons and
  // slashes, and the name ends at the equals sign.
  pelmweb_test::WriteTextFile(scratch / "viewer.properties", "# the server\nPELMARWebServerURL=http://srv:8080\n");
  const std::vector<std::string> args = {"examples/camera-3d.xml", "--property", "TallowenKey=secret-key",
                                         "--properties", scratch / "viewer.properties"};
  const RunResult text = PelmwebRun(args);
  EXPECT_EQ(text.exitCode, 0) << text.err;
  const std::vector<std::string> lines = Lines(text.out);
  // The whole line is looked for, so a further property in the list would fail the test.
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "properties: PELMARWebServerURL, PELMARWebViewerToolbars, TallowenKey"),
      lines.end())
      << text.out;
  EXPECT_EQ(text.out.find("secret-key"), std::string::npos);  // names only

  std::vector<std::string> jsonArgs = args;
  jsonArgs.push_back("--json");
  const auto report = nlohmann::json::parse(PelmwebRun(jsonArgs).out, nullptr, false);
  ASSERT_FALSE(report.is_discarded());
  EXPECT_EQ(report["properties"],
            nlohmann::json::parse(R"(["PELMARWebServerURL","PELMARWebViewerToolbars","TallowenKey"])"));
}

// Exit 2 marks a command line that is wrong in itself, such as a property without a name; exit 1
// marks input that cannot be read, understood or loaded.
TEST(RunCommand, RefusesBadInput) {
  pelmweb_test::TempFolder scratch;
  const std::string refused = scratch / "refused.xml";
  // The buffer is given as a bare number where the script has to name a buffer, so the command is
  // refused and nothing gets loaded.
  pelmweb_test::WriteTextFile(refused,
                              "<Script><Load MemoryBuffer=\"0x1000\" MemoryBufferSize=\"4\">m.vzm</Load></Script>");
  const std::string badProperties = scratch / "bad.properties";
  pelmweb_test::WriteTextFile(badProperties, "TallowenKey=k\nno equals sign\n");
  // The field report tells whether the standard output holds a report. It does in the two rows
  // where the script itself was accepted and only its load failed; the other runs end before there
  // is anything to report.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string message;
    bool report;
  } rows[] = {
      {{"no-such-script.xml"},
       1,
       "pelmweb run: cannot open the script no-such-script.xml: No such file or directory",
       false},
      {{"examples"}, 1, "pelmweb run: cannot read the script examples: it is a folder", false},
      {{"README.md"}, 1, "pelmweb run: README.md is not well-formed XML", false},
      {{"examples/toolbars.xml"},
       1,
       "pelmweb run: examples/toolbars.xml is not a viewer script: its root element <Toolbars> holds none of",
       false},
      {{"examples/load-relative.xml", "--container-url", "examples/models/"},
       1,
       "pelmweb run: the model at examples/models/./models/bracket.vzm could not be loaded: cannot read the model "
       "at examples/models/./models/bracket.vzm",
       true},
      {{"examples/camera-3d.xml", "--properties", "examples"},
       1,
       "pelmweb run: cannot read the properties file examples: it is a folder",
       false},
      {{"examples/camera-3d.xml", "--property", "PELMARWebViewerToolbars=@no-such-file.xml"},
       1,
       "pelmweb run: --property PELMARWebViewerToolbars=@no-such-file.xml: cannot open no-such-file.xml",
       false},
      {{refused}, 1, "pelmweb run: 1 Load command loaded nothing: a MemoryBuffer must name a buffer", true},
      {{"examples/camera-3d.xml", "--property", "TallowenKey"},
       2,
       "pelmweb run: --property TallowenKey is not NAME=VALUE",
       false},
      {{"examples/camera-3d.xml", "--property", "=value"},
       2,
       "pelmweb run: --property =value is not NAME=VALUE",
       false},
      {{"examples/camera-3d.xml", "--properties", badProperties},
       1,
       "pelmweb run: the properties file " + badProperties + ", line 2: expected NAME=VALUE",
       false},
      {{"examples/camera-3d.xml", "--properties", scratch / "none.properties"},
       1,
       "pelmweb run: cannot read the properties file " + scratch / "none.properties",
       false},
      {{"examples/camera-3d.xml", "--viewer", "4d"}, 2, "--viewer", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    const RunResult r = PelmwebRun(row.args);
    EXPECT_EQ(r.exitCode, row.code);
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    // Both directions are checked: a report must be there when the row says so, and the output
    // must be empty when it does not.
    EXPECT_EQ(r.out.empty(), !row.report) << r.out;
  }
  // What was refused is in the report too.
  const RunResult r = PelmwebRun({refused});
  EXPECT_NE(r.out.find("\nrefused 1 Load command: nothing was handed to the loader\n"), std::string::npos) << r.out;
  const auto report = nlohmann::json::parse(PelmwebRun({refused, "--json"}).out, nullptr, false);
  ASSERT_FALSE(report.is_discarded());
  // A refused command is counted here, apart from the loads that were tried and failed, and still
  // makes the whole run count as not ok.
  EXPECT_EQ(report["loadsRefused"], 1);
  EXPECT_EQ(report["ok"], false);
}

}  // namespace

namespace {

// A script without commands is valid, unlike a file whose root element is something else. It still
// causes the one redraw that the other examples show.
TEST(RunCommandEmptyScript, RedrawsOnceAndSucceeds) {
  pelmweb_test::TempFolder folder;
  pelmweb_test::WriteTextFile(folder / "empty.xml", "<Script/>");
  const auto r = pelmweb_test::RunPelmweb({"run", folder / "empty.xml"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("redraws 1\n"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// Relative model addresses stay in a local container's folder, after ".."
// and symbolic links, unless --allow-outside; a FIFO is refused, not waited
// on.
TEST(RunCommand, ConfinesRelativeModelsToTheContainerFolder) {
  // The scratch folder holds the container folder and, beside it, secret.vzm. Inside, models/ has
  // a real model, a link that leads out and a FIFO.
  pelmweb_test::TempFolder scratch;
  const std::string container = scratch / "container";
  ASSERT_EQ(::mkdir(container.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((container + "/models").c_str(), 0700), 0);
  const std::string model = ReadTextFile(kSource + "/examples/models/bracket.vzm").value_or("");
  ASSERT_FALSE(model.empty());
  pelmweb_test::WriteTextFile(container + "/models/inside.vzm", model);
  // The same valid model as the one inside, so only its place can make a load fail, and the rows
  // with --allow-outside can succeed.
  pelmweb_test::WriteTextFile(scratch / "secret.vzm", model);
  // A link's target counts from the folder that holds the link: two steps up from container/models
  // is the scratch folder, where secret.vzm lies. The address itself contains no "..", so it is
  // refused only if the link is resolved before the check.
  ASSERT_EQ(::symlink("../../secret.vzm", (container + "/models/link.vzm").c_str()), 0);
  // Opening a FIFO for reading waits until someone writes to it, and nobody does here. A tool that
  // opened it in the ordinary way would hang this test.
  ASSERT_EQ(::mkfifo((container + "/models/fifo.vzm").c_str(), 0600), 0);

  // Four addresses, each with and without --allow-outside where that makes a difference.
  // "./models/../../secret.vzm" goes down one folder and up two, so it ends beside the container
  // just like "./../secret.vzm". The option lifts the limit on the place only: the FIFO is refused
  // either way.
  const struct {
    const char* address;
    bool allowOutside;
    int code;
    std::string message;  // in the standard error; empty: none
  } rows[] = {
      {"./models/inside.vzm", false, 0, ""},
      {"./../secret.vzm", false, 1, "lies outside the container's folder"},
      {"./models/../../secret.vzm", false, 1, "lies outside the container's folder"},
      {"./models/link.vzm", false, 1, "lies outside the container's folder"},
      {"./models/fifo.vzm", false, 1, "is not a regular file"},
      {"./../secret.vzm", true, 0, ""},
      {"./models/link.vzm", true, 0, ""},
      {"./models/fifo.vzm", true, 1, "is not a regular file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.address) + (row.allowOutside ? " allowed outside" : ""));
    const std::string script = scratch / "load.xml";
    // The script is written anew for each row under the same name, so the runs must follow one
    // another.
    pelmweb_test::WriteTextFile(
        script, std::string("<Script><Load Matrix=\"1,0,0,0,1,0,0,0,1,0,0,0\">") + row.address + "</Load></Script>");
    // The script lies outside the container folder, so the folder is named explicitly; it is the
    // one that the relative addresses are held against.
    std::vector<std::string> args = {script, "--container-url", container + "/"};
    if (row.allowOutside) args.push_back("--allow-outside");
    const RunResult r = PelmwebRun(args);
    EXPECT_EQ(r.exitCode, row.code) << r.err;
    // The rows that succeed have no message to look for, and their exit code is the whole check.
    if (!row.message.empty()) {
      EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    }
  }
}

}  // namespace
