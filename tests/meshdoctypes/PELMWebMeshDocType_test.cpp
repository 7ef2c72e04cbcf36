// The mesh document type components, loaded as the viewer loads them once
// the container has named their libraries, on the project's example models
// and on small models that show placement and normals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "PELMWebMeshDocTypeTestSupport.h"

namespace {

using namespace pelmweb_test;
using Binding = KORTriangleSet::NormalBinding;

// A plug-in's file name, the component class it provides and the one document type that class
// reads.
struct Plugin {
  const char* plugin;
  const char* className;
  const char* type;
};

// The order matters: the table of example models picks its rows by index, 0 for STL, 1 for OBJ and
// 4 for GLB.
const Plugin kPlugins[] = {
    {"STL_plugin", "PELMWebSTLDocType", "stl"}, {"OBJ_plugin", "PELMWebOBJDocType", "obj"},
    {"PLY_plugin", "PELMWebPLYDocType", "ply"}, {"GLTF_plugin", "PELMWebGLTFDocType", "gltf"},
    {"GLB_plugin", "PELMWebGLBDocType", "glb"},
};

// Reads a model from memory. The caller owns the reference returned and hands it to KORPtr::Adopt;
// after a failure the result is null. The code is stored only when rc is given.
KORRep* RepFromBytes(const KORPtr<KORIWebDocType>& docType, const std::string& bytes, HRESULT* rc = nullptr) {
  KORRep* rep = nullptr;
  const HRESULT result = docType->GetRepFromBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), rep);
  if (rc) *rc = result;
  return rep;
}

float Length(const float* n) { return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]); }

TEST(PELMWebMeshDocType, EachPluginIsServedOnlyFromTheContainerFolder) {
  for (const Plugin& p : kPlugins) {
    SCOPED_TRACE(p.plugin);
    // The lookup must fail before MakeDocType puts the container's folder on the path. glTF and
    // GLB share their library, so in the GLB round it has been loaded already and must still not
    // be found by its plain name.
    const std::vector<std::string> libraries = PluginLibraries(p.plugin);
    ASSERT_FALSE(libraries.empty());
    // Not on the tests' own plug-in path: the viewer finds them only once
    // the container has named them.
    for (const std::string& library : libraries) EXPECT_EQ(KORGetEntryPoint(library.c_str()), nullptr) << library;

    KORPtr<KORIWebDocType> docType = MakeDocType(p.plugin, p.className);
    ASSERT_TRUE(docType);
    KORListValKORUnicodeString types;
    EXPECT_EQ(docType->GetSupportedTypes(types), S_OK);
    ASSERT_EQ(types.Size(), 1);
    // The list counts from 1, so this is its only entry.
    EXPECT_EQ(types[1], p.type);
    EXPECT_EQ(docType->SetViewer(nullptr), S_OK);
  }
  // One library serves both glTF forms.
  EXPECT_EQ(PluginLibraries("GLTF_plugin"), PluginLibraries("GLB_plugin"));
}

