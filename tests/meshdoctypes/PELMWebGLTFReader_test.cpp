// Our own glTF reader against the model parser: on a table of models made
// here (both forms), the shipped glTF models, the fuzz seeds and a GLB of
// the translation service's writer, the product it makes is the product the
// parser's path makes (the graph check, the parser, the scene converter, as
// the reader process runs them), number for number. Layouts it leaves to
// the parser still load through the plug-in; hostile models are refused
// with a reason, quickly.
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "PELMWebCadProduct.h"
#include "PELMWebGLTFCheck.h"
#include "PELMWebGLTFReader.h"
#include "PELMWebGlbWriter.h"
#include "PELMWebGltfFixture.h"
#include "PELMWebMeshDocTypeTestSupport.h"
#include "PELMWebMeshReaders.h"
#include "PELMWebMeshSceneConverter.h"
#include "PELMWebNoFileIOSystem.h"
#include "PELMWebParserProduct.h"

namespace {

using namespace pelmweb_test;
using Result = PELMWebMeshReaders::Result;

// A glTF model put together by a test: one buffer, and the JSON of its
// parts as the test gives them.
struct Model {
  // The one buffer's bytes. View appends to it, and the offsets it writes are positions in this
  // string, so bytes already added must stay where they are.
  std::string bin;
  // Each string is one finished JSON value, and its place in the vector is the index other parts
  // name it by. An entry of scenes is a scene's list of root nodes, so the default is one scene
  // that shows node 0.
  std::vector<std::string> accessors, views, meshes, materials, nodes, scenes = {"[0]"};
  // The scene the model names as the one to show; a negative value leaves the member out of the
  // JSON.
  int scene = 0;
  std::string more;  // other top-level members, with their leading comma

  // A view of the bytes at `data`, 4-byte aligned; its index.
  int View(const void* data, std::size_t n, int stride = 0) {
    while (bin.size() % 4 != 0) bin += '\0';
    // The offset is taken after the padding and before the append. After a square's 48 bytes and
    // six one-byte indices the buffer holds 54 bytes, so the next view is padded to start at 56.
    views.push_back("{\"buffer\":0,\"byteOffset\":" + std::to_string(bin.size()) + ",\"byteLength\":" +
                    std::to_string(n) + (stride ? ",\"byteStride\":" + std::to_string(stride) : "") + "}");
    bin.append(static_cast<const char*>(data), n);
    return static_cast<int>(views.size()) - 1;
  }
  // Adds an accessor and gives its index. Nothing is checked against the view, so a test can
  // describe more elements than the view holds. An offset of 0 is left out, which glTF reads as 0.
  int Accessor(int view, int componentType, std::size_t count, const char* type, std::size_t offset = 0) {
    accessors.push_back("{\"bufferView\":" + std::to_string(view) + ",\"componentType\":" +
                        std::to_string(componentType) + ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type +
                        "\"" + (offset ? ",\"byteOffset\":" + std::to_string(offset) : "") + "}");
    return static_cast<int>(accessors.size()) - 1;
  }
  // A tightly packed view with a VEC3 accessor over it; the index returned is the accessor's. The
  // number of values should be a multiple of 3: twelve floats give a count of 4.
  int Floats(const std::vector<float>& values) {
    return Accessor(View(values.data(), values.size() * 4), 5126, values.size() / 3, "VEC3");
  }
  template <class T>
  int Indices(const std::vector<T>& values) {
    // The component type follows from the width of T: one byte is 5121, two bytes 5123, and any
    // other width is written as 5125, so T should be an unsigned type of 1, 2 or 4 bytes.
    const int type = sizeof(T) == 1 ? 5121 : sizeof(T) == 2 ? 5123 : 5125;
    return Accessor(View(values.data(), values.size() * sizeof(T)), type, values.size(), "SCALAR");
  }

  // Puts the parts together as one document. Every array is written, even an empty one. The binary
  // form leaves out the buffer's uri, which in a GLB means the bytes of the BIN chunk; the text
  // form carries the same bytes as a base64 data URI.
  std::string Json(bool binary) const {
    const auto join = [](const std::vector<std::string>& items) {
      std::string out;
      for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
      return out;
    };
    std::string scenesText;
    for (const std::string& s : scenes) scenesText += (scenesText.empty() ? "" : ",") + ("{\"nodes\":" + s + "}");
    // The byteLength is the size without padding. GlbOf may add up to three zero bytes to the
    // chunk, which glTF allows to be that much longer than the buffer.
    const std::string buffer = binary ? "{\"byteLength\":" + std::to_string(bin.size()) + "}"
                                      : "{\"byteLength\":" + std::to_string(bin.size()) +
                                            ",\"uri\":\"data:application/octet-stream;base64," + Base64Of(bin) + "\"}";
    return "{\"asset\":{\"version\":\"2.0\"}" + (scene >= 0 ? ",\"scene\":" + std::to_string(scene) : "") +
           ",\"scenes\":[" + scenesText + "],\"nodes\":[" + join(nodes) + "],\"meshes\":[" + join(meshes) +
           "],\"materials\":[" + join(materials) + "],\"accessors\":[" + join(accessors) + "],\"bufferViews\":[" +
           join(views) + "],\"buffers\":[" + buffer + "]" + more + "}";
  }
  std::string Gltf() const { return Json(false); }
  std::string Glb() const { return GlbOf(Json(true), bin); }

