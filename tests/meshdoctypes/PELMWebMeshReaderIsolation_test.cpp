// The mesh document types read their models in a reader process: the hostile
// files that once crashed the model parser, or took its memory or its time,
// inside the viewer (fuzz/corpus/*/regression-*), files of the wrong format
// under every type, and the limits, cancel and clean-up of the reader.
// Each bad file is refused with a reason, the test process lives on, and no
// reader process or descriptor is left behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KORIWebWorkProgress.h"
#include "PELMWebGltfFixture.h"
#include "PELMWebMeshDocTypeTestSupport.h"

namespace {

using namespace pelmweb_test;

const std::string kCorpus = std::string(PELMWEB_TEST_SOURCE_DIR) + "/fuzz/corpus";

struct Type {
  const char* type;
  const char* plugin;
  const char* className;
};

const Type kTypes[] = {
    {"stl", "STL_plugin", "PELMWebSTLDocType"},   {"obj", "OBJ_plugin", "PELMWebOBJDocType"},
    {"ply", "PLY_plugin", "PELMWebPLYDocType"},   {"gltf", "GLTF_plugin", "PELMWebGLTFDocType"},
    {"glb", "GLB_plugin", "PELMWebGLBDocType"},
};

const Type& TypeOf(const std::string& type) {
  for (const Type& t : kTypes)
    if (type == t.type) return t;
  return kTypes[0];
}

// The descriptors this process holds.
int OpenDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// The children of every thread of this process (none once a read returns,
// spares apart).
std::string Children() {
  std::string all;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    all += ReadTextFile(task.path().string() + "/children").value_or("");
  return all;
}

std::vector<pid_t> ChildPids() {
  std::vector<pid_t> pids;
  std::istringstream in(Children());
  for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

// A child's name and arguments ("" once it has ended).
std::string NameOf(pid_t pid) {
  std::string name = ReadTextFile("/proc/" + std::to_string(pid) + "/comm").value_or("");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}
std::string FirstArgumentOf(pid_t pid) {
  const std::string cmdline = ReadTextFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
  const std::size_t first = cmdline.find('\0');
  return first == std::string::npos ? "" : std::string(cmdline.c_str() + first + 1);
}

// Waits (at most 60 s) until this process has exactly one child, a spare
// reader waiting for its model other than `not`; gives it (0 on time-out).
pid_t AwaitSpare(pid_t other = 0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::vector<pid_t> pids = ChildPids();
    if (pids.size() == 1 && pids[0] != other && NameOf(pids[0]) == "pelmweb-spare") return pids[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

struct Outcome {
  HRESULT rc = E_FAIL;
  std::string error;
  std::size_t triangles = 0;
  double seconds = 0;
};

Outcome Read(const std::string& type, const std::string& bytes, KORWorkCallback work = KORWorkCallback()) {
  Outcome out;
  const Type& t = TypeOf(type);
  KORPtr<KORIWebDocType> docType = MakeDocType(t.plugin, t.className);
  if (!docType) {
    out.error = "no component";
    return out;
  }
  if (work) {
    KORPtr<KORIWebWorkProgress> progress = docType.TryAs<KORIWebWorkProgress>();
    if (progress) progress->SetWorkCallback(std::move(work));
  }
  const auto start = std::chrono::steady_clock::now();
  KORRep* rep = nullptr;
  out.rc = docType->GetRepFromBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), rep);
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  KORPtr<KORRep> held = KORPtr<KORRep>::Adopt(rep);
  if (const KORTriangleSet* set = TriangleSetOf(rep)) out.triangles = set->GetTriangleCount();
  out.error = LastError(docType);
  return out;
}

std::string Corpus(const std::string& type, const std::string& name) {
  return FileBytes(kCorpus + "/" + type + "/" + name);
}

// A glTF model our own reader leaves to the reader process: its triangles
// as a strip (four of them).
std::string StripModel() {
  GltfFixture model;
  model.nodes = {R"({"mesh":0})"};
  model.meshes = {R"({"primitives":[{"attributes":{"POSITION":0},"mode":5}]})"};
  return model.Text();
}

// Models our own readers leave to the reader process, one per plug-in
// library that keeps spares: read without spares, each ends its library's.
const std::pair<const char*, std::string> kForTheReader[] = {
    {"obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 # a comment after a face\n"},
    {"ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
            "element tristrips 1\nproperty list int int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
    {"gltf", StripModel()},
};

// Without spare readers: once a read returns, no reader and no descriptor
// of it is left. (PELMWebMeshReaderSpare reads with them.) A spare that an
// earlier test left waiting is ended first, by a read of each library that
// has them.
class PELMWebMeshReaderIsolation : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [type, model] : kForTheReader) Read(type, model);
    _descriptors = OpenDescriptors();
  }
  void TearDown() override {
    EXPECT_EQ(Children(), "") << "a reader process outlived its read";
    EXPECT_EQ(OpenDescriptors(), _descriptors) << "a descriptor outlived its read";
  }