TEST(PELMWebMeshDocType, ExampleModelsGiveTheirTrianglesBoxesAndNormals) {
  struct Row {
    Plugin plugin;
    const char* file;
    std::size_t triangles;
    KORMathPointf min, max;
  };
  // The GLB box is as large as that of the STL block but starts at x = 100, so a shift of the
  // model has to survive the reading.
  const Row rows[] = {
      {kPlugins[0], "stepped-block.stl", 36, {0, 0, 0}, {60, 20, 30}},  // binary
      {kPlugins[0], "bracket.stl", 24, {0, 0, 0}, {50, 30, 40}},        // ASCII
      {kPlugins[1], "house.obj", 16, {0, 0, 0}, {10, 8, 9}},
      {kPlugins[4], "stepped-block.glb", 36, {100, 0, 0}, {160, 20, 30}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    KORPtr<KORIWebDocType> docType = MakeDocType(row.plugin.plugin, row.plugin.className);
    ASSERT_TRUE(docType);
    ASSERT_EQ(docType->SetDocumentType(KORString(row.plugin.type)), S_OK);
    const std::string path = kExampleModelDir + "/" + row.file;

    KORRep* fromFile = nullptr;
    ASSERT_EQ(docType->GetRepFromFile(KORUnicodeString(path.c_str()), fromFile), S_OK) << LastError(docType);
    // The output already carries a reference. Adopt takes it over without adding another, which is
    // why the count is 1.
    KORPtr<KORRep> fileRep = KORPtr<KORRep>::Adopt(fromFile);
    EXPECT_EQ(fileRep->RefCount(), 1u);
    HRESULT rc = E_FAIL;
    // The same bytes go in through memory, and both routes have to pass the checks below.
    KORPtr<KORRep> bufferRep = KORPtr<KORRep>::Adopt(RepFromBytes(docType, FileBytes(path), &rc));
    ASSERT_EQ(rc, S_OK) << LastError(docType);

    for (KORRep* rep : {fileRep.Get(), bufferRep.Get()}) {
      const auto* surfacic = dynamic_cast<KORSurfacicRep*>(rep);
      ASSERT_NE(surfacic, nullptr);
      EXPECT_EQ(surfacic->GetTriangleCount(), row.triangles);
      // The box is compared exactly, which works because these corners are small whole numbers
      // that a float holds without rounding.
      EXPECT_EQ(surfacic->GetBoundingBox().GetMin(), row.min);
      EXPECT_EQ(surfacic->GetBoundingBox().GetMax(), row.max);

      // None of these files gives vertex normals (STL's facet normals
      // only repeat the corner order): one unit normal per triangle, turned
      // as its corners wind.
      const KORTriangleSet* set = TriangleSetOf(rep);
      ASSERT_NE(set, nullptr);
      ASSERT_EQ(set->GetNormalBinding(), Binding::kPerTriangle);
      for (std::size_t t = 0; t < set->GetTriangleCount(); ++t) {
        const float* n = set->GetNormals().data() + 3 * t;
        KORMathPointf c[3];
        ASSERT_TRUE(set->GetTriangle(t, c));
        // Two edges from the first corner. Their cross product points to the side from which the
        // corners run counter-clockwise, and winding is its dot product with the normal. Corners
        // (0,0,0), (1,0,0), (0,1,0) give (0,0,1), so a normal of +z yields 1 and one of -z yields
        // -1. A triangle without area would yield 0 and fail as well.
        const float ux = c[1].x - c[0].x, uy = c[1].y - c[0].y, uz = c[1].z - c[0].z;
        const float vx = c[2].x - c[0].x, vy = c[2].y - c[0].y, vz = c[2].z - c[0].z;
        const float winding = n[0] * (uy * vz - uz * vy) + n[1] * (uz * vx - ux * vz) + n[2] * (ux * vy - uy * vx);
        EXPECT_NEAR(Length(n), 1.f, 1e-5f) << "triangle " << t;
        EXPECT_GT(winding, 0.f) << "triangle " << t;
      }
    }
  }
}

TEST(PELMWebMeshDocType, KindsTypesAndAssemblies) {
  KORPtr<KORIWebDocType> stl = MakeDocType("STL_plugin", "PELMWebSTLDocType");
  ASSERT_TRUE(stl);
  std::int32_t kind = 0;
  EXPECT_EQ(stl->GetDocumentType(KORUnicodeString("STL"), kind), S_OK);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(stl->GetDocumentType(KORUnicodeString("obj"), kind), E_FAIL);
  EXPECT_EQ(kind, 1);
  EXPECT_NE(LastError(stl).find("\"obj\""), std::string::npos) << LastError(stl);

  // An assembly of a file that is not there, or of data without a
  // triangle, is not made, and says why.
  KORIWebPSNode_var root;
  EXPECT_EQ(stl->LoadAssemblyFromFile(KORUnicodeString("/nowhere.stl"), nullptr, root), E_FAIL);
  EXPECT_FALSE(root);
  EXPECT_NE(LastError(stl).find("cannot be opened"), std::string::npos) << LastError(stl);
  char bytes[] = "solid x";
  EXPECT_EQ(stl->LoadAssemblyFromBuffer(bytes, 7, nullptr, root), E_FAIL);
  EXPECT_FALSE(root);

  // A type other than its own makes the next request fail without reading;
  // its own type in another case, or none, is accepted.
  const std::string model = FileBytes(kExampleModelDir + "/bracket.stl");
  EXPECT_EQ(stl->SetDocumentType(KORString("obj")), E_FAIL);
  HRESULT rc = S_OK;
  EXPECT_EQ(RepFromBytes(stl, model, &rc), nullptr);
  EXPECT_EQ(rc, E_FAIL);
  EXPECT_NE(LastError(stl).find("not stl"), std::string::npos) << LastError(stl);
  for (const char* type : {"STL", ""}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(stl->SetDocumentType(KORString(type)), S_OK);
    KORPtr<KORRep> rep = KORPtr<KORRep>::Adopt(RepFromBytes(stl, model, &rc));
    EXPECT_EQ(rc, S_OK);
    EXPECT_TRUE(rep);
    KORUnicodeString text("left over");
    KORPtr<KORIWebLastError> last = stl.TryAs<KORIWebLastError>();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->GetLastError(text), S_FALSE);
    EXPECT_TRUE(text.IsEmpty());
  }
}

// Binary STL of `count` triangles with the given facet normals.
std::string BinaryStl(const std::vector<std::vector<float>>& facets) {
  std::string bytes(80, ' ');
  const std::uint32_t count = static_cast<std::uint32_t>(facets.size());
  bytes.append(reinterpret_cast<const char*>(&count), 4);
  for (const std::vector<float>& facet : facets) {  // 3 normal + 9 corner floats
    // Copies 48 bytes, so each facet must hold at least twelve floats. The two attribute bytes
    // added next bring the record to 50.
    bytes.append(reinterpret_cast<const char*>(facet.data()), 48);
    bytes.append(2, '\0');
  }
  return bytes;
}