  // Wraps any JSON and body as a GLB; being static, it also serves tests whose JSON does not come
  // from a Model. Both parts are padded to 4 bytes first, so the lengths written below count the
  // padding: spaces keep the JSON valid, zeros fill the body.
  static std::string GlbOf(std::string json, std::string body) {
    while (json.size() % 4 != 0) json += ' ';
    while (body.size() % 4 != 0) body += '\0';
    std::string out = "glTF";
    // Writes the number's bytes as they lie in memory. GLB wants little-endian numbers, so this
    // needs a little-endian host.
    const auto u32 = [&out](std::size_t v) {
      const auto value = static_cast<std::uint32_t>(v);
      out.append(reinterpret_cast<const char*>(&value), 4);
    };
    u32(2);
    // The total counts the 12-byte file header and an 8-byte header for each chunk. JSON of 100
    // bytes with a body of 48 gives 12 + 8 + 100 + 8 + 48 = 176.
    u32(12 + 8 + json.size() + (body.empty() ? 0 : 8 + body.size()));
    u32(json.size());
    out += "JSON" + json;
    if (!body.empty()) {
      u32(body.size());
      // The length is given because the chunk type ends in a NUL, which appending a plain C string
      // would drop, shifting all that follows by one byte.
      out.append("BIN\0", 4);
      out += body;
    }
    return out;
  }
};

// The product the parser's path makes, as the reader process makes it:
// the graph check first.
bool ParserProductChecked(const std::string& bytes, const char* type, PELMWebMeshProduct& product,
                          std::string& error) {
  // The order matters: bytes the check refuses never reach the parser, and the error is then the
  // check's own.
  return PELMWebGLTFCheck::Check(bytes.data(), bytes.size(), error) && ParserProduct(bytes, type, product, error);
}

// Compares floats by their bytes, so 0.0 and -0.0 differ while a NaN equals an identical NaN; a
// comparison with == would do the opposite. Empty vectors are settled before memcmp, as their data
// pointer may be null.
template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Compares two products field by field. The sizes are asserted before each loop because the loop
// indexes both sides with one counter. A failed ASSERT leaves only this function, so the calling
// test goes on.
void ExpectSameProduct(const PELMWebMeshProduct& ours, const PELMWebMeshProduct& theirs) {
  ASSERT_EQ(ours.materials.size(), theirs.materials.size());
  for (std::size_t m = 0; m < ours.materials.size(); ++m) {
    SCOPED_TRACE("material " + std::to_string(m));
    EXPECT_EQ(ours.materials[m].name, theirs.materials[m].name);
    EXPECT_EQ(ours.materials[m].baseColor, theirs.materials[m].baseColor);
  }
  ASSERT_EQ(ours.meshes.size(), theirs.meshes.size());
  for (std::size_t m = 0; m < ours.meshes.size(); ++m) {
    SCOPED_TRACE("mesh " + std::to_string(m));
    const PELMWebMeshProduct::Mesh& a = ours.meshes[m];
    const PELMWebMeshProduct::Mesh& b = theirs.meshes[m];
    // Only the sizes are printed on a failure: they tell a missing or extra vertex from a changed
    // number without dumping whole arrays.
    EXPECT_TRUE(SameBits(a.positions, b.positions)) << a.positions.size() << " / " << b.positions.size();
    EXPECT_EQ(a.indices, b.indices);
    EXPECT_TRUE(SameBits(a.normals, b.normals)) << a.normals.size() << " / " << b.normals.size();
    EXPECT_EQ(a.binding, b.binding);
    EXPECT_EQ(a.vertexColors, b.vertexColors);
    EXPECT_EQ(a.material, b.material);
  }
  ASSERT_EQ(ours.nodes.size(), theirs.nodes.size());
  for (std::size_t n = 0; n < ours.nodes.size(); ++n) {
    SCOPED_TRACE("node " + std::to_string(n) + " " + theirs.nodes[n].name);
    const PELMWebMeshProduct::Node& a = ours.nodes[n];
    const PELMWebMeshProduct::Node& b = theirs.nodes[n];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.matrix, b.matrix);
    EXPECT_EQ(a.meshes, b.meshes);
    EXPECT_EQ(a.children, b.children);
    EXPECT_EQ(a.reference, b.reference);
  }
  // The notes must agree too, so a remark made by only one of the two paths counts as a difference
  // even when the geometry is equal.
  EXPECT_EQ(ours.notes, theirs.notes);
}

// Ours and the parser's on `bytes` of `type`: both read it, the same way.
void ExpectSameAsParser(const std::string& bytes, const char* type) {
  PELMWebMeshProduct ours, theirs;
  std::string ourError, theirError;
  // The parser has to succeed first. A model it refuses fails the test here instead of passing
  // with nothing compared.
  ASSERT_TRUE(ParserProductChecked(bytes, type, theirs, theirError)) << theirError;
  // Only kRead will do: with kNotOurs the model would have been left to the parser, and there
  // would be no product of ours to compare.
  ASSERT_EQ(PELMWebMeshReaders::ReadProduct(bytes.data(), bytes.size(), type, ours, ourError), Result::kRead)
      << ourError;
  ExpectSameProduct(ours, theirs);
}

// The four corners of a unit square in the plane z = 0, starting at x and going counter-clockwise.
// The indices 0,1,2 and 0,2,3 cut it into two triangles.
std::vector<float> Square(float x = 0) { return {x, 0, 0, x + 1, 0, 0, x + 1, 1, 0, x, 1, 0}; }

