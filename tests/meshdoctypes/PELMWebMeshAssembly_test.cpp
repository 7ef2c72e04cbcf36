// The assembly operations of the mesh document types, through their
// plug-ins as the viewer loads them: the product structure, placements,
// references and colours of small models made here, per format, and the
// assemblies refused (with their reason) or read with a note.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KOR3DBagRep.h"
#include "PELMWebGltfFixture.h"
#include "PELMWebMeshDocTypeTestSupport.h"
#include "PELMWebProductNode.h"
#include "TestEnvironment.h"

namespace {

using namespace pelmweb_test;

// The result starts as E_FAIL, so a document type that could not be made reads as a failed load.
// Root() gives null when no root was returned or when its implementation is of another type, so a
// test has to assert success before it follows the pointer.
struct Assembly {
  HRESULT result = E_FAIL;
  KORIWebPSNode_var root;
  std::string error;
  PELMWebProductNode* Root() const { return root ? dynamic_cast<PELMWebProductNode*>(root->GetImpl()) : nullptr; }
};

// "gltf" and "glb" share one plug-in but name different document types in it, while the other
// formats have a plug-in each. A type not listed falls through to STL, which is also how "stl"
// itself gets there.
KORPtr<KORIWebDocType> DocType(const std::string& type) {
  const std::string upper = type == "gltf" ? "GLTF" : type == "glb" ? "GLB" : type == "obj" ? "OBJ"
                            : type == "ply"  ? "PLY" : "STL";
  const std::string plugin = (type == "gltf" || type == "glb") ? "GLTF_plugin" : upper + "_plugin";
  return MakeDocType(plugin, "PELMWeb" + upper + "DocType");
}

// The bytes are taken by value so that data() gives a writable pointer into a private copy,
// leaving the caller's text untouched. Without a matrix, a null placement is passed on.
Assembly FromBuffer(const std::string& type, std::string bytes, const float* matrix = nullptr) {
  Assembly a;
  KORPtr<KORIWebDocType> docType = DocType(type);
  if (!docType) return a;
  a.result = docType->LoadAssemblyFromBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), matrix, a.root);
  // The error is read whatever the result was, and while the document type is still held here,
  // since the returned struct keeps only the text.
  a.error = LastError(docType);
  return a;
}

Assembly FromFile(const std::string& type, const std::string& path) {
  Assembly a;
  KORPtr<KORIWebDocType> docType = DocType(type);
  if (!docType) return a;
  a.result = docType->LoadAssemblyFromFile(KORUnicodeString(path.c_str()), nullptr, a.root);
  a.error = LastError(docType);
  return a;
}

// A null node or an index out of range gives null rather than failing, so calls can be chained and
// only the last result needs an assertion.
PELMWebProductNode* Child(PELMWebProductNode* node, std::size_t i) {
  return node && i < node->Children().size() ? dynamic_cast<PELMWebProductNode*>(node->Children()[i].Get())
                                             : nullptr;
}

// The node must not be null and its children must all be PELMWebProductNode, as neither is checked
// here. The names come in child order, so comparisons against this list also test the order.
std::vector<std::string> ChildNames(PELMWebProductNode* node) {
  std::vector<std::string> names;
  for (const auto& child : node->Children())
    names.push_back(dynamic_cast<PELMWebProductNode*>(child.Get())->Name().ToUTF8());
  return names;
}

