// What the built pelmweb tool says about a script's mistakes and about
// failures of the container: each failed element named with the values it
// accepts and its result in words, exit code 3 (0 with --keep-going),
// notes on values a camera cannot use and on keys not taken, a JSON
// document whatever went wrong, and the cause of each container failure.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "PELMWebTestContainer.h"
#include "PELMWebTestHelpers.h"
#include "PELMWebTestHttpServer.h"
#include "PelmwebRunner.h"
#include "TestEnvironment.h"

namespace {

using nlohmann::json;
using pelmweb_test::RunPelmweb;
using pelmweb_test::RunResult;

// Set at build time to the root of the source tree. It is handed to the runner as the working
// folder, so that script paths such as examples/camera-3d.xml resolve, and it is put before the
// paths of model files which a test reads itself.
const std::string kSource = PELMWEB_TEST_SOURCE_DIR;

// An exact, case-sensitive search with no patterns, so line breaks and leading blanks in an
// expected text also pin where the text stands in the output.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Parses without exceptions: text that is not JSON gives a discarded value and a failed
// expectation which shows both streams. The caller still gets that value, and indexing it by key
// throws, which ends the calling test.
json Parse(const RunResult& r) {
  json report = json::parse(r.out, nullptr, false);
  EXPECT_FALSE(report.is_discarded()) << r.out << r.err;
  return report;
}

// The file name is fixed, so each call in the same folder overwrites the script before it. Run the
// tool on one script before making the next. The body goes in as it stands, so it must already be
// valid XML.
std::string Script(pelmweb_test::TempFolder& folder, const std::string& body) {
  const std::string path = folder / "script.xml";
  pelmweb_test::WriteTextFile(path, "<Script>" + body + "</Script>");
  return path;
}

// Each row goes through three runs of the same script: plain text, then with --json, then with
// --keep-going as well.
TEST(RunScriptMistakes, EachFailedElementIsNamedAndFailsTheRun) {
  pelmweb_test::TempFolder folder;
  // One script element to a row, with the options its failure needs. The note is only a part of
  // the expected text; the row for Nope_plugin stops before the port number and leaves the rest of
  // the line unchecked.
  const struct {
    std::string body;
    std::vector<std::string> options;
    std::string note;
  } rows[] = {
      {"<Rendering>Toon</Rendering>",
       {},
       "<Rendering>Toon</Rendering> failed: the view command knows no style \"Toon\"; the styles are Shading, "
       "ShadingWithEdges, Wireframe, HiddenLines (result E_FAIL: unspecified failure)"},
      {"<PredefinedViews>Diagonal</PredefinedViews>",
       {},
       "<PredefinedViews>Diagonal</PredefinedViews> failed: the view command knows no view \"Diagonal\"; the views "
       "are Front, Back, Left, Right, Top, Bottom, Iso (result E_FAIL: unspecified failure)"},
      {"<PredefinedViews>Iso</PredefinedViews>",
       {"--viewer", "2d"},
       "<PredefinedViews>Iso</PredefinedViews> failed: a 2d viewer has no 3D camera for a predefined view (run with "
       "--viewer 3d)"},
      {"<StartCommand>NoSuchCmd</StartCommand>",
       {},
       "<StartCommand>NoSuchCmd</StartCommand> failed: no command class \"NoSuchCmd\" is registered, and the "
       "element names no plug-in (attribute \"archive\") that has it"},
      {"<StartCommand archive=\"Nope_plugin\">NoSuchCmd</StartCommand>",
       {},
       "failed: the plug-in \"Nope_plugin\" could not be had: the container on port "},
      {"<VIEWPOINT type=\"3D\"><Zoom value=\"inf\"/></VIEWPOINT>",
       {},
       "<VIEWPOINT type=\"3D\"> failed: Zoom value=\"inf\" is not a finite number, which refuses the whole "
       "VIEWPOINT (result E_FAIL: unspecified failure)"},
      {"<VIEWPOINT type=\"3D\"><Zoom value=\"2\"/></VIEWPOINT>",
       {"--viewer", "2d"},
       "<VIEWPOINT type=\"3D\"> failed: a 3D camera on a 2d viewer, which has no such viewpoint (run with --viewer "
       "3d)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    const std::string script = Script(folder, row.body);
    std::vector<std::string> args = {"run", script};
    // The list is kept and grown by the later runs, so the order of the steps below matters:
    // --json must be there before its output is parsed, and --keep-going comes last because it
    // changes the exit code.
    args.insert(args.end(), row.options.begin(), row.options.end());
    const RunResult text = RunPelmweb(args);
    EXPECT_EQ(text.exitCode, 3) << text.err;
    // Under the event of the element's command, or (a VIEWPOINT, which has
    // none) with the notes at the top.
    EXPECT_TRUE(Has(text.out, ")\n  note: <") || Has(text.out, "\nnote: <VIEWPOINT")) << text.out;
    EXPECT_TRUE(Has(text.out, row.note)) << text.out;
    // The summary goes to the standard error while the notes go to the standard output. The count
    // is 1 because each script holds a single element.
    EXPECT_TRUE(Has(text.err, "pelmweb run: 1 element of the script failed (--keep-going ignores them): ")) << text.err;

    args.push_back("--json");
    const RunResult document = RunPelmweb(args);
    EXPECT_EQ(document.exitCode, 3);
    const json report = Parse(document);
    EXPECT_EQ(report["ok"], false);
    // An assertion and not an expectation, because the lines below index entry 0, which a constant
    // array must have. A failure here leaves the whole test, so the later rows are not tried.
    ASSERT_EQ(report["failures"].size(), 1u);
    // Elements are counted from 0, so the only element of the script is number 0.
    EXPECT_EQ(report["failures"][0]["element"], 0);
    // The document gives the result as a signed 32-bit number: 0x80004005 is 2147500037, and less
    // 4294967296 that makes -2147467259. It is expected for each row, also where the note does not
    // spell a result out. The shift by 32 needs a long of 64 bits.
    EXPECT_EQ(report["failures"][0]["result"], static_cast<long>(0x80004005u) - (1L << 32));
    ASSERT_EQ(report["notes"].size(), 1u);
    EXPECT_TRUE(Has(report["notes"][0].get<std::string>(), row.note)) << report["notes"];

    args.push_back("--keep-going");
    const RunResult lenient = RunPelmweb(args);
    // --keep-going changes the verdict only: the exit code becomes 0 and ok becomes true, but the
    // failed element must stay in the list of failures.
    EXPECT_EQ(lenient.exitCode, 0) << lenient.err;
    EXPECT_EQ(Parse(lenient)["ok"], true);
    EXPECT_EQ(Parse(lenient)["failures"].size(), 1u);
  }
}

// Notes are weaker than failures. A value no camera can use is reported, yet the element counts as
// done and the run ends with 0.
TEST(RunScriptMistakes, NotesValuesACameraCannotUseAndKeysNotTaken) {
  pelmweb_test::TempFolder folder;
  const RunResult zoom = RunPelmweb(
      {"run", Script(folder, "<VIEWPOINT type=\"3D\"><Zoom value=\"-3\"/><Angle value=\"0\"/></VIEWPOINT>")});
  EXPECT_EQ(zoom.exitCode, 0) << zoom.err;
  EXPECT_TRUE(Has(zoom.out, "note: VIEWPOINT Zoom value=\"-3\": a camera cannot use a zoom of 0 or below")) << zoom.out;
  EXPECT_TRUE(Has(zoom.out, "note: VIEWPOINT Angle value=\"0\": a view angle outside 0 to 180 degrees")) << zoom.out;
  // The bad values are not corrected or dropped: the camera printed after the run still holds
  // angle 0 and zoom -3 as the script gave them.
  EXPECT_TRUE(Has(zoom.out, "camera after: eye=(0,0,0) sight=(0,0,-1) up=(0,1,0) focus=1 angle=0 zoom=-3\n"));

  // "QUJD" is the Base64 of "ABC"; no key of that form matches it.
  const RunResult key = RunPelmweb(
      {"run", Script(folder, "<Load Base64Buffer=\"QUJD\" ZOBRAKey=\"0123\" TallowenKey=\"t\">m.vzm</Load>")});
  // Only the notes are checked for the two Load scripts, not their exit codes, so whether the
  // model itself loads has no part in this test.
  EXPECT_TRUE(Has(key.out, "\n  note: <Load> ZOBRAKey=\"0123\" does not match its Base64Buffer")) << key.out;
  EXPECT_TRUE(Has(key.out, "the loader got the TallowenKey \"t\" instead")) << key.out;
  // Without a Base64Buffer there is nothing to match the key against, so the note says that the
  // key is not used, and not that it is wrong.
  const RunResult ignored = RunPelmweb({"run", Script(folder, "<Load ZOBRAKey=\"0123\">./none.vzm</Load>")});
  EXPECT_TRUE(Has(ignored.out, "note: <Load> ZOBRAKey=\"0123\" is read only beside a Base64Buffer")) << ignored.out;
}

TEST(RunScriptMistakes, EveryFailureWritesAJsonDocument) {
  const std::vector<std::vector<std::string>> rows = {
      {"run", "examples/camera-3d.xml", "--json", "--size", "abc"},
      {"run", "examples/camera-3d.xml", "--json", "--property", "NOEQUALS"},
      {"run", "examples/camera-3d.xml", "--json", "--plugins", "/nonexistent"},
      {"run", "no-such-script.xml", "--json"},
  };
  // The script's path has to stay at index 1 of each row, because the loop compares it with the
  // one in the report.
  for (const auto& args : rows) {
    SCOPED_TRACE(args.back());
    const RunResult r = RunPelmweb(args, kSource);
    // The rows fail in different ways, so the test asks only for a code other than 0.
    EXPECT_NE(r.exitCode, 0);
    const json report = Parse(r);
    EXPECT_EQ(report["ok"], false);
    // Reading with a default turns a missing key into an empty text, which fails this check in the
    // normal way. Indexing a constant document needs the key to exist.
    EXPECT_FALSE(report.value("error", "").empty()) << r.out;
    EXPECT_EQ(report.value("script", ""), args[1]);
    // A search from the end limited to position 0 tests how the text begins. It looks at the raw
    // output because the parsed object sorts its keys and so cannot show that script is written
    // first.
    EXPECT_EQ(r.out.rfind("{\n  \"script\": ", 0), 0u) << r.out;
  }
  {
    // A bad setting of the environment too.
    pelmweb_test::ScopedEnv limit("PELMWEB_MAX_INPUT_BYTES", "abc");
    // The braces end the life of the bad setting here, so that the run after the block, which
    // needs a working tool, does not see it.
    const RunResult r = RunPelmweb({"run", "examples/camera-3d.xml", "--json"}, kSource);
    EXPECT_EQ(r.exitCode, 2);
    const json report = Parse(r);
    EXPECT_EQ(report["ok"], false);
    EXPECT_EQ(report.value("script", ""), "examples/camera-3d.xml");
    EXPECT_TRUE(Has(report.value("error", ""), "PELMWEB_MAX_INPUT_BYTES=abc")) << r.out;
  }
  // A report's lists are there when empty.
  const json report = Parse(RunPelmweb({"run", "examples/camera-3d.xml", "--json"}, kSource));
  // Each list must be an array even with nothing in it, so a reader can loop over it without first
  // testing for null.
  for (const char* key : {"notes", "failures", "exchanges", "events"}) EXPECT_TRUE(report[key].is_array()) << key;
}

TEST(RunScriptMistakes, BadSettingsAndFoldersAreRefused) {
  // The four values stand for no number at all, the excluded limit 0, a negative number and a
  // number with text after it. "12k" must be refused whole and not read as 12.
  for (const char* bad : {"abc", "0", "-5", "12k"}) {
    pelmweb_test::ScopedEnv limit("PELMWEB_MAX_INPUT_BYTES", bad);
    // The md5 subcommand runs no script and loads no model, so a refusal here shows that the
    // settings are checked whatever the subcommand.
    const RunResult r = RunPelmweb({"md5", "text"});
    EXPECT_EQ(r.exitCode, 2);
    // The whole of the standard error is compared, so a second message or an added hint would fail
    // the test.
    EXPECT_EQ(r.err, std::string("pelmweb: PELMWEB_MAX_INPUT_BYTES=") + bad + " is not a number of bytes above 0\n");
  }
  // The last field completes the sentence "is not ...". The rows try both kinds of mistake: text
  // of the wrong form, such as "1.5" for a whole number, and a proper number out of range, such as
  // 1000 where at least 67108864 (64 times 1024 times 1024) is needed.
  const struct {
    const char* name;
    const char* value;
    const char* what;
  } readerRows[] = {
      {"PELMWEB_MESH_READER_CPU_SECONDS", "abc", "a whole number of seconds from 1 to 86400"},
      {"PELMWEB_MESH_READER_CPU_SECONDS", "0", "a whole number of seconds from 1 to 86400"},
      {"PELMWEB_MESH_READER_CPU_SECONDS", "1.5", "a whole number of seconds from 1 to 86400"},
      {"PELMWEB_MESH_READER_MAX_BYTES", "1000", "a number of bytes of at least 67108864 (64 MiB)"},
      {"PELMWEB_MESH_READER_WARM_BYTES", "-1", "a number of bytes (0: none)"},
      {"PELMWEB_MESH_READER_SPARE", "yes", "0 or 1"},
  };
  for (const auto& row : readerRows) {
    pelmweb_test::ScopedEnv setting(row.name, row.value);
    const RunResult r = RunPelmweb({"md5", "text"});
    EXPECT_EQ(r.exitCode, 2) << row.name;
    EXPECT_EQ(r.err, std::string("pelmweb: ") + row.name + "=" + row.value + " is not " + row.what + "\n");
  }
  // The counterpart of the refusals: 1 is the lowest value allowed and 3600 lies well inside the
  // range, so neither may be refused.
  for (const char* good : {"1", "3600"}) {
    pelmweb_test::ScopedEnv setting("PELMWEB_MESH_READER_CPU_SECONDS", good);
    EXPECT_EQ(RunPelmweb({"md5", "text"}).exitCode, 0) << good;
  }
  // Both subcommands take --plugins and must refuse a missing folder with the same words and with
  // code 2, the code for a bad setting.
  for (const std::string sub : {"run", "container"}) {
    const RunResult r = RunPelmweb({sub, "--plugins", "/nonexistent"});
    EXPECT_EQ(r.exitCode, 2) << sub;
    EXPECT_TRUE(Has(r.err, "--plugins: Directory does not exist: /nonexistent")) << r.err;
  }
}

// A port nobody listens on: bound, then closed.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroing the address leaves the port at 0, which asks the system to choose a free one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // The call that follows reads this as the room available and writes the true size back. It also
  // fills in the port the system chose, which the caller needs and which is known only after the
  // bind.
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  // The port is held in network byte order and has to be turned into the host's before it can be
  // printed as an option.
  return ntohs(address.sin_port);
}

TEST(RunScriptMistakes, EachContainerFailureSaysWhy) {
  // The part that all these messages share. Each case adds only its own cause, so a change to the
  // common wording is made here once.
  const std::string load =
      "pelmweb run: the model at examples/./models/stepped-block.stl could not be loaded: the "
      "plug-in STL_plugin could not be had: ";
  {
    // One closed port serves for both options, since nothing is to answer on either.
    const int port = ClosedPort();
    const RunResult r = RunPelmweb({"run", "examples/container-flow.xml", "--control-port", std::to_string(port),
                                    "--process-port", std::to_string(port)},
                                   kSource);
    // A model that cannot be loaded ends the run with 1, unlike a failed script element, which
    // gives 3.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(
        Has(r.err, load + "connection refused on port " + std::to_string(port) + ": no container listens there"))
        << r.err;
  }
  // Each mode makes the test container break its side of the exchange in one way, and the cause is
  // what the tool must make of it. Three different faults share one wording, because the tool
  // names the place where the answer broke. In the last row a count of 1073741824 has to be
  // stopped by the limit of 256.
  const struct {
    std::string mode;
    std::string cause;
  } rows[] = {
      {"status-zero", "answered status 0: the plug-in STL_plugin was not delivered"},
      {"no-wakeup", "gave no answer within 1 s (PELMWEB_CONTAINER_TIMEOUT_SECONDS)"},
      {"close-mid-answer", "sent a broken answer at library name 1 of 2"},
      {"negative-length", "sent a broken answer at library name 1 of 1"},
      {"huge-length", "sent a broken answer at library name 1 of 1"},
      {"unterminated", "sent a broken answer at library name 1 of 1"},
      {"bad-name", "sent a broken answer: library name 1 of 1 is not a plain file name"},
      {"huge-count", "sent a broken answer: it names 1073741824 libraries, more than 256"},
  };
  // Holds for all the rows below. One second keeps the silent container from delaying the test,
  // and the same number appears in the text expected for no-wakeup, so the two must change
  // together.
  pelmweb_test::ScopedEnv timeout("PELMWEB_CONTAINER_TIMEOUT_SECONDS", "1");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    // A new container for each row, gone at the end of the pass, so one fault cannot affect the
    // next.
    pelmweb_test::TestContainer container({"--misbehave", row.mode});
    ASSERT_TRUE(container.Started()) << container.Error();
    const RunResult r = RunPelmweb(
        {"run", "examples/container-flow.xml", "--control-port", std::to_string(container.ControlPort()),
         "--process-port", std::to_string(container.ProcessPort()), "--install-folder", container.InstallFolder()},
        kSource);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, load + "the container on port " + std::to_string(container.ControlPort()) + " " + row.cause))
        << r.err;
  }
}

}  // namespace