// A model with most of what the reader reads: named and unnamed nodes, TRS
// and matrix placements, a mesh shown by three instances, a mesh of two
// primitives, materials with and without base colour and a primitive with
// none, interleaved and strided attributes, indices of every width,
// non-indexed and soup-indexed primitives, non-unit normals, escaped names.
Model Assembly() {
  // Accessors are numbered in the order of the calls below: square is 0, the three index widths
  // are 1 to 3, ip is 4 and in is 5. Tests that change this model write 0 and 5 as plain numbers
  // in their JSON, so new accessors belong at the end.
  Model m;
  const int square = m.Floats(Square());
  const int square8 = m.Indices(std::vector<std::uint8_t>{0, 1, 2, 0, 2, 3});
  const int square16 = m.Indices(std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3, 3});  // a last incomplete triangle
  const int square32 = m.Indices(std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3});
  // Positions and normals interleaved, 24 bytes a vertex; normals of length 2.
  std::vector<float> interleaved;
  // Vertex v sits at (v, v*v, 1) with the normal (0, 0, 2): the vertices are (0,0,1), (1,1,1) and
  // (2,4,1).
  for (int v = 0; v < 3; ++v) interleaved.insert(interleaved.end(), {float(v), float(v * v), 1.f, 0.f, 0.f, 2.f});
  const int view = m.View(interleaved.data(), interleaved.size() * 4, 24);
  const int ip = m.Accessor(view, 5126, 3, "VEC3");
  // The same view read from byte 12, after the three position floats; the stride of 24 then leads
  // from one normal to the next.
  const int in = m.Accessor(view, 5126, 3, "VEC3", 12);
  // A soup given with indices 0..5, and one without indices.
  const int soup = m.Floats({0, 0, 2, 1, 0, 2, 0, 1, 2, 1, 0, 2, 1, 1, 2, 0, 1, 2});
  const int soupIndices = m.Indices(std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5});
  // Seven vertices used without indices: two whole triangles and one vertex left over, the
  // counterpart of the incomplete triangle in square16.
  const int seven = m.Floats({0, 0, 3, 1, 0, 3, 0, 1, 3, 1, 1, 3, 2, 1, 3, 2, 2, 3, 3, 3, 3});
  // Builds a primitive's JSON from accessor and material indices. A negative argument leaves that
  // member out, which is how the primitives without indices, material or normals are made.
  const auto primitive = [](int position, int indices, int material, int normal = -1) {
    return "{\"attributes\":{\"POSITION\":" + std::to_string(position) +
           (normal >= 0 ? ",\"NORMAL\":" + std::to_string(normal) : "") + "}" +
           (indices >= 0 ? ",\"indices\":" + std::to_string(indices) : "") +
           (material >= 0 ? ",\"material\":" + std::to_string(material) : "") + "}";
  };
  // Nodes name these by position. Mesh 0 is shown by nodes 3, 4 and 5, and mesh 1 joins an indexed
  // primitive with an interleaved one. Mesh 4 belongs to node 9 alone, which lies outside the
  // scene chosen below.
  m.meshes = {"{\"name\":\"Wheel\",\"primitives\":[" + primitive(square, square8, 1) + "]}",
              "{\"name\":\"Body-2\",\"primitives\":[" + primitive(square, square16, 0) + "," +
                  primitive(ip, -1, -1, in) + "]}",
              "{\"primitives\":[" + primitive(soup, soupIndices, 2) + "," + primitive(seven, -1, 1) + "]}",
              "{\"name\":\"Bolt\",\"primitives\":[" + primitive(square, square32, -1) + "]}",
              "{\"name\":\"Unused\",\"primitives\":[" + primitive(square, square8, 0) + "]}"};
  // Material 1 has a name but no colour, material 2 a colour but no name. Two of the latter's
  // components, 2.5 and -1, lie outside 0 to 1, so both paths have to treat such values alike.
  m.materials = {R"({"name":"Red","pbrMetallicRoughness":{"baseColorFactor":[1,0,0,1]}})",
                 R"({"name":"Plain"})",
                 R"({"pbrMetallicRoughness":{"baseColorFactor":[0.25,2.5,-1,0.5]}})"};
  // Node 0 is the root of everything but node 9. Node 2's matrix is written column by column, as
  // glTF has it, so its last four numbers move it by (10, 0.1, 0). Node 4 has no name, and its
  // rotation is not of unit length: the squares add up to 0.95.
  m.nodes = {R"({"name":"Car","children":[1,2,5,6]})",
             R"({"name":"Axle","children":[3,4],"translation":[0,0,5],"rotation":[0,0,0.7071068,0.7071068],"scale":[1,2,3]})",
             R"({"name":"Body","mesh":1,"matrix":[2,0,0,0, 0,2,0,0, 0,0,2,0, 10,0.1,0,1]})",
             R"({"name":"Wheel.1","mesh":0,"translation":[1.5,0,0]})",
             R"({"mesh":0,"rotation":[0.1,0.2,0.3,0.9]})",
             R"({"name":"Wheel.3","mesh":0,"scale":[0.5,0.5,0.5]})",
             R"({"name":"Gr\u00fcn \"7\"","children":[7,8]})",
             R"({"name":"nodes[12]","mesh":2})",
             R"({"name":"Bolt.1","mesh":3})",
             R"({"name":"Other","mesh":4})"};
  // Scene 0 shows only node 9 and scene 1 the assembly, so a reader that took the first scene
  // without looking at the scene member would give another tree.
  m.scenes = {"[9]", "[0]"};
  m.scene = 1;
  return m;
}