TEST(PELMWebMeshDocType, StlNormalsFollowTheOrderOfTheCorners) {
  KORPtr<KORIWebDocType> stl = MakeDocType("STL_plugin", "PELMWebSTLDocType");
  ASSERT_TRUE(stl);
  // The facet normals of the file disagree with the corners (the first) or
  // are missing (the second): the corners decide.
  const std::string bytes = BinaryStl({{0, 0, -3, 0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0}});
  HRESULT rc = E_FAIL;
  KORPtr<KORRep> rep = KORPtr<KORRep>::Adopt(RepFromBytes(stl, bytes, &rc));
  ASSERT_EQ(rc, S_OK) << LastError(stl);
  const KORTriangleSet* set = TriangleSetOf(rep.Get());
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(set->GetIndices().empty());  // taken three by three, as the file has them
  EXPECT_EQ(set->GetNormalBinding(), Binding::kPerTriangle);
  EXPECT_EQ(std::vector<float>(set->GetNormals().begin(), set->GetNormals().end()), (std::vector<float>{0, 0, 1, -1, 0, 0}));
}

TEST(PELMWebMeshDocType, NodePlacementMovesVerticesAndTurnsNormals) {
  // One triangle with normals +z, placed by a quarter turn about x (y goes
  // to z), in glTF with its buffer embedded.
  const std::string gltf = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
    "nodes":[{"mesh":0,"rotation":[0.70710678,0,0,0.70710678],"translation":[0,0,5]}],
    "meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1}}]}],
    "buffers":[{"byteLength":72,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAAAAAAAAAIA/AAAAAAAAAAAAAIA/AAAAAAAAAAAAAIA/"}],
    "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":36}],
    "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
                 {"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"}]})";
  KORPtr<KORIWebDocType> docType = MakeDocType("GLTF_plugin", "PELMWebGLTFDocType");
  ASSERT_TRUE(docType);
  HRESULT rc = E_FAIL;
  KORPtr<KORRep> rep = KORPtr<KORRep>::Adopt(RepFromBytes(docType, gltf, &rc));
  ASSERT_EQ(rc, S_OK) << LastError(docType);
  const KORTriangleSet* set = TriangleSetOf(rep.Get());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->GetTriangleCount(), 1u);
  // The quarter turn takes (x, y, z) to (x, -z, y), and the shift then adds 5 to z. The box
  // declared in the file, (0,0,0) to (1,1,0), thus becomes (0,0,5) to (1,0,6). The rotation is
  // given to eight digits only, hence the tolerance.
  const KORMathBox3f& box = set->GetBoundingBox();
  EXPECT_NEAR(box.GetMin().x, 0, 1e-5);
  EXPECT_NEAR(box.GetMin().y, 0, 1e-5);
  EXPECT_NEAR(box.GetMin().z, 5, 1e-5);
  EXPECT_NEAR(box.GetMax().x, 1, 1e-5);
  EXPECT_NEAR(box.GetMax().y, 0, 1e-5);
  EXPECT_NEAR(box.GetMax().z, 6, 1e-5);
  // The file brings its own normals, so they stay with the vertices and are not worked out per
  // triangle.
  ASSERT_EQ(set->GetNormalBinding(), Binding::kPerVertex);
  for (std::size_t v = 0; v < 3; ++v) {
    const float* n = set->GetNormals().data() + 3 * v;
    EXPECT_NEAR(n[0], 0, 1e-5);
    // The same turn takes +z to -y. The shift must not reach the normals, or z would come out near
    // 5.
    EXPECT_NEAR(n[1], -1, 1e-5);
    EXPECT_NEAR(n[2], 0, 1e-5);
  }
}

TEST(PELMWebMeshDocType, IndexedPlyKeepsItsSharedVertices) {
  const std::string ply =
      "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
      "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
      "0 0 0\n2 0 0\n2 3 0\n0 3 -1\n3 0 1 2\n3 0 2 3\n";
  KORPtr<KORIWebDocType> docType = MakeDocType("PLY_plugin", "PELMWebPLYDocType");
  ASSERT_TRUE(docType);
  HRESULT rc = E_FAIL;
  KORPtr<KORRep> rep = KORPtr<KORRep>::Adopt(RepFromBytes(docType, ply, &rc));
  ASSERT_EQ(rc, S_OK) << LastError(docType);
  const KORTriangleSet* set = TriangleSetOf(rep.Get());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->GetTriangleCount(), 2u);
  EXPECT_EQ(set->GetBoundingBox().GetMin(), KORMathPointf(0, 0, -1));
  EXPECT_EQ(set->GetBoundingBox().GetMax(), KORMathPointf(2, 3, 0));
  EXPECT_EQ(set->GetVertexCount(), 4u);
  EXPECT_EQ(std::vector<std::uint32_t>(set->GetIndices().begin(), set->GetIndices().end()),
            (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
}

}  // namespace
