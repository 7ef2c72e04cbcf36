// pelmweb run through the whole container flow: an embedded container (or a
// separate "pelmweb container") serves document type and command plug-ins
// by name, the script runs through the command manager, and the container's
// end request ends the run with the application's code.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "PELMWebContainerProcess.h"
#include "PELMWebTestContainer.h"
#include "PELMWebTestHttpServer.h"
#include "PelmwebRunner.h"
#include "TestEnvironment.h"

namespace {

using nlohmann::json;
using pelmweb_test::RunPelmweb;
using pelmweb_test::RunResult;

// The examples' paths are relative to this folder, so the runs of examples/ get it as their
// working folder, and files read directly get it as a prefix.
const std::string kSource = PELMWEB_TEST_SOURCE_DIR;

// The third argument turns parse exceptions off: output that is not JSON gives a discarded value
// and a test failure that shows both streams, not an exception without them.
json Parse(const RunResult& r) {
  json report = json::parse(r.out, nullptr, false);
  EXPECT_FALSE(report.is_discarded()) << r.out << r.err;
  return report;
}

// Keeps the exchanges with request 25 and reduces each to "name=status", in their order.
// {"request":25,"plugin":"STL_plugin","status":1} becomes "STL_plugin=1". An absent name or status
// turns into "?" or -1, so an incomplete entry shows up as a mismatch in the compared list.
std::vector<std::string> Plugins(const json& exchanges) {
  std::vector<std::string> names;
  for (const json& x : exchanges)
    if (x.value("request", 0) == 25)
      names.push_back(x.value("plugin", "?") + "=" + std::to_string(x.value("status", -1)));
  return names;
}

TEST(ContainerFlow, TheExampleFetchesItsPluginsByNameAndShowsTheModels) {
  // No ports are passed here, which is what makes the run start its embedded container.
  // "--container-url examples/" is relative, so it holds only with kSource as the working folder.
  const RunResult r =
      RunPelmweb({"run", "examples/container-flow.xml", "--container-url", "examples/", "--json"}, kSource);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json report = Parse(r);
  EXPECT_EQ(report["container"]["mode"], "embedded");
  EXPECT_EQ(Plugins(report["exchanges"]),
            (std::vector<std::string>{"STL_plugin=1", "OBJ_plugin=1", "TestCommands_plugin=1"}));
  // This looks at every exchange in the report, not just the plug-in requests that Plugins()
  // keeps.
  for (const json& x : report["exchanges"]) EXPECT_EQ(x["closing"], 25);

  // The events come as one mixed list. Loads and commands are split into two lists that keep their
  // order, so the checks below can name the first and second load and the first and last command.
  std::vector<json> loads;
  std::vector<std::string> commands;
  for (const json& e : report["events"]) {
    if (e["event"] == "load") loads.push_back(e["representation"]);
    if (e["event"] == "command")
      commands.push_back(e["command"].get<std::string>() + " " + e["what"].get<std::string>());
  }
  // This must stop the test on failure, since loads[0] and loads[1] are read right after it.
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[0]["documentType"], "PELMWebSTLDocType");
  EXPECT_EQ(loads[0]["triangles"], 36);
  EXPECT_EQ(loads[0]["boundingBox"], json::parse(R"({"min":[0.0,0.0,0.0],"max":[60.0,20.0,30.0]})"));
  EXPECT_EQ(loads[1]["documentType"], "PELMWebOBJDocType");
  EXPECT_EQ(loads[1]["triangles"], 16);
  // Placed by its Matrix: where the scene shows it, and its own box.
  EXPECT_EQ(loads[1]["boundingBox"], json::parse(R"({"min":[80.0,0.0,0.0],"max":[90.0,8.0,9.0]})"));
  // The two boxes differ by the placement alone: 80 to 90 in the scene against 0 to 10 of its own
  // along x, with y and z unchanged, so the shift is 80 along x.
  EXPECT_EQ(loads[1]["modelBoundingBox"], json::parse(R"({"min":[0.0,0.0,0.0],"max":[10.0,8.0,9.0]})"));
  EXPECT_EQ(loads[1]["placed"], true);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front(), "PELMWebTestCmdS1R1 started");
  EXPECT_EQ(commands.back(), "PELMWebTestCmdS1R1 ended");  // the viewer closed at the end

  EXPECT_EQ(report["toolbar"]["Rendering"], "ShadingWithEdges");
  EXPECT_EQ(report["toolbar"]["PredefinedViews"], "Iso");
  EXPECT_EQ(report["renderStyle"], "ShadingWithEdges");
  // The iso view looks at the centre of both models, the house moved by 80.
  const json& after = report["cameraAfter"];
  // The two boxes together span 0 to 90, 0 to 20 and 0 to 30, so their centre is (45, 10, 15).
  // Solving eye.y + t * sight.y = 10 gives the t at which the line of sight crosses the plane y =
  // 10, and there x must be 45 and z 15. The check thus holds at whatever distance the eye stands.
  const double t = (after["eye"][1].get<double>() - 10.0) / -after["sight"][1].get<double>();
  EXPECT_NEAR(after["eye"][0].get<double>() + t * after["sight"][0].get<double>(), 45.0, 1e-2);
  EXPECT_NEAR(after["eye"][2].get<double>() + t * after["sight"][2].get<double>(), 15.0, 1e-2);
  // The viewer closed because the script was done, unlike in the next test, where a command asks
  // for the exit.
  EXPECT_EQ(report["exit"]["requested"], false);
}