TEST(PELMWebGLTFReader, ReadsModelsAsTheParserDoes) {
  // Each change works on a fresh Assembly, so the rows do not affect one another.
  const auto with = [](auto change) {
    Model m = Assembly();
    change(m);
    return m;
  };
  const struct {
    const char* name;
    Model model;
  } rows[] = {
      {"an assembly", Assembly()},
      {"several roots", with([](Model& m) { m.scenes = {"[9]", "[1,6,2]"}; })},
      {"one root named ROOT", with([](Model& m) { m.nodes[0] = R"({"name":"ROOT","children":[1,2,5,6]})"; })},
      {"an unnamed root", with([](Model& m) { m.nodes[0] = R"({"children":[1,2,5,6]})"; })},
      {"the first scene by default", with([](Model& m) { m.scene = -1; })},
      {"a root that shows a mesh", with([](Model& m) { m.scenes = {"[8]"}; m.scene = 0; })},
      {"a mesh without primitives", with([](Model& m) { m.meshes[4] = R"({"name":"Empty","primitives":[]})";
                                                        // The chosen scene is still number 1, so node 9 is
                                                        // added to its roots; otherwise the changed mesh 4
                                                        // would not be shown at all.
                                                        m.scenes = {"[9]", "[0,9]"}; })},
      {"normals of another count", with([](Model& m) {
         // Accessor 0 holds four positions and accessor 5 three normals, so the two counts
         // disagree.
         m.meshes[4] = "{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":5}}]}";
         m.scenes = {"[9]", "[0,9]"};
       })},
      {"names with a NUL", with([](Model& m) { m.nodes[3] = R"({"name":"A\u0000B","mesh":0})";
                                               // In a raw string this stays the six characters of a
                                               // JSON escape; the NUL appears only once the JSON is
                                               // decoded.
                                               m.materials[1] = R"({"name":"\u0000"})"; })},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    {
      SCOPED_TRACE("glTF");
      ExpectSameAsParser(row.model.Gltf(), "gltf");
    }
    {
      SCOPED_TRACE("GLB");
      ExpectSameAsParser(row.model.Glb(), "glb");
    }
  }
}

