// pelmweb run --select and --click: the selection report after the script,
// in text and JSON, on the product's scene.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "PelmwebRunner.h"

namespace {

using pelmweb_test::RunPelmweb;
using pelmweb_test::RunResult;

// Runs one example script with --select and --click options added and checks what the tool reports
// about the selection afterwards. RunWithSelection supplies the fixed script, so the rows differ
// in their options alone, and SelectionLines cuts the selection part out of the text. The text
// test compares that part in full, the JSON test picks out single members, and the last test
// covers options that are malformed or name nothing.
const std::string kSource = PELMWEB_TEST_SOURCE_DIR;

RunResult RunWithSelection(std::vector<std::string> args) {
  args.insert(args.begin(), {"run", "examples/camera-3d.xml"});
  return RunPelmweb(args, kSource);
}

// Once the heading has been seen the flag stays set, so everything from there to the end of the
// output is returned. A line added after the selection part would therefore break the exact
// comparisons below. Without a heading the result is empty.
std::vector<std::string> SelectionLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  bool on = false;
  for (std::string line; std::getline(in, line);) {
    on = on || line.rfind("selection in the product", 0) == 0;
    if (on) lines.push_back(line);
  }
  return lines;
}

// In the expected lines the actions come first, in command-line order, then the events they
// caused, then the final state. The second row ends with an empty selection and so has no
// "selected" or "highlighted" lines, and its one removal event lists both paths, separated by a
// semicolon.
TEST(RunSelection, TextReport) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    // The complete selection part, compared line by line. The click on the body adds no event and
    // leaves the earlier selection in place. In the 2D row, the selected paths are in the order of
    // the clicks, while the highlighted ones have Wheel.1 before Wheel.2.
    std::vector<std::string> lines;
  } kRows[] = {
      {"a plain click on the left wheel",
       {"--click", "70,60"},
       {"selection in the product \"Car\"", "click 70,60 modifier 0 on Wheel.1",
        "selection event PELMWebCSOADD_ELEMENTEvt: Car,!FrontAxle,!Wheel.1", "status bar: \"Wheel/Front axle/My car\"",
        "selected: Car,!FrontAxle,!Wheel.1", "highlighted: Car,!FrontAxle,!Wheel.1"}},
      {"a selection, then a click with shift adds, then the background empties",
       {"--select", "Car,!FrontAxle,!Wheel.1", "--click", "150,50,shift", "--click", "300,300"},
       {"selection in the product \"Car\"", "select \"Car,!FrontAxle,!Wheel.1\"", "click 150,50 modifier 1 on Wheel.2",
        "click 300,300 modifier 0 on background", "selection event PELMWebCSOADD_ELEMENTEvt: Car,!FrontAxle,!Wheel.1",
        "selection event PELMWebCSOADD_ELEMENTEvt: Car,!FrontAxle,!Wheel.2",
        "selection event PELMWebCSOREMOVE_ELEMENTEvt: Car,!FrontAxle,!Wheel.1; Car,!FrontAxle,!Wheel.2",
        "status bar: \"\""}},
      {"a name with a comma, selected by name, and a body that refuses a click",
       {"--select", "Car,!Bolt,,M6", "--click", "50,150"},
       {"selection in the product \"Car\"", "select \"Car,!Bolt,,M6\"",
        "click 50,150 modifier 0 on Body (sub-element 0)", "selection event PELMWebCSOADD_ELEMENTEvt: Car,!Bolt,,M6",
        "status bar: \"My car\"", "selected: Car,!Bolt,,M6", "highlighted: Car,!Bolt,,M6"}},
      {"in 2D",
       {"--viewer", "2d", "--click", "150,50", "--click", "70,60,ctrl"},
       {"selection in the product \"Car\"", "click 150,50 modifier 0 on Wheel.2", "click 70,60 modifier 2 on Wheel.1",
        "selection event PELMWebCSOADD_ELEMENTEvt: Car,!FrontAxle,!Wheel.2",
        "selection event PELMWebCSOADD_ELEMENTEvt: Car,!FrontAxle,!Wheel.1", "status bar: \"Wheel/Front axle/My car\"",
        "selected: Car,!FrontAxle,!Wheel.2", "selected: Car,!FrontAxle,!Wheel.1",
        "highlighted: Car,!FrontAxle,!Wheel.1", "highlighted: Car,!FrontAxle,!Wheel.2"}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    const RunResult r = RunWithSelection(row.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(SelectionLines(r.out), row.lines) << r.out;
    EXPECT_NE(r.out.find("redraws 1\n"), std::string::npos) << "the script's redraws only";
  }
}

TEST(RunSelection, JsonReport) {
  // The modifier may be a word or a number: the text rows turn shift into 1 and ctrl into 2, and
  // here 3 is passed through as it is.
  const RunResult r = RunWithSelection({"--json", "--click", "70,60", "--click", "150,50,3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto report = nlohmann::json::parse(r.out);
  const auto& s = report.at("selection");
  EXPECT_EQ(s.at("product"), "Car");
  // Fatal, so that index 1 exists when it is read below.
  ASSERT_EQ(s.at("actions").size(), 2u);
  EXPECT_EQ(s["actions"][1].at("modifier"), 3);
  EXPECT_EQ(s["actions"][1].at("target"), "Wheel.2");
  ASSERT_EQ(s.at("events").size(), 2u);
  EXPECT_EQ(s["events"][1].at("event"), "PELMWebCSOADD_ELEMENTEvt");
  // The second event names just the newly added wheel, although two objects are selected by then.
  EXPECT_EQ(s["events"][1].at("paths"), nlohmann::json::array({"Car,!FrontAxle,!Wheel.2"}));
  EXPECT_EQ(s.at("statusBar"), "Wheel/Front axle/My car");
  EXPECT_EQ(s.at("selected").size(), 2u);
  EXPECT_EQ(s.at("highlighted").size(), 2u);
  // The member must be present as an empty array, not left out.
  EXPECT_EQ(s.at("subElementHighlights"), nlohmann::json::array());
  EXPECT_EQ(report.at("ok"), true);

  const RunResult plain = RunWithSelection({"--json"});
  ASSERT_EQ(plain.exitCode, 0);
  // Without --select or --click the report has no selection member at all.
  EXPECT_FALSE(nlohmann::json::parse(plain.out).contains("selection"));
}

TEST(RunSelection, BadInput) {
  // In order: no Y, an empty Y, an X that is not a number, too many parts, an unknown modifier
  // word, an X beyond the range of a 32-bit integer, and an empty value.
  for (const char* click : {"7", "7,", "x,1", "1,2,3,4", "1,2,alt", "99999999999,1", ""}) {
    SCOPED_TRACE(click);
    const RunResult r = RunWithSelection({"--click", click});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("X,Y[,MODIFIER]"), std::string::npos) << r.err;
  }
  // A well-formed path that names nothing gives exit code 1, not the 2 of a malformed option. The
  // valid click after it shows whether the actions stop at the failure.
  const RunResult unknown = RunWithSelection({"--select", "Car,!Nope", "--click", "70,60"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.err.find("pelmweb run: --select \"Car,!Nope\" names no object of the product \"Car\""),
            std::string::npos)
      << unknown.err;
  EXPECT_EQ(unknown.out.find("click 70,60"), std::string::npos);  // nothing after the failure
}

}  // namespace