// The same script runs twice: once with an exit code of its own and the text report, once with the
// default code and the JSON report.
TEST(ContainerFlow, AnExitRequestEndsTheRunWithTheApplicationsCode) {
  pelmweb_test::TempFolder folder;
  pelmweb_test::WriteTextFile(folder / "exit.xml",
                              "<Script><StartCommand archive=\"TestCommands_plugin\" arguments=\"exit\">"
                              "PELMWebTestCmdS0R0</StartCommand></Script>");
  // Code 3 differs from the 0, 1 and 2 that the tool gives for success, failure and bad options in
  // these tests, so it can only have come through --exit-code.
  const RunResult text = RunPelmweb({"run", folder / "exit.xml", "--exit-code", "3"});
  EXPECT_EQ(text.exitCode, 3) << text.err;
  EXPECT_NE(text.out.find("exchange process port, request 11"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("exit requested: the container ended the viewer with code 3"), std::string::npos);
  // Without --exit-code the code is 0, the same as that of a run that ends by itself. Only the
  // "exit" part of the report tells the two apart.
  const RunResult r = RunPelmweb({"run", folder / "exit.xml", "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const json report = Parse(r);
  EXPECT_EQ(report["exit"]["requested"], true);
  EXPECT_EQ(report["exit"]["code"], 0);
  EXPECT_EQ(report["exit"]["applicationDestroyed"], true);
}

// "pelmweb container" and the program pelmweb-container (the embedded
// container of every run) serve alike.
TEST(ContainerFlow, ASeparateContainerServesTheRun) {
  // Each pass starts a container of its own, so the list of exchanges checked at the end holds
  // those of one run only.
  for (const bool standalone : {false, true}) {
    SCOPED_TRACE(standalone ? "pelmweb-container" : "pelmweb container");
    pelmweb_test::TestContainer container({}, standalone);
    ASSERT_TRUE(container.Started()) << container.Error();
    // The ports and the install folder are those of the started container. Given them, the run
    // reports the mode "separate" where the first test got "embedded"; the script and the plug-ins
    // are the same.
    const RunResult r =
        RunPelmweb({"run", "examples/container-flow.xml", "--container-url", "examples/", "--control-port",
                    std::to_string(container.ControlPort()), "--process-port", std::to_string(container.ProcessPort()),
                    "--install-folder", container.InstallFolder(), "--json"},
                   kSource);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Parse(r)["container"]["mode"], "separate");
    // The container is stopped before its list is read, so the list is complete by then. It is the
    // container's own record of the exchanges, where the first test reads the viewer's report.
    container.Stop();
    // Plugins() takes a JSON array, so the container's entries are copied into one.
    json exchanges = json::array();
    for (const json& x : container.Exchanges()) exchanges.push_back(x);
    EXPECT_EQ(Plugins(exchanges), (std::vector<std::string>{"STL_plugin=1", "OBJ_plugin=1", "TestCommands_plugin=1"}));
  }
}

// Two different failures in one script: broken.stl has a type with a plug-in but its facet is cut
// short, while model.xyz has a type that the container cannot serve.
TEST(ContainerFlow, BadModelBytesAndUnknownTypesFailClearly) {
  pelmweb_test::TempFolder folder;
  pelmweb_test::WriteTextFile(folder / "broken.stl", "solid nothing\n  facet normal 0 0\n");
  pelmweb_test::WriteTextFile(folder / "model.xyz", "1 2 3\n");
  pelmweb_test::WriteTextFile(folder / "script.xml",
                              "<Script><Load>./broken.stl</Load><Load>./model.xyz</Load></Script>");
  const RunResult r = RunPelmweb({"run", folder / "script.xml", "--container-url", folder.Path() + "/", "--json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("broken.stl could not be loaded: "), std::string::npos) << r.err;
  const json report = Parse(r);
  EXPECT_EQ(report["ok"], false);
  // Both loads are reported: the failure of the first does not keep the second from being tried.
  ASSERT_EQ(report["events"].size(), 2u);
  EXPECT_FALSE(report["events"][0]["representation"]["error"].get<std::string>().empty());
  EXPECT_NE(report["events"][1]["representation"]["error"].get<std::string>().find("XYZ_plugin"), std::string::npos);
  // The name asked for follows from the ending of the model's name, .xyz giving XYZ_plugin. The
  // STL plug-in was served (status 1) although its model was bad; the unknown one got status 0.
  EXPECT_EQ(Plugins(report["exchanges"]), (std::vector<std::string>{"STL_plugin=1", "XYZ_plugin=0"}));
}

TEST(ContainerFlow, AModelAtAWebAddressIsFetchedAndAFailureNamesItsStatus) {
  PELMWebTestHttpServer server;
  ASSERT_TRUE(server.Running()) << server.StartError();
  // If the example cannot be read, the server hands out an empty text and the count of triangles
  // below fails.
  const std::string model = pelmweb_test::ReadTextFile(kSource + "/examples/models/house.obj").value_or("");
  // The address goes without its dot segment.
  server.Route("GET", "/models/house.obj", PELMWebTestHttpResponse::Text(200, model, "text/plain"));
  pelmweb_test::TempFolder folder;
  pelmweb_test::WriteTextFile(folder / "web.xml", "<Script><Load>./models/house.obj</Load></Script>");
  const RunResult ok = RunPelmweb({"run", folder / "web.xml", "--container-url", server.Url("/"), "--json"});
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  // The same 16 triangles as in the first test, where the house is read from the local folder.
  EXPECT_EQ(Parse(ok)["events"][0]["representation"]["triangles"], 16);
  // An OBJ model brings the material libraries of its folder on the server,
  // named by a plain file name; a path is never followed.
  server.Route("GET", "/models/panel.obj",
               PELMWebTestHttpResponse::Text(200,
                                             "mtllib panel.mtl\nmtllib ../secret.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\n"
                                             "o Panel\nusemtl Red\nf 1 2 3\n",
                                             "text/plain"));
  server.Route("GET", "/models/panel.mtl", PELMWebTestHttpResponse::Text(200, "newmtl Red\nKd 1 0 0\n", "text/plain"));
  pelmweb_test::WriteTextFile(folder / "panel.xml", "<Script><Load>./models/panel.obj</Load></Script>");
  const RunResult panel = RunPelmweb({"run", folder / "panel.xml", "--container-url", server.Url("/"), "--json"});
  ASSERT_EQ(panel.exitCode, 0) << panel.err;
  const json product = Parse(panel)["product"]["children"][0];
  EXPECT_EQ(product["name"], "panel.obj");
  // "Kd 1 0 0" is full red without green or blue, hence #ff0000. The colour stands only in
  // panel.mtl, so that file must have been fetched from the server too.
  EXPECT_EQ(product["children"][0]["colours"], json::parse(R"(["#ff0000"])")) << product.dump();
  // Exactly one note: panel.mtl was taken without remark, and only the library named by a path is
  // reported.
  ASSERT_EQ(product["notes"].size(), 1u) << product.dump();
  EXPECT_NE(product["notes"][0].get<std::string>().find("\"../secret.mtl\" lies outside the model's folder"),
            std::string::npos);
  pelmweb_test::WriteTextFile(folder / "missing.xml", "<Script><Load>./models/none.obj</Load></Script>");
  // No route was set for none.obj, so the server's answer is a 404, and its number must reach the
  // user's message.
  const RunResult missing = RunPelmweb({"run", folder / "missing.xml", "--container-url", server.Url("/")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("404"), std::string::npos) << missing.err;
}

// A container written from the channel's description alone (in Python): it
// names the shipped library without installing it, and wakes the viewer
// with a datagram of its own making.
TEST(ContainerFlow, AContainerOfAnotherMakeServesTheViewer) {
  pelmweb_test::TempFolder folder;
  PELMWebContainerProcess peer;
  std::string error;
  // Going through env finds python3 on the PATH. The peer gets the log file to write, then the
  // plug-in it serves as NAME=LIBRARY.
  ASSERT_EQ(peer.Start("/usr/bin/env",
                       {"python3", kSource + "/tests/tools/container_peer.py", folder / "peer.log",
                        "STL_plugin=libPELMWebSTLDocType.so"},
                       error),
            S_OK)
      << error;
  pelmweb_test::WriteTextFile(folder / "s.xml", "<Script><Load>./models/stepped-block.stl</Load></Script>");
  // The script lies in the scratch folder but its model is looked up under --container-url, here
  // the examples of the source tree.
  const RunResult r =
      RunPelmweb({"run", folder / "s.xml", "--container-url", kSource + "/examples/", "--control-port",
                  std::to_string(peer.GetControlPort()), "--process-port", std::to_string(peer.GetProcessPort()),
                  "--install-folder", folder / "viewer", "--json"});
  // The peer is stopped before its log is read below.
  peer.Stop();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Parse(r)["events"][0]["representation"]["triangles"], 36);
  // The whole log is compared, so this single exchange must be the only one written to it.
  EXPECT_EQ(pelmweb_test::ReadTextFile(folder / "peer.log").value_or(""),
            "25 STL_plugin libPELMWebSTLDocType.so closing 25\n");
}

// Exit 1 stands for a port that cannot be had, exit 2 for options that are wrong in themselves.
// Both are checked for the subcommand and for the program of its own.
TEST(ContainerCommand, RefusesBadOptionsAndPortsInUse) {
  // This container stays alive to the end of the test and so keeps its control port occupied for
  // the two attempts below.
  pelmweb_test::TestContainer first;
  ASSERT_TRUE(first.Started()) << first.Error();
  const RunResult taken = RunPelmweb({"container", "--control-port", std::to_string(first.ControlPort())});
  EXPECT_EQ(taken.exitCode, 1);
  EXPECT_NE(taken.err.find("cannot listen on the control port"), std::string::npos) << taken.err;
  EXPECT_EQ(RunPelmweb({"container", "--misbehave", "sometimes"}).exitCode, 2);
  // Port numbers have 16 bits and end at 65535, so 70000 is refused as a bad option before any
  // listening.
  EXPECT_EQ(RunPelmweb({"container", "--control-port", "70000"}).exitCode, 2);
  // The fourth argument picks the program to run. It takes no subcommand, and its messages begin
  // with its own name.
  const RunResult alone =
      RunPelmweb({"--control-port", std::to_string(first.ControlPort())}, "", "", "pelmweb-container");
  EXPECT_EQ(alone.exitCode, 1);
  EXPECT_NE(alone.err.find("pelmweb-container: cannot listen on the control port"), std::string::npos) << alone.err;
  EXPECT_EQ(RunPelmweb({"--misbehave", "sometimes"}, "", "", "pelmweb-container").exitCode, 2);
  EXPECT_EQ(RunPelmweb({"--control-port", "70000"}, "", "", "pelmweb-container").exitCode, 2);
  // The control port comes alone here, without the process port that the run with a separate
  // container passes along, and that is an error of usage.
  EXPECT_EQ(RunPelmweb({"run", "examples/camera-3d.xml", "--control-port", "5000"}, kSource).exitCode, 2);
}

}  // namespace