// Models made at random (seeded): trees of named, unnamed and oddly named
// nodes, placements of numbers in every precision, meshes of several
// primitives, interleaved or not, indices of every width, normals of the
// right count or another, materials with colours in and out of range,
// scenes of some of the roots. Every one either both read, the same way, or
// both refuse.
TEST(PELMWebGLTFReader, ReadsRandomModelsAsTheParserDoes) {
  // The seed is fixed so that a failing round can be run again.
  std::mt19937 random(20270103);
  // Gives 0 to n - 1. It must not be called with 0, which would divide by zero.
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Gives a number as text, so that both readers must turn the same digits into the same value:
  // small integers from -5 to 5, fixed decimals, 17 significant digits, or a few special spellings
  // such as an exponent or a negative zero.
  const auto number = [&]() -> std::string {
    char text[64];
    switch (pick(4)) {
      case 0: return std::to_string(pick(11) - 5);
      // Zero to eight decimals of a value from -10 to 10: a draw of 13456 gives 3.456, printed as
      // 3.46 when two decimals are drawn.
      case 1: std::snprintf(text, sizeof text, "%.*f", pick(9), (pick(20001) - 10000) / 1000.0); return text;
      // Seventeen significant digits are enough to bring back any double exactly, so a parser that
      // rounds differently shows up.
      case 2: std::snprintf(text, sizeof text, "%.17g", (pick(2000001) - 1000000) / 997.0); return text;
      default: return std::vector<std::string>{"0.1", "1e-7", "-0.0", "123456789.123", "2.5e2"}[static_cast<std::size_t>(pick(5))];
    }
  };
  const auto numbers = [&](int n) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + number();
    return out + "]";
  };
  // Gives a whole name member with its trailing comma, or nothing. The caller must therefore put
  // another member after it, or the JSON would end in a comma.
  const auto name = [&](int i, const char* kind) -> std::string {
    switch (pick(8)) {
      case 0: return "";
      case 1: return R"("name":"",)";
      case 2: return "\"name\":\"" + std::string(kind) + "[" + std::to_string(pick(20)) + "]\",";
      case 3: return R"("name":"ROOT",)";
      case 4: return R"("name":"A\u0000B",)";
      case 5: return "\"name\":\"Gr\\u00fcn \\\"" + std::to_string(i) + "\\\" \\\\ /\",";
      // Only one digit is drawn, so nodes, meshes or materials of one model can end up with the
      // same name.
      case 6: return "\"name\":\"x-" + std::to_string(pick(10)) + "\",";
      default: return "\"name\":\"Part." + std::to_string(i) + "\",";
    }
  };
  // Counts the products compared, up to two a round: one for the text form and one for the GLB.
  int read = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Model m;
    const int meshCount = 1 + pick(4);
    for (int mesh = 0; mesh < meshCount; ++mesh) {
      std::string primitives;
      // About one mesh in twenty has no primitives at all.
      const int primitiveCount = pick(20) == 0 ? 0 : 1 + pick(3);
      for (int p = 0; p < primitiveCount; ++p) {
        const int vertices = 3 + pick(10);
        std::vector<float> positions;
        // Most of these sevenths have no exact binary form, so the low bits of the floats are in
        // use when the positions are compared bit for bit.
        for (int k = 0; k < 3 * vertices; ++k) positions.push_back(static_cast<float>(pick(2001) - 1000) / 7.f);
        std::string attributes;
        if (pick(3) == 0) {
          std::vector<float> both;
          for (int v = 0; v < vertices; ++v) {
            // Three position floats and then three normal floats for each vertex, which makes the
            // 24-byte stride. Vertex 2 takes the floats 6 to 8 of the positions.
            both.insert(both.end(), positions.begin() + 3 * v, positions.begin() + 3 * v + 3);
            for (int k = 0; k < 3; ++k) both.push_back(static_cast<float>(pick(21) - 10) / 3.f);
          }
          const int view = m.View(both.data(), both.size() * 4, 24);
          attributes = "\"POSITION\":" + std::to_string(m.Accessor(view, 5126, static_cast<std::size_t>(vertices), "VEC3")) +
                       ",\"NORMAL\":" + std::to_string(m.Accessor(view, 5126, static_cast<std::size_t>(vertices), "VEC3", 12));
        } else {
          attributes = "\"POSITION\":" + std::to_string(m.Floats(positions));
          if (pick(3) == 0) {
            // One time in four there is one normal too few. With at least three vertices, two
            // normals or more always remain.
            std::vector<float> normals(3 * static_cast<std::size_t>(pick(4) == 0 ? vertices - 1 : vertices));
            for (float& n : normals) n = static_cast<float>(pick(21) - 10) / 4.f;
            attributes += ",\"NORMAL\":" + std::to_string(m.Floats(normals));
          }
        }
        std::string primitive = "{\"attributes\":{" + attributes + "}";
        if (pick(10) < 7) {
          std::vector<std::uint32_t> indices;
          // From 3 to 20 indices, often not a multiple of three, so a last incomplete triangle is
          // common.
          const int count = 3 + pick(18);
          // Both branches stay below the number of vertices, which is at most 12, so the values
          // also fit the one-byte form chosen below. The first branch gives runs in rising order,
          // the second lets a triangle name a vertex twice.
          for (int k = 0; k < count; ++k) indices.push_back(pick(5) == 0 ? static_cast<std::uint32_t>(k % vertices)
                                                                         : static_cast<std::uint32_t>(pick(vertices)));
          int accessor = 0;
          if (pick(3) == 0) {
            accessor = m.Indices(std::vector<std::uint8_t>(indices.begin(), indices.end()));
          } else if (pick(2) == 0) {
            accessor = m.Indices(std::vector<std::uint16_t>(indices.begin(), indices.end()));
          } else {
            accessor = m.Indices(indices);
          }
          primitive += ",\"indices\":" + std::to_string(accessor);
        }
        // Materials 0 to 2 can be named before they are made, as three are always added after the
        // meshes.
        if (pick(10) < 7) primitive += ",\"material\":" + std::to_string(pick(3));
        primitives += (p ? "," : "") + primitive + "}";
      }
      std::string text = "{" + name(mesh, "meshes") + "\"primitives\":[" + primitives + "]}";
      m.meshes.push_back(text);
    }
    for (int material = 0; material < 3; ++material) {
      std::string text = "{" + name(material, "materials");
      if (pick(10) < 7) text += "\"pbrMetallicRoughness\":{\"baseColorFactor\":" + numbers(4) + "},";
      text += "\"doubleSided\":true}";
      m.materials.push_back(text);
    }
    const int nodeCount = 1 + pick(12);
    std::vector<std::vector<int>> children(static_cast<std::size_t>(nodeCount));
    std::vector<int> roots;
    for (int n = 0; n < nodeCount; ++n) {
      // A node's parent is drawn from the nodes before it, so the graph has no cycle and no node
      // has two parents. Node 0 is always a root, so there is a root to show.
      if (n > 0 && pick(10) < 7)
        children[static_cast<std::size_t>(pick(n))].push_back(n);
      else
        roots.push_back(n);
    }
    // A second pass, because a node's children all come after it and its list is complete only
    // once the first pass is over.
    for (int n = 0; n < nodeCount; ++n) {
      std::string text = "{" + name(n, "nodes");
      if (pick(10) < 6) text += "\"mesh\":" + std::to_string(pick(meshCount)) + ",";
      // Either a matrix or the separate placements, since glTF does not allow both on a node. The
      // sixteen numbers are random, so the matrix need not be a plain rotation, scale and move.
      if (pick(10) < 3) {
        text += "\"matrix\":" + numbers(16) + ",";
      } else {
        if (pick(2)) text += "\"translation\":" + numbers(3) + ",";
        if (pick(2)) text += "\"rotation\":" + numbers(4) + ",";
        if (pick(2)) text += "\"scale\":" + numbers(3) + ",";
      }
      std::string list;
      for (const int c : children[static_cast<std::size_t>(n)]) list += (list.empty() ? "" : ",") + std::to_string(c);
      // The children list is written even when empty, and the nested extras have to be skipped
      // without disturbing what is read around them.
      text += "\"children\":[" + list + "],\"extras\":{\"a\":[1,[2,{\"b\":null}]]}}";
      m.nodes.push_back(text);
    }
    // Takes away the default scene, which would otherwise stand before the random ones and shift
    // their indices.
    m.scenes.clear();
    for (int scene = 1 + pick(3); scene-- > 0;) {
      std::vector<int> shown = roots;
      std::shuffle(shown.begin(), shown.end(), random);
      // Keeps at least one root and at most all of them. The shuffle before it makes the choice
      // and the order of the roots random.
      shown.resize(1 + static_cast<std::size_t>(pick(static_cast<int>(shown.size()))));
      std::string list;
      for (const int r : shown) list += (list.empty() ? "" : ",") + std::to_string(r);
      m.scenes.push_back("[" + list + "]");
    }
    // One time in four the scene member is left out, which tests the default choice as well.
    m.scene = pick(4) == 0 ? -1 : pick(static_cast<int>(m.scenes.size()));
    for (const bool binary : {false, true}) {
      const std::string bytes = binary ? m.Glb() : m.Gltf();
      const char* type = binary ? "glb" : "gltf";
      PELMWebMeshProduct ours, theirs;
      std::string ourError, theirError;
      const bool parsed = ParserProductChecked(bytes, type, theirs, theirError);
      const Result result = PELMWebMeshReaders::ReadProduct(bytes.data(), bytes.size(), type, ours, ourError);
      // Here either refusal of ours will do, kBad or kNotOurs; only a product made from a model
      // the parser refuses would be a disagreement.
      if (!parsed) {
        EXPECT_NE(result, Result::kRead) << "the parser refuses it: " << theirError;
        continue;
      }
      // The one refusal of ours the parser does not share: an index past
      // the vertices (it drops that triangle).
      if (result == Result::kBad && ourError.find("names vertex") != std::string::npos) continue;
      ASSERT_EQ(result, Result::kRead) << ourError << "\n" << bytes;
      ExpectSameProduct(ours, theirs);
      ++read;
    }
  }
  // Keeps the test from passing when nearly all models are refused: of up to 600 products, at
  // least 100 must really have been compared.
  EXPECT_GE(read, 100);
}