// The box of a node's surface where its bags put it (from its own bag down).
KORMathBox3f PlacedBox(PELMWebProductNode* node, const KOR4x4Matrix& above) {
  KORMathBox3f box;
  auto* bag = dynamic_cast<KOR3DBagRep*>(node->Rep());
  // The matrix from above stands on the left, so a point goes through the node's own matrix first
  // and its parents' afterwards. A bag without a matrix adds nothing.
  const KOR4x4Matrix m = bag && bag->GetMatrix() ? above.multiply(*bag->GetMatrix()) : above;
  for (KORRep* child : node->Rep()->GetChildren()) {
    // Only surfaces directly under the node's own rep count, and other children are passed over.
    const auto* surface = dynamic_cast<const KORSurfacicRep*>(child);
    if (surface == nullptr) continue;
    const KORMathBox3f own = surface->GetBoundingBox();
    // Two opposite corners are enough only while the matrix takes axes onto axes, as scales, moves
    // and quarter turns do. A test with a 45 degree turn would need all eight corners.
    for (const KORMathPointf& p : {own.GetMin(), own.GetMax()})
      box.Extend(m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 2) * p.z + m.Get(0, 3),
                 m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 2) * p.z + m.Get(1, 3),
                 m.Get(2, 0) * p.x + m.Get(2, 1) * p.y + m.Get(2, 2) * p.z + m.Get(2, 3));
  }
  return box;
}

// Looks no further than face 0 of the first surface. The result is null when there is no surface,
// or when that face is not a triangle set.
const KORTriangleSet* FirstSet(PELMWebProductNode* node) {
  for (KORRep* child : node->Rep()->GetChildren())
    if (const auto* surface = dynamic_cast<const KORSurfacicRep*>(child))
      return dynamic_cast<const KORTriangleSet*>(surface->GetFace(0));
  return nullptr;
}

}  // namespace

// Node indices make the tree: scene 1 starts at node 1 (Car), which holds node 2 (Axle), which
// holds node 3 (Wheel.1). Reading the wrong scene would show up as a root that is not named Car.
TEST(PELMWebMeshAssembly, GltfTreePlacementsAndTheDefaultSceneOfSeveral) {
  GltfFixture model;
  // Scene 0 holds Other; scene 1, the default, holds Car.
  model.nodes = {R"({"name":"Other","mesh":0})", R"({"name":"Car","children":[2],"rotation":[0,0,0.7071068,0.7071068]})",
                 R"({"name":"Axle","children":[3],"translation":[0,0,5]})",
                 R"({"name":"Wheel.1","mesh":0,"matrix":[2,0,0,0, 0,2,0,0, 0,0,2,0, 10,0,0,1]})"};
  model.scenes = {"[0]", "[1]"};
  model.scene = 1;
  // The first nine numbers are the axes, here unturned, and the last three are the move.
  const float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 100, 0, 0};
  const Assembly a = FromBuffer("gltf", model.Text(), placement);
  ASSERT_EQ(a.result, S_OK) << a.error;
  PELMWebProductNode* car = a.Root();
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(car->Name().ToUTF8(), "Car");
  PELMWebProductNode* axle = Child(car, 0);
  PELMWebProductNode* wheel = Child(axle, 0);
  // This one check covers the axle as well, because Child of a null axle is null too.
  ASSERT_NE(wheel, nullptr);
  EXPECT_EQ(wheel->Name().ToUTF8(), "Wheel.1");
  // The node keeps its full name, while the reference it shows drops the ".1" ending.
  EXPECT_EQ(wheel->Reference()->Name().ToUTF8(), "Wheel");
  // The wheel's square: scaled by 2, moved 10 along x, 5 along z, turned a
  // quarter about z (x becomes y), then moved 100 along x by the placement.
  const KORMathBox3f box =
      PlacedBox(wheel, dynamic_cast<KOR3DBagRep*>(car->Rep())->GetMatrix()->multiply(*dynamic_cast<KOR3DBagRep*>(axle->Rep())->GetMatrix()));
  // In numbers, for a square from 0 to 1: scaling gives 0 to 2, and the wheel's move gives x 10 to
  // 12 with y 0 to 2. The quarter turn sends (x, y) to (-y, x), so x is -2 to 0 and y is 10 to 12.
  // The placement then makes x 98 to 100. The tolerance absorbs the rounded 0.7071068 and float
  // steps near 100.
  EXPECT_NEAR(box.GetMin().x, 98.f, 1e-4f);
  EXPECT_NEAR(box.GetMax().x, 100.f, 1e-4f);
  EXPECT_NEAR(box.GetMin().y, 10.f, 1e-4f);
  EXPECT_NEAR(box.GetMax().y, 12.f, 1e-4f);
  EXPECT_NEAR(box.GetMin().z, 5.f, 1e-4f);
  const KORTriangleSet* set = FirstSet(wheel);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->GetColour(), (std::array<float, 4>{1, 0, 0, 1}));
}