 private:
  ScopedEnv _noSpare{"PELMWEB_MESH_READER_SPARE", "0"};
  int _descriptors = 0;
};

TEST_F(PELMWebMeshReaderIsolation, SeedModelsAreRead) {
  const struct {
    const char* type;
    const char* file;
    std::size_t triangles;
  } rows[] = {
      {"stl", "tetra-binary.stl", 4}, {"stl", "tetra-ascii.stl", 4},   {"obj", "tetra-quad.obj", 6},
      {"ply", "tetra-ascii.ply", 4},  {"ply", "tetra-binary-colours.ply", 4}, {"gltf", "tetra.gltf", 4},
      {"glb", "tetra.glb", 4},        {"glb", "stepped-block.glb", 36},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const Outcome out = Read(row.type, Corpus(row.type, row.file));
    EXPECT_EQ(out.rc, S_OK) << out.error;
    EXPECT_EQ(out.triangles, row.triangles);
  }
}

// The files that crashed the parser or exhausted the viewer, and files of
// another format under a model's type: each refused with its reason.
TEST_F(PELMWebMeshReaderIsolation, HostileFilesAreRefused) {
  // Small limits keep the files that would take memory or time quick.
  ScopedEnv cpu("PELMWEB_MESH_READER_CPU_SECONDS", "3");
  ScopedEnv memory("PELMWEB_MESH_READER_MAX_BYTES", "1073741824");
  const struct {
    const char* type;
    const char* file;
    const char* reason;  // part of the error ("": any reason)
  } rows[] = {
      {"ply", "regression-two-vertex-elements.ply", ""},
      {"ply", "regression-huge-list.ply", ""},
      {"ply", "regression-huge-counts.ply", ""},
      {"obj", "regression-material-crash.obj", ""},
      {"gltf", "regression-empty-attributes.gltf", ""},
      {"glb", "regression-huge-json-chunk.glb", "the file named .glb is not a GLB file: a chunk of 4294967280 bytes"},
      {"glb", "regression-obj-named-glb.glb", "the file named .glb is not a GLB file"},
      {"glb", "regression-zip-named-glb.glb", "the file named .glb is not a GLB file"},
      {"glb", "regression-3mf-named-glb.glb", "the file named .glb is not a GLB file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string bytes = Corpus(row.type, row.file);
    ASSERT_FALSE(bytes.empty());
    const Outcome out = Read(row.type, bytes);
    EXPECT_EQ(out.rc, E_FAIL);
    EXPECT_EQ(out.error.rfind("cannot read the ", 0), 0u) << out.error;
    EXPECT_NE(out.error.find(row.reason), std::string::npos) << out.error;
    EXPECT_EQ(out.error.find("$$$"), std::string::npos) << out.error;
    EXPECT_LT(out.seconds, 60) << out.error;
  }
}

// Zip files, a program, empty files and every seed under every other type:
// refused before any parser sees them (or by the parser of the type named),
// never read as their own format.
TEST_F(PELMWebMeshReaderIsolation, WrongFormatsUnderEveryType) {
  std::string program = FileBytes("/proc/self/exe").substr(0, 64 * 1024);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a zip", Corpus("glb", "regression-zip-named-glb.glb")},
      {"a 3MF", Corpus("glb", "regression-3mf-named-glb.glb")},
      {"a program", program},
      {"nothing", std::string()},
      {"STL", Corpus("stl", "tetra-binary.stl")},
      {"OBJ", Corpus("obj", "tetra-quad.obj")},
      {"PLY", Corpus("ply", "tetra-binary-colours.ply")},
      {"glTF", Corpus("gltf", "tetra.gltf")},
      {"GLB", Corpus("glb", "tetra.glb")},
  };
  for (const Type& t : kTypes) {
    for (const auto& [what, bytes] : files) {
      const std::string upper = what == "glTF" ? "gltf" : what;
      std::string lower = upper;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == t.type) continue;
      SCOPED_TRACE(what + " named ." + t.type);
      const Outcome out = Read(t.type, bytes);
      EXPECT_EQ(out.rc, E_FAIL) << out.triangles << " triangles";
      EXPECT_FALSE(out.error.empty());
    }
  }
}