// The shipped models and the seeds the parser reads.
TEST(PELMWebGLTFReader, ReadsTheShippedModelsAndSeedsAsTheParserDoes) {
  const std::string source = PELMWEB_TEST_SOURCE_DIR;
  std::vector<std::filesystem::path> files = {source + "/examples/models/car.gltf",
                                              source + "/examples/models/stepped-block.glb"};
  for (const char* folder : {"/fuzz/corpus/gltf", "/fuzz/corpus/glb"})
    for (const auto& entry : std::filesystem::directory_iterator(source + folder)) files.push_back(entry.path());
  int read = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const std::string bytes = FileBytes(file.string());
    // The type comes from the file's extension alone, so a seed without one is read as text glTF
    // whichever folder it lies in.
    const std::string type = file.extension() == ".glb" ? "glb" : "gltf";
    PELMWebMeshProduct ours, theirs;
    std::string ourError, theirError;
    // Our reader runs on every file, the regression seeds included; only the parser's call further
    // down is skipped for those.
    const Result result = PELMWebMeshReaders::ReadProduct(bytes.data(), bytes.size(), type.c_str(), ours, ourError);
    // The files that once crashed the parser are refused through the
    // plug-in (PELMWebMeshReaderIsolation); never parsed in this process.
    if (file.filename().string().rfind("regression-", 0) == 0) {
      EXPECT_NE(result, Result::kRead);
      continue;
    }
    const bool parsed = ParserProductChecked(bytes, type.c_str(), theirs, theirError);
    if (parsed) {
      ASSERT_EQ(result, Result::kRead) << ourError;
      ExpectSameProduct(ours, theirs);
      ++read;
    } else {
      EXPECT_NE(result, Result::kRead) << "the parser refuses it: " << theirError;
    }
  }
  // The two shipped models alone do not reach three, so at least one seed has to be read as well.
  EXPECT_GE(read, 3);
}

// A GLB as the translation service writes it: names, parts shown by several
// instances, matrices, colours, the asset's extras.
TEST(PELMWebGLTFReader, ReadsTheTranslationServicesGlbAsTheParserDoes) {
  PELMWebCadProduct cad;
  cad.fileUnit = "inch";
  PELMWebCadProduct::Patch red, blue;
  red.color = {1, 0, 0, 1};
  red.positions = {0, 0, 0, 25.4f, 0, 0, 0, 25.4f, 0};
  red.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  red.indices = {0, 1, 2};
  // The copy takes over red's normals and indices; only the colour, now half transparent, and the
  // positions are replaced.
  blue = red;
  blue.color = {0, 0, 1, 0.5f};
  blue.positions = {0, 0, 10, 5, 0, 10, 0, 5, 10};
  // Nodes name a part by its position here. The last part has no patches, so an instance without
  // any geometry also goes through the writer.
  cad.parts = {{"Wheel", {red, blue}}, {"Frame", {red}}, {"Nothing", {}}};
  cad.nodes.resize(5);
  cad.nodes[0] = {"Cart", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 2, 3, 4}, -1};
  // These matrices are written row by row, with the move in the fourth column: a quarter turn
  // about z and a move by (10, 0, 0.25). A glTF matrix goes column by column, so a mix-up of the
  // two orders would show in the comparison. The last number is the part, -1 for the pure group
  // above.
  cad.nodes[1] = {"Wheel.1", {0, -1, 0, 10, 1, 0, 0, 0, 0, 0, 1, 0.25, 0, 0, 0, 1}, {}, 0};
  cad.nodes[2] = {"Wheel.2", {1, 0, 0, -10, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {}, 0};
  cad.nodes[3] = {"Frame", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 3, 0, 0, 0, 1}, {}, 1};
  cad.nodes[4] = {"Nothing.1", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {}, 2};
  cad.roots = {0};
  std::ostringstream out;
  std::string why;
  ASSERT_TRUE(PELMWebGlbWriter::Write(cad, out, why)) << why;
  ExpectSameAsParser(out.str(), "glb");
}

// The smallest model that draws: view 0, accessor 0, mesh 0 and node 0, with no indices, normals
// or material. The rows that change it count on these numbers; the next accessor added becomes 1.
Model Simple() {
  Model m;
  m.Floats(Square());
  m.meshes = {R"({"primitives":[{"attributes":{"POSITION":0}}]})"};
  m.nodes = {R"({"name":"Only","mesh":0})"};
  return m;
}

