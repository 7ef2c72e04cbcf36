// What the built pelmweb tool reads and shows for relative model addresses
// whose container address itself begins with "." (a script named
// "./scripts/s.xml", --container-url ./scripts/, the default "./"): the
// model of the script's folder is read, the report shows its address with
// "./" once, and the load's progress names the model rather than its type
// and counts the bytes of its file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "PELMWebTestHelpers.h"
#include "PelmwebRunner.h"
#include "TestEnvironment.h"

namespace {

using nlohmann::json;
using pelmweb_test::RunPelmweb;
using pelmweb_test::RunResult;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(RunAddressShown, ContainersBeginningWithADotAreNotPutTwice) {
  const std::string model =
      pelmweb_test::ReadTextFile(std::string(PELMWEB_TEST_SOURCE_DIR) + "/examples/models/bracket.stl").value_or("");
  ASSERT_FALSE(model.empty());
  pelmweb_test::TempFolder folder;
  ASSERT_EQ(::mkdir((folder / "scripts").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((folder / "scripts/models").c_str(), 0700), 0);
  pelmweb_test::WriteTextFile(folder / "scripts/models/b.stl", model);
  pelmweb_test::WriteTextFile(folder / "scripts/s.xml", "<Script><Load>./models/b.stl</Load></Script>");
  const std::string received = "received " + std::to_string(model.size()) + " bytes from the file";
  const struct {
    std::vector<std::string> args;
    std::string directory;
    std::string shown;
  } rows[] = {
      {{"run", "./scripts/s.xml"}, folder.Path(), "load \"./scripts/./models/b.stl\""},
      {{"run", "scripts/s.xml", "--container-url", "./scripts/"}, folder.Path(), "load \"./scripts/./models/b.stl\""},
      {{"run", "s.xml"}, folder / "scripts", "load \"./models/b.stl\""},
      {{"run", "./s.xml"}, folder / "scripts", "load \"./models/b.stl\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args[1] + " in " + row.directory);
    const RunResult r = RunPelmweb(row.args, row.directory);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, row.shown + " placement")) << r.out;
    EXPECT_TRUE(Has(r.out, received)) << r.out;
    EXPECT_FALSE(Has(r.out + r.err, "././")) << r.out << r.err;
  }

  // A model without a type is named as the user wrote it.
  pelmweb_test::WriteTextFile(folder / "scripts/noext", model);
  pelmweb_test::WriteTextFile(folder / "scripts/t.xml", "<Script><Load>./noext</Load></Script>");
  const RunResult typeless = RunPelmweb({"run", "t.xml"}, folder / "scripts");
  EXPECT_EQ(typeless.exitCode, 1);
  EXPECT_TRUE(Has(typeless.err, "the model at ./noext has no type")) << typeless.err;

  // The load's progress names the model it reads.
  const RunResult progress = RunPelmweb({"--progress=json", "run", "s.xml"}, folder / "scripts");
  EXPECT_EQ(progress.exitCode, 0) << progress.err;
  std::vector<std::string> subjects;
  json last;
  std::size_t start = 0;
  for (std::size_t end; (end = progress.err.find('\n', start)) != std::string::npos; start = end + 1) {
    const json line = json::parse(progress.err.substr(start, end - start), nullptr, false);
    if (line.is_discarded() || line.value("operation", "") != "load") continue;
    subjects.push_back(line.value("subject", ""));
    last = line;
  }
  // A model read from its file counts in the file's bytes, with a rate.
  ASSERT_TRUE(last.is_object()) << progress.err;
  EXPECT_TRUE(last.value("finished", false)) << last;
  EXPECT_EQ(last["total"], model.size()) << last;
  EXPECT_EQ(last["done"], model.size()) << last;
  EXPECT_GT(last["bytes_per_second"].get<double>(), 0) << last;
  ASSERT_FALSE(subjects.empty()) << progress.err;
  EXPECT_EQ(subjects.front(), "STL_plugin");
  EXPECT_EQ(subjects.back(), "./models/b.stl") << progress.err;
  for (const std::string& subject : subjects) EXPECT_NE(subject, "stl");

  // The document type reads the file where it is, whatever the container's
  // spelling: an OBJ keeps its objects (not one flat part).
  pelmweb_test::WriteTextFile(folder / "scripts/models/two.obj",
                              "o A\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no B\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf 4 5 6\n");
  pelmweb_test::WriteTextFile(folder / "scripts/o.xml", "<Script><Load>./models/two.obj</Load></Script>");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"run", "scripts/o.xml", "--container-url", "./scripts/", "--tree"},
        std::vector<std::string>{"run", "./o.xml", "--tree"}}) {
    const RunResult tree = RunPelmweb(args, args[1] == "./o.xml" ? folder / "scripts" : folder.Path());
    EXPECT_EQ(tree.exitCode, 0) << tree.out << tree.err;
    EXPECT_TRUE(Has(tree.out, "      A -> A: 1 triangle\n      B -> B: 1 triangle\n")) << tree.out;
  }
}

}  // namespace