// A model that keeps the parser busy: stopped by the CPU limit, or at once
// by the work callback.
TEST_F(PELMWebMeshReaderIsolation, LimitsAndCancelEndTheReader) {
  std::string polygon;
  // Fewer corners than our own reader cuts as a fan: the parser gets it.
  constexpr int kCorners = 100'000;
  for (int i = 0; i < kCorners; ++i)
    polygon += "v " + std::to_string(i % 1000) + " " + std::to_string(i / 1000) + " " + std::to_string(i % 7) + "\n";
  polygon += "f";
  for (int i = 1; i <= kCorners; ++i) polygon += " " + std::to_string(i);
  polygon += "\n";
  {
    ScopedEnv cpu("PELMWEB_MESH_READER_CPU_SECONDS", "1");
    const Outcome out = Read("obj", polygon);
    EXPECT_EQ(out.rc, E_FAIL);
    EXPECT_NE(out.error.find("the model could not be read: the reader stopped after 1 s"), std::string::npos)
        << out.error;
  }
  {
    int calls = 0;
    const Outcome out = Read("obj", polygon, [&calls] { return ++calls < 3; });
    EXPECT_EQ(out.rc, E_FAIL);
    EXPECT_NE(out.error.find("cancelled"), std::string::npos) << out.error;
    EXPECT_EQ(calls, 3);
    EXPECT_LT(out.seconds, 20);
  }
  {
    ScopedEnv memory("PELMWEB_MESH_READER_MAX_BYTES", "100000000");
    const Outcome out = Read("ply", Corpus("ply", "regression-huge-list.ply"));
    EXPECT_EQ(out.rc, E_FAIL);
    EXPECT_FALSE(out.error.empty());
  }
}

// A spare reader waits after each read, confined, for the next model; it
// reads one model only and is replaced; a dead spare or new limits cost
// nothing but a fresh start; without spares none is left.
TEST(PELMWebMeshReaderSpare, ASpareReadsOneModelAndIsReplaced) {
  const int descriptors = OpenDescriptors();
  ScopedEnv spares("PELMWEB_MESH_READER_SPARE", nullptr);
  // A model for the reader process (our own readers read most others).
  const std::string model = StripModel();
  Outcome out = Read("gltf", model);
  ASSERT_EQ(out.rc, S_OK) << out.error;
  const pid_t first = AwaitSpare();
  ASSERT_NE(first, 0) << Children();

  out = Read("gltf", model);
  EXPECT_EQ(out.rc, S_OK) << out.error;
  EXPECT_EQ(out.triangles, 4u);
  const pid_t second = AwaitSpare(first);
  ASSERT_NE(second, 0) << "the spare that read the model is still there: " << Children();

  // A hostile file through a spare: refused, and a fresh spare waits.
  out = Read("gltf", Corpus("gltf", "regression-empty-attributes.gltf"));
  EXPECT_EQ(out.rc, E_FAIL);
  EXPECT_FALSE(out.error.empty());
  const pid_t third = AwaitSpare(second);
  ASSERT_NE(third, 0) << Children();

  // A spare that died (its thread, its parent) is not used.
  ASSERT_EQ(::kill(third, SIGKILL), 0);
  out = Read("gltf", model);
  EXPECT_EQ(out.rc, S_OK) << out.error;
  const pid_t fourth = AwaitSpare(third);
  ASSERT_NE(fourth, 0) << Children();

  // New limits: the spare of the old ones is ended, the next has the new.
  {
    ScopedEnv cpu("PELMWEB_MESH_READER_CPU_SECONDS", "7");
    out = Read("gltf", model);
    EXPECT_EQ(out.rc, S_OK) << out.error;
    const pid_t fifth = AwaitSpare(fourth);
    ASSERT_NE(fifth, 0) << Children();
    EXPECT_EQ(FirstArgumentOf(fifth), "7");
  }

  // Without spares, the waiting one is ended and none follows.
  ScopedEnv none("PELMWEB_MESH_READER_SPARE", "0");
  out = Read("gltf", model);
  EXPECT_EQ(out.rc, S_OK) << out.error;
  EXPECT_EQ(Children(), "");
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

}  // namespace
