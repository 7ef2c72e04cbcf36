// The mesh product of a parsed scene (PELMWebMeshSceneConverter::ToProduct)
// and what the builder makes of it: names, references, placements and
// colours of a small glTF assembly made here, and the products it refuses.
#include "PELMWebMeshProductBuilder.h"

#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <string>
#include <vector>

#include "KOR3DBagRep.h"
#include "KORTriangleSet.h"
#include "PELMWebGltfFixture.h"
#include "PELMWebMeshSceneConverter.h"
#include "PELMWebNoFileIOSystem.h"
#include "PELMWebParserProduct.h"

namespace {

using pelmweb_test::GltfFixture;

// The product of `text` read as `format`; false with the reason.
bool ReadProduct(const std::string& text, const char* format, PELMWebMeshProduct& product, std::string& error) {
  return pelmweb_test::ParserProduct(text, format, product, error);
}

// A small assembly on top of what the fixture already holds. Both wheels use the fixture's own
// mesh 0 with its red material 0, while Body uses the mesh and material added here. The child
// numbers are positions in the nodes list, so inserting a node means renumbering them.
GltfFixture Car() {
  GltfFixture car;
  // The second wheel has no name, to show the made-up one, and is placed by a matrix instead of a
  // translation. glTF stores matrices column by column, so its x offset of 20 is the 13th number.
  car.nodes = {R"({"name":"Car","children":[1,4]})",
               R"({"name":"FrontAxle","children":[2,3],"translation":[0,0,5]})",
               R"({"name":"Wheel.1","mesh":0,"translation":[10,0,0]})",
               R"({"mesh":0,"matrix":[1,0,0,0, 0,1,0,0, 0,0,1,0, 20,0,0,1]})",
               R"({"name":"Body","mesh":1})"};
  // Appended, not assigned, so that the fixture's mesh 0 stays and this becomes mesh 1; the
  // material below is added in the same way.
  car.meshes.push_back(R"({"name":"Shell","primitives":[{"attributes":{"POSITION":0},"material":1}]})");
  car.materials.push_back(R"({"pbrMetallicRoughness":{"baseColorFactor":[0,0,1,0.5]}})");
  return car;
}

// Gives an empty string when the object does not answer to KORIWebName.
std::string NameOf(KORBaseUnknown* object) {
  KORUnicodeString name;
  KORPtr<KORIWebName> named = KORQuery<KORIWebName>(object);
  if (named) named->GetName(name);
  return name.ToUTF8();
}

// An index past the end throws, and a child of another class gives null. The plain pointer holds
// no reference, so the tree must outlive it.
PELMWebProductNode* Child(PELMWebProductNode* node, std::size_t i) {
  return dynamic_cast<PELMWebProductNode*>(node->Children().at(i).Get());
}

}  // namespace