TEST(PELMWebMeshAssembly, ObjGroupsAndTheirLibraryFromTheModelsFolder) {
  TempFolder folder;
  const std::string obj =
      "mtllib colours.mtl\nmtllib ../outside.mtl\nmtllib missing.mtl\n"
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
      "o Frame\nusemtl Red\nf 1 2 3\ng Empty\no Panel\nusemtl Plain\nf 1 3 4\n";
  const std::string models = folder / "models";
  std::filesystem::create_directories(models);
  WriteTextFile(models + "/model.obj", obj);
  WriteTextFile(models + "/colours.mtl", "newmtl Red\nKd 1 0 0\nd 0.5\n");
  // This library really exists and defines Plain, so a panel without colour shows that the file
  // was refused, not that it could not be found.
  WriteTextFile(folder / "outside.mtl", "newmtl Plain\nKd 0 1 0\n");
  const Assembly a = FromFile("obj", models + "/model.obj");
  ASSERT_EQ(a.result, S_OK) << a.error;
  PELMWebProductNode* root = a.Root();
  EXPECT_EQ(root->Name().ToUTF8(), "model.obj");  // the file names no top node
  // The group Empty gets no node and leaves only a note.
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Frame", "Panel"}));
  const KORTriangleSet* frame = FirstSet(Child(root, 0));
  const KORTriangleSet* panel = FirstSet(Child(root, 1));
  ASSERT_TRUE(frame && panel);
  // The fourth value is the material's "d 0.5", carried as the colour's alpha.
  EXPECT_EQ(frame->GetColour(), (std::array<float, 4>{1, 0, 0, 0.5f}));
  EXPECT_FALSE(panel->HasColour());  // its library lies outside the folder
  const std::vector<std::string>& notes = root->Notes();
  // Searches all the notes for a fragment, so their order and any further notes do not matter.
  const auto noted = [&](const std::string& text) {
    for (const std::string& note : notes)
      if (note.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(noted("\"../outside.mtl\" lies outside the model's folder")) << ::testing::PrintToString(notes);
  EXPECT_TRUE(noted("\"missing.mtl\" is not in the model's folder"));
  EXPECT_TRUE(noted("the group \"Empty\" has no face"));

  // From bytes, no library is read at all.
  const Assembly bytes = FromBuffer("obj", obj);
  // Bytes bring no file name, so the root falls back to "model", and the frame loses the red it
  // had when read from the file.
  ASSERT_EQ(bytes.result, S_OK) << bytes.error;
  EXPECT_EQ(bytes.Root()->Name().ToUTF8(), "model");
  EXPECT_FALSE(FirstSet(Child(bytes.Root(), 0))->HasColour());
}

TEST(PELMWebMeshAssembly, ObjGroupsSitInTheObjectTheyFollow) {
  // A car whose object has no face of its own, a lamp with faces and a
  // group, and a loose group before any object.
  const std::string obj =
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
      "g Loose\nf 1 2 3\n"
      "o Car\ng Body\nf 1 2 3\nf 1 3 4\ng Wheel.1\nf 1 2 4\ng Empty\n"
      "o Lamp\nf 2 3 4\ng Bulb\nf 1 2 3\n";
  const Assembly a = FromBuffer("obj", obj);
  ASSERT_EQ(a.result, S_OK) << a.error;
  PELMWebProductNode* root = a.Root();
  // Loose comes before the first "o" line, so it sits at the top beside the objects. Later groups
  // go under the object last opened.
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Loose", "Car", "Lamp"}));
  PELMWebProductNode* car = Child(root, 1);
  PELMWebProductNode* lamp = Child(root, 2);
  ASSERT_TRUE(car && lamp);
  EXPECT_EQ(ChildNames(car), (std::vector<std::string>{"Body", "Wheel.1"}));
  EXPECT_EQ(car->Reference(), nullptr);  // it shows nothing of its own
  EXPECT_EQ(ChildNames(lamp), (std::vector<std::string>{"Bulb"}));
  // Lamp has a face before its group starts, so it shows a part of its own and still holds Bulb as
  // a child.
  ASSERT_NE(lamp->Reference(), nullptr);
  ASSERT_NE(Child(car, 0)->Reference(), nullptr);
  EXPECT_EQ(Child(car, 0)->ShownTriangles(), 2u);
  const std::vector<std::string>& notes = root->Notes();
  // Only Empty earns a note. Car also has no face directly under it, but its groups do, and that
  // is not reported.
  EXPECT_EQ(notes.size(), 1u) << ::testing::PrintToString(notes);
  // The count above does not stop the test when it fails, so the empty case is guarded here. It
  // yields npos, which fails this check instead of reading past the end.
  EXPECT_NE(notes.empty() ? std::string::npos : notes[0].find("\"Empty\" has no face"), std::string::npos);
}

TEST(PELMWebMeshAssembly, PlyAndStlAreSingleParts) {
  const std::string ply =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
      "property uchar red\nproperty uchar green\nproperty uchar blue\nelement face 1\n"
      "property list uchar int vertex_indices\nend_header\n0 0 0 255 0 0\n1 0 0 0 255 0\n0 1 0 0 0 255\n3 0 1 2\n";
  const Assembly p = FromBuffer("ply", ply);
  ASSERT_EQ(p.result, S_OK) << p.error;
  // The root is itself the part: no child node is put between it and its reference.
  EXPECT_TRUE(p.Root()->Children().empty());
  ASSERT_NE(p.Root()->Reference(), nullptr);
  EXPECT_TRUE(p.Root()->ShowsVertexColours());
  const KORTriangleSet* set = FirstSet(p.Root());
  ASSERT_NE(set, nullptr);
  // Each vertex's three bytes gain an alpha of 255, so three vertices give twelve bytes.
  EXPECT_EQ(set->GetVertexColours(), (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255}));

  TempFolder folder;
  const std::string solid = "solid Bracket\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                            "endloop\nendfacet\nendsolid Bracket\n";
  WriteTextFile(folder / "named.stl", solid);
  std::string unnamed = solid;
  // The name stands on both the "solid" and "endsolid" lines, and both must go for the solid to be
  // unnamed. The loader then has only the file name to use, as the second row expects.
  unnamed.replace(unnamed.find("Bracket"), 7, "");
  unnamed.replace(unnamed.rfind("Bracket"), 7, "");
  WriteTextFile(folder / "plain.stl", unnamed);
  const struct {
    const char* file;
    const char* name;
  } rows[] = {{"named.stl", "Bracket"}, {"plain.stl", "plain.stl"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const Assembly s = FromFile("stl", folder / row.file);
    ASSERT_EQ(s.result, S_OK) << s.error;
    EXPECT_EQ(s.Root()->Name().ToUTF8(), row.name);
    EXPECT_EQ(s.Root()->ShownTriangles(), 1u);
  }
}

TEST(PELMWebMeshAssembly, HostileGltfIsRefusedOrReadWithANote) {
  // Each node names the next as its child and the last one holds the mesh, so chain(3) is node 0,
  // then 1, then 2. The depth equals the number of nodes.
  const auto chain = [](int levels) {
    GltfFixture deep;
    for (int i = 0; i < levels; ++i)
      deep.nodes.push_back(i + 1 < levels ? "{\"children\":[" + std::to_string(i + 1) + "]}" : R"({"mesh":0})");
    return deep;
  };
  GltfFixture cyclic;
  cyclic.nodes = {R"({"name":"A","children":[1]})", R"({"name":"B","children":[0],"mesh":0})"};
  GltfFixture shared;
  // There is no cycle here: node 2 is merely reached from both node 0 and node 1. That alone is
  // refused, since a node may have one parent at most.
  shared.nodes = {R"({"children":[1,2]})", R"({"children":[2]})", R"({"mesh":0})"};
  GltfFixture noMesh;
  noMesh.nodes = {R"({"mesh":4})"};
  GltfFixture noMaterial;
  noMaterial.nodes = {R"({"mesh":0})"};
  noMaterial.meshes = {R"({"primitives":[{"attributes":{"POSITION":0},"material":9}]})"};
  GltfFixture many;  // more nodes than the bound, each empty
  // One node above the bound of 1000000, so the count alone is the reason for refusal. Node 0
  // still has a mesh.
  many.nodes.assign(1'000'001, "{}");
  many.nodes[0] = R"({"mesh":0})";
  GltfFixture noScene;
  noScene.nodes = {R"({"mesh":0})"};
  noScene.scenes = {"[3]"};
  const struct {
    const char* what;
    std::string bytes;
    const char* error;
  } rows[] = {
      {"cyclic", cyclic.Text(), "cyclic"},
      {"shared", shared.Text(), "node 2 is shared: it is a child of node 0 and of node 1"},
      {"too deep", chain(1100).Text(), "deeper than 1024"},
      {"too many nodes", many.Text(), "1000001 nodes, more than 1000000"},
      {"a mesh that does not exist", noMesh.Text(), "node 0 names mesh 4, which does not exist"},
      {"a material that does not exist", noMaterial.Text(), "mesh 0 names material 9, which does not exist"},
      {"a scene naming a node that does not exist", noScene.Text(), "a scene names node 3"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Assembly a = FromBuffer("gltf", row.bytes);
    EXPECT_EQ(a.result, E_FAIL);
    // A refused model leaves no partial tree behind: the root stays empty.
    EXPECT_FALSE(a.root);
    EXPECT_NE(a.error.find("cannot read the GLTF model: "), std::string::npos) << a.error;
    // Each row gives only a fragment of the message, checked apart from the opening words that all
    // the refusals share.
    EXPECT_NE(a.error.find(row.error), std::string::npos) << a.error;
  }
  // Within the bound, a deep chain is read.
  EXPECT_EQ(FromBuffer("gltf", chain(1000).Text()).result, S_OK);

  // A glTF name that is not UTF-8 makes its JSON bad: refused, naming why.
  GltfFixture badName;
  // The byte 0xff never occurs in UTF-8. An ordinary literal is needed, because a raw one would
  // keep the backslash and letters as plain text.
  badName.nodes = {"{\"name\":\"Bad\xff\",\"mesh\":0}"};
  const Assembly refused = FromBuffer("gltf", badName.Text());
  EXPECT_EQ(refused.result, E_FAIL);
  EXPECT_NE(refused.error.find("not well formed"), std::string::npos) << refused.error;
  // Names holding the path separators stay as they are (the path texts
  // escape them).
  GltfFixture names;
  names.nodes = {R"({"name":"Top","children":[1]})", R"({"name":"Bolt,!M6","mesh":0})"};
  const Assembly a = FromBuffer("gltf", names.Text());
  ASSERT_EQ(a.result, S_OK) << a.error;
  EXPECT_EQ(ChildNames(a.Root()), (std::vector<std::string>{"Bolt,!M6"}));
  // An OBJ group name that is not UTF-8 is read with a note.
  const Assembly obj = FromBuffer("obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng Good\nf 1 2 3\ng Bad\xff\nf 1 3 2\n");
  ASSERT_EQ(obj.result, S_OK) << obj.error;
  // The bad byte is replaced by U+FFFD, which is EF BF BD in UTF-8, and the rest of the name is
  // kept.
  EXPECT_EQ(ChildNames(obj.Root()), (std::vector<std::string>{"Good", "Bad\xEF\xBF\xBD"}));
  // Stops the test when there are no notes, because the next line reads the first one.
  ASSERT_FALSE(obj.Root()->Notes().empty());  // the group's node and its part's
  EXPECT_NE(obj.Root()->Notes()[0].find("is not UTF-8"), std::string::npos);
}