// What our reader leaves to the parser: kNotOurs, and the plug-in still
// loads it through the reader process.
TEST(PELMWebGLTFReader, LeavesOtherLayoutsToTheParser) {
  const auto with = [](auto change) {
    Model m = Simple();
    change(m);
    return m.Gltf();
  };
  const struct {
    const char* name;
    std::string bytes;
    bool loads;
  } rows[] = {
      {"a triangle strip", with([](Model& m) { m.meshes = {R"({"primitives":[{"attributes":{"POSITION":0},"mode":5}]})"}; }),
       true},
      {"vertex colours", with([](Model& m) {
         // Sixteen floats are four RGBA colours in 64 bytes, one for each corner of the square.
         const std::vector<float> colours(16, 0.5f);
         m.Accessor(m.View(colours.data(), 64), 5126, 4, "VEC4");
         m.meshes = {R"({"primitives":[{"attributes":{"POSITION":0,"COLOR_0":1}}]})"};
       }),
       true},
      {"an extension that may change geometry",
       with([](Model& m) { m.more = R"(,"extensionsUsed":["EXT_mesh_gpu_instancing"])"; }), true},
      {"a sparse accessor", with([](Model& m) {
         // Replaces one position: vertex 2, at (1, 1, 0), becomes (0.5, 0.5, 1).
         const std::uint8_t index = 2;
         const float value[3] = {0.5f, 0.5f, 1};
         const int indices = m.View(&index, 1);
         const int values = m.View(value, sizeof value);
         // Inserted just before the accessor's closing brace, which makes it one more member of
         // accessor 0.
         m.accessors[0].insert(m.accessors[0].size() - 1,
                               ",\"sparse\":{\"count\":1,\"indices\":{\"bufferView\":" + std::to_string(indices) +
                                   ",\"componentType\":5121},\"values\":{\"bufferView\":" + std::to_string(values) + "}}");
       }),
       true},
      {"a buffer in a file of its own", [] {
         std::string text = Simple().Gltf();
         // Swaps the whole data URI, up to its closing quote, for a file name. A model loaded from
         // memory has no such file beside it, so this row expects the plug-in's load to fail too.
         const std::size_t uri = text.find("data:");
         text.replace(uri, text.find('"', uri) - uri, "model.bin");
         return text;
       }(),
       false},
  };
  // No spare reader is left behind for the tests that count them.
  ScopedEnv noSpare("PELMWEB_MESH_READER_SPARE", "0");
  KORPtr<KORIWebDocType> docType = MakeDocType("GLTF_plugin", "PELMWebGLTFDocType");
  ASSERT_TRUE(docType);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PELMWebMeshProduct product;
    std::string error;
    // The reader must step aside with kNotOurs and say why. With kBad the model would count as
    // broken, although most of these rows are expected to load.
    EXPECT_EQ(PELMWebMeshReaders::ReadProduct(row.bytes.data(), row.bytes.size(), "gltf", product, error),
              Result::kNotOurs);
    EXPECT_FALSE(error.empty());
    // The rows are const, so the load is given a writable copy.
    std::string bytes = row.bytes;
    KORIWebPSNode_var root;
    EXPECT_EQ(docType->LoadAssemblyFromBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), nullptr, root),
              row.loads ? S_OK : E_FAIL)
        << LastError(docType);
  }
}

// Primitives that share one large array make a copy each: beyond a bound of
// the model's size they are left to the reader process (and its limits),
// before anything is allocated.
TEST(PELMWebGLTFReader, LeavesArraysSharedBeyondItsBoundToTheReader) {
  Model m;
  // 300000 positions take 3.6 MB. Copied for each of the 100000 primitives below they would take
  // 360 GB, from a file of only a few megabytes.
  std::vector<float> positions(3 * 300000, 1.f);
  m.Floats(positions);
  std::string primitives;
  for (int p = 0; p < 100000; ++p) primitives += (p ? "," : "") + std::string(R"({"attributes":{"POSITION":0}})");
  m.meshes = {"{\"primitives\":[" + primitives + "]}"};
  m.nodes = {R"({"mesh":0})"};
  const std::string bytes = m.Glb();
  const auto start = std::chrono::steady_clock::now();
  PELMWebMeshProduct product;
  std::string error;
  EXPECT_EQ(PELMWebMeshReaders::ReadProduct(bytes.data(), bytes.size(), "glb", product, error), Result::kNotOurs);
  // The wording is checked so that the model is turned down for its size and not for some other
  // layout.
  EXPECT_NE(error.find("would take more than"), std::string::npos) << error;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0);
}