namespace {

// The placed model's box where the scene shows it (and its own), in 3D and
// in 2D; a click names the model it falls on; a click outside the picture
// and a model without a type are refused with their reasons.
TEST(RunResults, PlacedBoxesClickNamesAndModelsWithoutAType) {
  // The expected text is the same for both viewers. The Matrix moves the model by 80 along x: its
  // own box from 0 to 10 becomes 80 to 90, while y and z stay as they are.
  for (const std::string viewer : {"3d", "2d"}) {
    SCOPED_TRACE(viewer);
    const std::vector<std::string> args = {"run", "examples/container-flow.xml", "--viewer", viewer};
    const RunResult text = RunPelmweb(args, kSource);
    EXPECT_TRUE(Has(text.out,
                    "  shown by PELMWebOBJDocType: 16 triangles in (80,0,0)-(90,8,9) (placed by its "
                    "Matrix; the model's own box (0,0,0)-(10,8,9))\n"))
        << text.out;
    std::vector<std::string> withJson = args;
    withJson.push_back("--json");
    const json report = Parse(RunPelmweb(withJson, kSource));
    for (const json& e : report["events"]) {
      // Other kinds of event are passed over before their representation is read, since only a
      // load is expected to have one here.
      if (e["event"] != "load") continue;
      const json& r = e["representation"];
      // The house is the only model expected to be placed, and its address tells it apart. The
      // other loads must report placed as false, a box that starts at x 0 and no separate model
      // box.
      const bool house = e["address"].get<std::string>().ends_with("house.obj");
      EXPECT_EQ(r["placed"], house);
      EXPECT_EQ(r["boundingBox"]["min"][0], house ? 80.0 : 0.0);
      EXPECT_EQ(r.contains("modelBoundingBox"), house);
    }
  }

  // The picture size is fixed because the clicks are given in pixels: at another size the same
  // points could fall on something else. The first one is meant to hit the stepped block and the
  // second one the background.
  const RunResult click = RunPelmweb(
      {"run", "examples/container-flow.xml", "--size", "480x360", "--click", "200,150", "--click", "300,300"}, kSource);
  EXPECT_EQ(click.exitCode, 0) << click.err;
  EXPECT_TRUE(
      Has(click.out, "\nselection in the models \"stepped-block.stl\", \"house.obj\" and the product \"Root\"\n"))
      << click.out;
  EXPECT_TRUE(Has(click.out, "\nclick 200,150 modifier 0 on Root,!stepped-block.stl (face 0 of stepped-block.stl)\n"))
      << click.out;
  EXPECT_TRUE(Has(click.out, "\nclick 300,300 modifier 0 on background\n")) << click.out;
  // In a picture 480 wide the columns run from 0 to 479, so x 480 is the first one outside, while
  // y 10 is inside. This tests the exact edge.
  const RunResult outside =
      RunPelmweb({"run", "examples/container-flow.xml", "--size", "480x360", "--click", "480,10"}, kSource);
  EXPECT_EQ(outside.exitCode, 1);
  EXPECT_TRUE(Has(outside.err, "pelmweb run: --click 480,10 is outside the picture (480x360, --size)\n"))
      << outside.err;

  pelmweb_test::TempFolder folder;
  // The content is a well-formed, empty STL text. The file is refused all the same, which shows
  // that the type comes from the name and not from the content.
  pelmweb_test::WriteTextFile(folder / "noext", "solid x\nendsolid x\n");
  const RunResult untyped = RunPelmweb({"run", Script(folder, "<Load>./noext</Load>")});
  EXPECT_EQ(untyped.exitCode, 1);
  EXPECT_TRUE(Has(untyped.err, "/noext has no type: give its file name an extension (.stl,")) << untyped.err;
}

}  // namespace