// Follows the same assembly through both stages: first the flat node list of the product, where
// links are indices, then the tree that MakeTree builds from it, where links are pointers.
TEST(PELMWebMeshProductBuilder, GltfNodesBecomeInstancesOfTheirMeshesParts) {
  PELMWebMeshProduct product;
  std::string error;
  ASSERT_TRUE(ReadProduct(Car().Text(), "gltf", product, error)) << error;
  // Car, FrontAxle, Wheel.1, part Wheel, node3, Body, part Shell.
  std::vector<std::string> names;
  // A part is listed right after the first instance that needs it, which shifts later nodes: the
  // unnamed wheel is glTF node 3, hence "node3", but stands at index 4 here.
  for (const auto& node : product.nodes) names.push_back(node.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Car", "FrontAxle", "Wheel.1", "Wheel", "node3", "Body", "Shell"}));
  EXPECT_EQ(product.nodes[2].reference, 3);
  EXPECT_EQ(product.nodes[4].reference, 3);  // one part for both wheels
  EXPECT_EQ(product.nodes[5].reference, 6);
  // The geometry sits on the part; the instance only refers to it.
  EXPECT_TRUE(product.nodes[2].meshes.empty());
  EXPECT_EQ(product.nodes[3].meshes.size(), 1u);
  // Product matrices are stored row by row, so the x, y and z offsets are at 3, 7 and 11. The 20
  // that glTF had at index 12 is therefore found at 3.
  EXPECT_FLOAT_EQ(product.nodes[2].matrix[3], 10.f);
  EXPECT_FLOAT_EQ(product.nodes[4].matrix[3], 20.f);
  EXPECT_FLOAT_EQ(product.nodes[1].matrix[11], 5.f);
  ASSERT_GE(product.materials.size(), 2u);
  EXPECT_EQ(product.materials[0].baseColor, (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(product.materials[1].baseColor, (std::array<float, 4>{0, 0, 1, 0.5f}));

  KORPtr<PELMWebProductNode> root;
  ASSERT_EQ(PELMWebMeshProductBuilder::MakeTree(product, nullptr, root, error), S_OK) << error;
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Name().ToUTF8(), "Car");
  PELMWebProductNode* axle = Child(root.Get(), 0);
  PELMWebProductNode* left = Child(axle, 0);
  PELMWebProductNode* right = Child(axle, 1);
  EXPECT_EQ(left->Name().ToUTF8(), "Wheel.1");
  ASSERT_NE(left->Reference(), nullptr);
  // Comparing pointers, not names: both wheels must refer to the very same part object.
  EXPECT_EQ(left->Reference(), right->Reference());
  EXPECT_EQ(left->Reference()->Name().ToUTF8(), "Wheel");
  EXPECT_EQ(left->Father(), axle);
  // An instance can be selected, but the part it refers to cannot.
  EXPECT_TRUE(KORQuery<KORIWebSelectable>(static_cast<KORIWebName*>(left)));
  EXPECT_FALSE(KORQuery<KORIWebSelectable>(static_cast<KORIWebName*>(left->Reference())));
  // The wheel's bag, under the axle's, holds a surface naming the part and
  // sharing the part's triangle set with the other wheel.
  auto* leftBag = dynamic_cast<KOR3DBagRep*>(left->Rep());
  auto* axleBag = dynamic_cast<KOR3DBagRep*>(axle->Rep());
  // The lines below dereference all four pointers, so the test stops here if one is null.
  ASSERT_TRUE(leftBag && axleBag && leftBag->GetMatrix() && axleBag->GetMatrix());
  EXPECT_EQ(axleBag->GetChildren().at(0), leftBag);
  // Each matrix is relative to the father: the wheel's bag holds only its own 10 in x, and the 5
  // in z stays on the axle's. Get(2, 3) is the flat index 2 * 4 + 3 = 11 checked above.
  EXPECT_FLOAT_EQ(leftBag->GetMatrix()->Get(0, 3), 10.f);
  EXPECT_FLOAT_EQ(axleBag->GetMatrix()->Get(2, 3), 5.f);
  auto* leftSurface = dynamic_cast<KORSurfacicRep*>(leftBag->GetChildren().at(0));
  auto* rightSurface = dynamic_cast<KORSurfacicRep*>(right->Rep()->GetChildren().at(0));
  ASSERT_TRUE(leftSurface && rightSurface);
  // Two surfaces over one triangle set: the wheels stay separate objects while their geometry is
  // stored once.
  EXPECT_NE(leftSurface, rightSurface);
  EXPECT_EQ(leftSurface->GetFace(0), rightSurface->GetFace(0));
  // The surface is identified by the part, "Wheel", and not by the instance, "Wheel.1".
  EXPECT_EQ(NameOf(leftSurface->GetIdentificator()->GetId()), "Wheel");
  const auto* set = dynamic_cast<const KORTriangleSet*>(leftSurface->GetFace(0));
  ASSERT_TRUE(set && set->HasColour());
  EXPECT_EQ(set->GetColour(), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(left->ShownTriangles(), 2u);
}

TEST(PELMWebMeshProductBuilder, OneRepresentationPlacesEveryMesh) {
  PELMWebMeshProduct product;
  std::string error;
  ASSERT_TRUE(ReadProduct(Car().Text(), "gltf", product, error)) << error;
  KORPtr<KORSurfacicRep> rep;
  // MakeRep is given the product to consume, so it must not be used after this call.
  ASSERT_EQ(PELMWebMeshProductBuilder::MakeRep(std::move(product), rep, error), S_OK) << error;
  // Two triangles for each of the three placed meshes: the shared wheel mesh counts twice, the
  // body once.
  EXPECT_EQ(rep->GetTriangleCount(), 6u);
  const KORMathBox3f box = rep->GetBoundingBox();
  EXPECT_FLOAT_EQ(box.GetMin().x, 0.f);
  // The wheel mesh reaches x 1 in its own coordinates, so the one placed at 20 ends at 21.
  EXPECT_FLOAT_EQ(box.GetMax().x, 21.f);  // the second wheel at x 20
  EXPECT_FLOAT_EQ(box.GetMax().z, 5.f);   // the axle's wheels at z 5
}

// Node 0 is the root, node 1 the shared part, and nodes 2 onwards the instances, so child i of the
// root is product node 2 + i.
TEST(PELMWebMeshProductBuilder, AWideNodeKeepsItsChildrenInOrder) {
  // A flat model of many parts under one node (the tree is made in time
  // linear in its nodes: no child is searched for among its brothers).
  constexpr std::uint32_t kParts = 100'000;
  PELMWebMeshProduct product;
  product.meshes.emplace_back();
  // Nine floats make three vertices; with no indices given they form one triangle.
  product.meshes[0].positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  product.nodes.resize(2 + kParts);
  product.nodes[0].name = "Top";
  product.nodes[1].name = "Tri";
  product.nodes[1].meshes = {0};
  for (std::uint32_t i = 0; i < kParts; ++i) {
    product.nodes[0].children.push_back(2 + i);
    product.nodes[2 + i].name = "P" + std::to_string(i);
    product.nodes[2 + i].reference = 1;
  }
  KORPtr<PELMWebProductNode> root;
  std::string error;
  ASSERT_EQ(PELMWebMeshProductBuilder::MakeTree(product, nullptr, root, error), S_OK) << error;
  // The part is not among the children, so the count is that of the instances. The test stops here
  // on a mismatch, before the indexing below could throw.
  ASSERT_EQ(root->Children().size(), kParts);
  // Both ends and the middle are sampled, which is enough to notice a reversed or shifted order.
  for (std::uint32_t i : {0u, 1u, kParts / 2, kParts - 1}) {
    PELMWebProductNode* child = Child(root.Get(), i);
    EXPECT_EQ(child->NameUTF8(), "P" + std::to_string(i));
    EXPECT_EQ(child->Father(), root.Get());
    EXPECT_EQ(child->Reference(), Child(root.Get(), 0)->Reference());
  }
}

TEST(PELMWebMeshProductBuilder, StlIsOnePartNamedByItsSolid) {
  PELMWebMeshProduct product;
  std::string error;
  const std::string stl =
      "solid Bracket\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
      "endsolid Bracket\n";
  ASSERT_TRUE(ReadProduct(stl, "stl", product, error)) << error;
  // The single node carries the mesh itself, without a separate part node. The reference checked
  // further down is thus made by MakeTree and not read from the product.
  ASSERT_EQ(product.nodes.size(), 1u);
  EXPECT_EQ(product.nodes[0].name, "Bracket");
  KORPtr<PELMWebProductNode> root;
  ASSERT_EQ(PELMWebMeshProductBuilder::MakeTree(product, nullptr, root, error), S_OK) << error;
  EXPECT_EQ(root->Name().ToUTF8(), "Bracket");
  ASSERT_NE(root->Reference(), nullptr);  // a part of its own
  EXPECT_EQ(root->Reference()->Name().ToUTF8(), "Bracket");
}

TEST(PELMWebMeshProductBuilder, BadProductsAreRefusedWithTheirReason) {
  // A product that MakeTree accepts, made afresh for each case so that one change cannot affect
  // the next. Node 2 hangs under no other node, which is allowed, and is there for the cases that
  // need a third node.
  const auto base = [] {
    PELMWebMeshProduct p;
    PELMWebMeshProduct::Mesh mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    p.meshes.push_back(mesh);
    p.nodes.resize(3);
    p.nodes[0].name = "Root";
    p.nodes[0].children = {1};
    p.nodes[1].name = "A";
    p.nodes[1].meshes = {0};
    p.nodes[2].name = "B";
    return p;
  };
  struct Case {
    const char* name;
    void (*spoil)(PELMWebMeshProduct&);
    const char* error;
  };
  // Each entry breaks one rule. "cyclic" makes 0 lead to 1 and back to 0, "shared" puts node 1
  // under both 0 and 2, and "broken mesh" names vertex 9 of a mesh with three.
  const Case cases[] = {
      {"cyclic", [](PELMWebMeshProduct& p) { p.nodes[1].children = {0}; }, "cyclic"},
      {"shared", [](PELMWebMeshProduct& p) { p.nodes[0].children = {1, 2}, p.nodes[2].children = {1}; }, "shared"},
      {"missing child", [](PELMWebMeshProduct& p) { p.nodes[1].children = {7}; }, "names child 7"},
      {"missing mesh", [](PELMWebMeshProduct& p) { p.nodes[1].meshes = {3}; }, "names mesh 3"},
      {"not a part", [](PELMWebMeshProduct& p) { p.nodes[0].reference = 1; }, "is not a part"},
      {"no triangle", [](PELMWebMeshProduct& p) { p.nodes[1].meshes.clear(); }, "no triangle"},
      {"broken mesh", [](PELMWebMeshProduct& p) { p.meshes[0].indices = {0, 1, 9}; }, "cannot be drawn"},
      {"too deep",
       [](PELMWebMeshProduct& p) {
         p.nodes.resize(2000);
         // Links 1 to 2 and so on up to 1999. With the link from 0 to 1 already in place this is a
         // chain of 2000 levels, and node 1 keeps its mesh, so a lack of triangles is not the
         // cause of the refusal.
         for (std::uint32_t i = 1; i + 1 < 2000; ++i) p.nodes[i].children = {i + 1};
       },
       "deeper than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PELMWebMeshProduct product = base();
    c.spoil(product);
    KORPtr<PELMWebProductNode> root;
    std::string error;
    EXPECT_EQ(PELMWebMeshProductBuilder::MakeTree(product, nullptr, root, error), E_FAIL);
    // A refused product leaves no partly built tree behind.
    EXPECT_FALSE(root);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // A material that does not exist is a note; the rest is built.
  PELMWebMeshProduct product = base();
  // The product lists no materials at all, so 4 is out of range.
  product.meshes[0].material = 4;
  KORPtr<PELMWebProductNode> root;
  std::string error;
  ASSERT_EQ(PELMWebMeshProductBuilder::MakeTree(product, nullptr, root, error), S_OK) << error;
  // MakeTree adds the note to the caller's product, so the product is still needed after the call.
  ASSERT_EQ(product.notes.size(), 1u);
  EXPECT_NE(product.notes[0].find("material 4"), std::string::npos);
}