// Hostile models: each refused with its reason, quickly, none crashing.
TEST(PELMWebGLTFReader, RefusesHostileModels) {
  const auto nodes = [](std::size_t n, auto node) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += (i ? "," : "") + node(i);
    return text;
  };
  // Puts node and scene lists into the fixture's text by replacing two exact pieces, 10 and 13
  // characters long. If the fixture spelled them otherwise, find would give npos and replace would
  // throw.
  const auto model = [](const std::string& nodesText, const std::string& scene = "[0]") {
    GltfFixture f;
    std::string text = f.Text();
    text.replace(text.find("\"nodes\":[]"), 10, "\"nodes\":[" + nodesText + "]");
    text.replace(text.find("{\"nodes\":[0]}"), 13, "{\"nodes\":" + scene + "}");
    return text;
  };
  // Two hundred thousand arrays, each inside the last, placed in extras: a reader that recursed
  // once per level without a bound could run out of stack.
  std::string deepJson = "{\"asset\":{\"version\":\"2.0\"},\"extras\":";
  deepJson += std::string(200000, '[') + std::string(200000, ']') + "}";
  Model big;
  big.nodes = {R"({"mesh":0})"};
  const int positions = big.Floats(Square());
  // The view still holds four positions in 48 bytes, while the accessor now claims 2^30 of them,
  // or 12 GiB. The size has to be compared with the view before memory is taken for it.
  big.accessors[static_cast<std::size_t>(positions)] =
      R"({"bufferView":0,"componentType":5126,"count":1073741824,"type":"VEC3"})";
  big.meshes = {R"({"primitives":[{"attributes":{"POSITION":0}}]})"};
  std::string chunks = Model::GlbOf(GltfFixture{{R"({"mesh":0})"}}.Text(), "");
  // Each round adds a chunk of length zero, which is only its 8-byte header. The explicit length
  // keeps the NULs that make up the chunk's size.
  for (int i = 0; i < 100000; ++i) chunks.append(std::string("\0\0\0\0XTRA", 8));
  const auto length = static_cast<std::uint32_t>(chunks.size());
  // The total length stands at byte 8 of the header and was written before the chunks were added,
  // so it is set again to cover them.
  std::memcpy(chunks.data() + 8, &length, 4);
  Model outOfRange;
  outOfRange.nodes = {R"({"mesh":0})"};
  const int p = outOfRange.Floats(Square());
  // The square has vertices 0 to 3, so 4 is the first index past the end.
  const int i = outOfRange.Indices(std::vector<std::uint16_t>{0, 1, 4});
  outOfRange.meshes = {"{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) +
                       "},\"indices\":" + std::to_string(i) + "}]}"};
  const struct {
    const char* name;
    const char* type;
    std::string bytes;
    const char* reason;
    // Rows that leave this out get true. Where it is false, our reader's own result is left open,
    // and only the plug-in as a whole has to refuse the model.
    bool ours = true;  // refused by our reader itself
  } rows[] = {
      {"a cycle", "gltf", model(nodes(3, [](std::size_t k) { return "{\"children\":[" + std::to_string((k + 1) % 3) + "]}"; })),
       "cyclic"},
      {"a shared node", "gltf", model(R"({"children":[1,2]},{"children":[2]},{"mesh":0})"), "is shared"},
      {"a root that is a child", "gltf", model(R"({"children":[1]},{"mesh":0})", "[0,1]"), "is shared"},
      {"too deep", "gltf",
       model(nodes(1100, [](std::size_t k) { return k + 1 < 1100 ? "{\"children\":[" + std::to_string(k + 1) + "]}" : std::string("{\"mesh\":0}"); })),
       "deeper than 1024"},
      {"too many nodes", "gltf", model(nodes(1000001, [](std::size_t) { return std::string("{}"); })),
       "1000001 nodes, more than 1000000"},
      {"a missing mesh", "gltf", model(R"({"mesh":3})"), "names mesh 3, which does not exist"},
      {"a missing material", "gltf", [] {
         // The fixture's mesh still names material 0 once the list of materials is emptied.
         GltfFixture f;
         f.nodes = {R"({"mesh":0})"};
         f.materials = {};
         return f.Text();
       }(), "names material 0, which does not exist"},
      {"2^30 positions in 48 bytes", "glb", big.Glb(), "runs past the end of its buffer view"},
      {"an index past the vertices", "glb", outOfRange.Glb(), "names vertex 4"},
      {"100k empty chunks", "glb", chunks, ""},
      {"200k-deep JSON", "gltf", deepJson, ""},
      {"a name that is not UTF-8", "gltf", model("{\"name\":\"\xff\xfe\",\"mesh\":0}"), "", false},
  };
  ScopedEnv noSpare("PELMWEB_MESH_READER_SPARE", "0");
  KORPtr<KORIWebDocType> gltf = MakeDocType("GLTF_plugin", "PELMWebGLTFDocType");
  KORPtr<KORIWebDocType> glb = MakeDocType("GLB_plugin", "PELMWebGLBDocType");
  ASSERT_TRUE(gltf && glb);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto start = std::chrono::steady_clock::now();
    PELMWebMeshProduct product;
    std::string error;
    const Result result = PELMWebMeshReaders::ReadProduct(row.bytes.data(), row.bytes.size(), row.type, product, error);
    if (row.ours) {
      EXPECT_NE(result, Result::kRead);
    }
    // With a reason given, the refusal must be kBad and carry it; without one, kNotOurs is
    // accepted as well.
    if (*row.reason != '\0') {
      EXPECT_EQ(result, Result::kBad);
      EXPECT_NE(error.find(row.reason), std::string::npos) << error;
    }
    // A reference, so LastError below asks the very object that did the load.
    KORPtr<KORIWebDocType>& docType = std::strcmp(row.type, "glb") == 0 ? glb : gltf;
    std::string bytes = row.bytes;
    KORIWebPSNode_var root;
    EXPECT_EQ(docType->LoadAssemblyFromBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), nullptr, root),
              E_FAIL);
    const std::string said = LastError(docType);
    // Searching backwards from position 0 can only match at the start, so this tests the beginning
    // of the message, which is the same for both types.
    EXPECT_EQ(said.rfind("cannot read the GL", 0), 0u) << said;
    EXPECT_NE(said.find(row.reason), std::string::npos) << said;
    // The clock started before the direct read, so the bound covers both that and the load through
    // the plug-in.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0);
  }
}

}  // namespace