namespace {

// Errors say what the user gave and what is wrong with it, never a name of
// the mesh library's own or a file error for something that is no file.
TEST(RunErrors, SayWhatIsWrongWithWhatWasGiven) {
  pelmweb_test::TempFolder folder;
  const std::string glb = pelmweb_test::ReadTextFile(kSource + "/examples/models/stepped-block.glb").value_or("");
  // A missing file was read as empty text, so this one check catches both that and a model too
  // short to be cut at 300 bytes.
  ASSERT_GT(glb.size(), 300u);
  // The 12-byte header of a GLB file survives the cut, so the length it states is now more than
  // the 300 bytes present. That mismatch is what the message must report.
  pelmweb_test::WriteTextFile(folder / "cut.glb", glb.substr(0, 300));
  const RunResult damaged = RunPelmweb({"run", Script(folder, "<Load>./cut.glb</Load>")});
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_TRUE(Has(damaged.out,
                  "  not shown: cannot read the GLB model: the file named .glb is not a GLB file: its "
                  "header gives a length of"))
      << damaged.out;
  // The two streams are joined, so the marker may be in neither of them.
  EXPECT_FALSE(Has(damaged.out + damaged.err, "$$$")) << damaged.out;

  const RunResult ftp = RunPelmweb({"run", Script(folder, "<Load>ftp://example.com/x.stl</Load>")});
  EXPECT_EQ(ftp.exitCode, 1);
  EXPECT_TRUE(Has(ftp.err,
                  "the model address ftp://example.com/x.stl uses the protocol \"ftp\", which the viewer "
                  "does not read"))
      << ftp.err;

  const std::string archive = folder / "a.arc";
  ASSERT_EQ(
      RunPelmweb({"archive", "pack", "-o", archive, "--name", "a", kSource + "/examples/models/bracket.vzm"}).exitCode,
      0);
  const std::string whole = pelmweb_test::ReadTextFile(archive).value_or("");
  // The first third keeps the start of the archive but not its end, which makes a damaged file and
  // not an empty or a foreign one.
  pelmweb_test::WriteTextFile(folder / "cut.arc", whole.substr(0, whole.size() / 3));
  const RunResult cut = RunPelmweb({"archive", "list", folder / "cut.arc"});
  EXPECT_EQ(cut.exitCode, 1);
  EXPECT_TRUE(Has(cut.err,
                  "cut.arc: not an archive, or a damaged one: its content does not decode (it may be cut "
                  "short"))
      << cut.err;
}

}  // namespace

namespace {

// One rule for relative model addresses, with or without "./": they follow
// the container's address (the script's folder, or --container-url); a web
// address goes on the wire escaped and without "/./"; every local model
// stays in a local container's folder, and none is read beside a web one,
// unless --allow-outside.
TEST(RunAddresses, RelativeAddressesFollowTheContainerEverywhere) {
  // The same model bytes are used for the file inside the script's folder, the file outside it and
  // the web answers, so only the address can decide whether a run succeeds.
  const std::string model = pelmweb_test::ReadTextFile(kSource + "/examples/models/bracket.stl").value_or("");
  ASSERT_FALSE(model.empty());
  pelmweb_test::TempFolder folder;
  ASSERT_EQ(::mkdir((folder / "scripts").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((folder / "scripts/models").c_str(), 0700), 0);
  pelmweb_test::WriteTextFile(folder / "scripts/models/b.stl", model);
  pelmweb_test::WriteTextFile(folder / "outside.stl", model);
  const std::string script = folder / "scripts/s.xml";
  // Rewrites the one script for each address and puts the subcommand and the script before the
  // options. The options are taken by value, so a list used for several runs, such as the one for
  // the web, is not changed.
  const auto run = [&](const std::string& address, std::vector<std::string> options = {}) {
    pelmweb_test::WriteTextFile(script, "<Script><Load>" + address + "</Load></Script>");
    options.insert(options.begin(), {"run", script});
    return RunPelmweb(options);
  };
  EXPECT_EQ(run("models/b.stl").exitCode, 0);
  EXPECT_EQ(run("./models/b.stl").exitCode, 0);
  // An absolute path one level above the script's folder. The file exists and can be read, so the
  // refusal comes from its place alone, and the same address succeeds below with --allow-outside.
  const RunResult outside = run(folder / "outside.stl");
  EXPECT_EQ(outside.exitCode, 1);
  EXPECT_TRUE(Has(outside.err, "outside.stl lies outside the container's folder")) << outside.err;
  EXPECT_EQ(run(folder / "outside.stl", {"--allow-outside"}).exitCode, 0);

  PELMWebTestHttpServer server;
  ASSERT_TRUE(server.Running()) << server.StartError();
  // The route is under the escaped name, so a request that sent the blank as it is would not find
  // it.
  server.Route("GET", "/app/models/my%20file.stl", PELMWebTestHttpResponse::Text(200, model));
  server.Route("GET", "/app/models/b.stl", PELMWebTestHttpResponse::Text(200, model));
  const std::vector<std::string> web = {"--container-url", server.Url("/app/")};
  const RunResult blank = run("./models/my file.stl", web);
  EXPECT_EQ(blank.exitCode, 0) << blank.err;
  // The byte count of the whole model shows that it came from the server, and complete.
  EXPECT_TRUE(Has(blank.out, "received " + std::to_string(model.size()) + " bytes from the web")) << blank.out;
  EXPECT_EQ(run("models/b.stl", web).exitCode, 0);
  // Looks at all requests of both web runs so far, with and without "./" in the script.
  for (const PELMWebTestHttpRequest& request : server.Requests())
    EXPECT_EQ(request.target.find("/./"), std::string::npos) << request.target;
  // The same file as before, but now the container is a web address, so the message must give that
  // as the reason and not the folder.
  const RunResult local = run(folder / "outside.stl", web);
  EXPECT_EQ(local.exitCode, 1);
  EXPECT_TRUE(Has(local.err, "is a local file, and the container " + server.Url("/app/") + " is a web address"))
      << local.err;
}

}  // namespace

namespace {

// "-" names the standard output for what a subcommand writes: no file of
// that name is made, and the summary goes to the standard error.
TEST(ToolOutput, DashIsTheStandardOutput) {
  pelmweb_test::TempFolder folder;
  const std::string model = kSource + "/examples/models/bracket.vzm";
  // This archive, written to a named file, is the reference for the piped one, so the test cannot
  // go on without it.
  ASSERT_EQ(RunPelmweb({"archive", "pack", "-o", folder / "a.arc", "--name", "a", model}).exitCode, 0);
  // The third argument sends the tool's standard output to a file, and the second makes the folder
  // its working folder, where a file named "-" would turn up.
  const RunResult piped =
      RunPelmweb({"archive", "pack", "-o", "-", "--name", "a", model}, folder.Path(), folder / "out");
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  // Both archives must be equal byte for byte. This relies on packing the same model under the
  // same name giving the same bytes each time, and it would also show any summary text mixed into
  // the output.
  EXPECT_EQ(pelmweb_test::ReadTextFile(folder / "out"), pelmweb_test::ReadTextFile(folder / "a.arc"));
  EXPECT_TRUE(Has(piped.err, "into the standard output (")) << piped.err;

  PELMWebTestHttpServer server;
  ASSERT_TRUE(server.Running()) << server.StartError();
  // The translation answers with the address of the result and not with its content, so the tool
  // has to make a second request, which the next route serves.
  server.Route(
      "POST", "/app/translationService",
      PELMWebTestHttpResponse::Text(
          200, "<?xml version=\"1.0\"?><Translate type=\"answer\"><Data status=\"URL\">/files/m.vzm</Data></Translate>",
          "text/xml"));
  server.Route("GET", "/files/m.vzm", PELMWebTestHttpResponse::Text(200, "VZM 1\n"));
  const RunResult translated = RunPelmweb({"translate", "m.korpart", "--server", server.Url("/app"), "-o", "-"},
                                          folder.Path(), folder / "translated");
  EXPECT_EQ(translated.exitCode, 0) << translated.err;
  EXPECT_EQ(pelmweb_test::ReadTextFile(folder / "translated"), "VZM 1\n");
  // "VZM 1" and its line break are 6 bytes.
  EXPECT_TRUE(Has(translated.err, "wrote 6 bytes to the standard output\n")) << translated.err;
  // Checked last, so that it covers the pack and the translation, which both ran in this folder.
  EXPECT_FALSE(pelmweb_test::ReadTextFile(folder / "-").has_value());
}

}  // namespace

namespace {

// Every subcommand's help lists the options all of them take, and a load
// that succeeded is told whole, with the speed of the whole.
TEST(ToolHelpAndProgress, CommonOptionsAndWholeLoads) {
  for (const std::string sub : {"run", "md5", "archive", "translate", "units"}) {
    SCOPED_TRACE(sub);
    const RunResult help = RunPelmweb({sub, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(Has(help.out, "--progress")) << help.out;
    EXPECT_TRUE(Has(help.out, "-q,--quiet")) << help.out;
  }
  // Here the common option stands before the subcommand, and progress is then read from the
  // standard error, one JSON object to a line.
  const RunResult run = RunPelmweb({"--progress=json", "run", "examples/load-relative.xml"}, kSource);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  bool told = false;
  std::size_t start = 0;
  // Takes the text line by line and moves on past each line break. A last piece without a line
  // break is not looked at.
  for (std::size_t end; (end = run.err.find('\n', start)) != std::string::npos; start = end + 1) {
    const json line = json::parse(run.err.substr(start, end - start), nullptr, false);
    // (A light model is first asked for a product structure it does not
    // have: that read fails, then its representation is read.)
    if (line.is_discarded() || line.value("operation", "") != "load" || !line.value("finished", false) ||
        !line.value("ok", false))
      continue;
    // This test must come before the comparisons below, because it passes over loads whose total
    // is unknown or 0, for which they would not hold.
    if (!line["total"].is_number() || line["total"].get<long long>() <= 0) continue;  // a plug-in, not a model
    told = true;
    // A load that is finished and went well must report all its bytes as done, and not the last
    // step short of the total.
    EXPECT_EQ(line["done"], line["total"]) << line;
    EXPECT_GT(line["bytes_per_second"].get<double>(), 0) << line;
  }
  // The loop skips whatever does not fit, so without this flag a run that reported no model at all
  // would pass.
  EXPECT_TRUE(told) << run.err;
}

}  // namespace
