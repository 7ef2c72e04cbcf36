// Our own mesh readers on small models made here: binary STL fed whole and
// in blocks of every size, ASCII STL in its variants, PLY in each encoding
// and the common layouts, and hostile counts refused before anything is
// allocated.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "PELMWebBinarySTLReader.h"
#include "PELMWebMeshProductBuilder.h"
#include "PELMWebMeshReaders.h"
#include "PELMWebPLYReader.h"

namespace {

using Result = PELMWebMeshReaders::Result;

// Binary STL of `count` triangles announced and `present` written, triangle
// t having corners (t, 0, 0), (t + 1, 0, 0), (t, 1, 0).
// Its header opens with "solid" when `solid`, like ASCII STL: the size
// decides then.
std::string BinaryStl(std::uint32_t count, std::uint32_t present, const std::string& trailer = "", bool solid = true) {
  std::string bytes(80, 'h');
  // Replacing five characters with five keeps the header at 80 bytes, so the count stays at offset
  // 80 and the first triangle at offset 84.
  if (solid) bytes.replace(0, 5, "solid");
  // The count goes in as the caller gives it, whatever is written after it, so a row can announce
  // more triangles than it holds.
  bytes.append(reinterpret_cast<const char*>(&count), 4);
  for (std::uint32_t t = 0; t < present; ++t) {
    // The normal comes first, then the three corners: 12 floats, 48 bytes. With the two bytes
    // appended below, a triangle takes 50 bytes, so seven of them make 84 + 350 = 434 bytes before
    // any trailer.
    const float values[12] = {0, 0, 1, float(t), 0, 0, float(t + 1), 0, 0, float(t), 1, 0};
    bytes.append(reinterpret_cast<const char*>(values), sizeof values);
    bytes.append(2, '\0');
  }
  return bytes + trailer;
}

// Nine floats for each triangle, without the normal. Corners that neighbours share are repeated:
// for two triangles the list is 0 0 0, 1 0 0, 0 1 0, then 1 0 0, 2 0 0, 1 1 0.
std::vector<float> ExpectedCorners(std::uint32_t count) {
  std::vector<float> out;
  for (std::uint32_t t = 0; t < count; ++t) out.insert(out.end(), {float(t), 0, 0, float(t + 1), 0, 0, float(t), 1, 0});
  return out;
}

Result Read(const std::string& bytes, const char* type, PELMWebMeshProduct& product, std::string& error) {
  // The length travels with the pointer because binary models hold zero bytes, at which a C string
  // would end.
  return PELMWebMeshReaders::ReadProduct(bytes.data(), bytes.size(), type, product, error);
}

TEST(PELMWebMeshReaders, BinaryStlInBlocksOfAnySize) {
  const std::string bytes = BinaryStl(7, 7, "extra bytes after the last triangle");
  // The sizes surround the 50 bytes of a triangle. Blocks of 1 and 3 split single floats, 49 and
  // 51 move the cut by one byte from triangle to triangle, 50 keeps step with them, and 4096 hands
  // over everything in one call.
  for (const std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{49}, std::size_t{50}, std::size_t{51},
                                  std::size_t{4096}}) {
    SCOPED_TRACE(block);
    PELMWebBinarySTLReader reader;
    char header[PELMWebBinarySTLReader::kHeaderSize];
    std::memcpy(header, bytes.data(), sizeof header);
    std::string error;
    // Start gets the size of the whole model, not of the header, so the announced count can be
    // compared with it before any triangle arrives.
    ASSERT_TRUE(reader.Start(header, bytes.size(), error)) << error;
    // The last block is shortened to what is left of the string. The trailer is fed as well, so
    // the reader has to stop taking corners after the seventh triangle.
    for (std::size_t at = sizeof header; at < bytes.size(); at += block)
      reader.Feed(bytes.data() + at, std::min(block, bytes.size() - at));
    PELMWebMeshProduct product;
    ASSERT_TRUE(reader.Finish(product, error)) << error;
    ASSERT_EQ(product.meshes.size(), 1u);
    EXPECT_EQ(product.meshes[0].positions, ExpectedCorners(7));
    // No indices: the positions stand for themselves, three corners to a triangle, 63 floats for
    // the seven triangles.
    EXPECT_TRUE(product.meshes[0].indices.empty());
    ASSERT_EQ(product.nodes.size(), 1u);
    EXPECT_EQ(product.nodes[0].meshes, std::vector<std::uint32_t>{0});
  }
}

TEST(PELMWebMeshReaders, BinaryStlCountsAreCheckedBeforeAnythingIsMade) {
  // The rows set the announced count against the real size. Five triangles need 84 + 250 = 334
  // bytes and four give 284; 4294967295 triangles would need over 200 GB and the row has 184
  // bytes. A count of zero fits its 84 bytes exactly and is still refused, as there is nothing to
  // show.
  struct Row {
    const char* name;
    std::string bytes;
    const char* reason;
  } rows[] = {
      {"count near 2^32", BinaryStl(0xffffffffu, 2, "", false), "4294967295 triangles"},
      {"one triangle short", BinaryStl(5, 4, "", false), "truncated"},
      // Opening with "solid" and not fitting its count, it is text.
      {"one triangle short, opening with solid", BinaryStl(5, 4), "no facet"},
      {"no triangle", std::string(80, 'x') + std::string(4, '\0'), "no triangle"},
      {"shorter than a header", "abc", "neither ASCII STL"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PELMWebMeshProduct product;
    std::string error;
    EXPECT_EQ(Read(row.bytes, "stl", product, error), Result::kBad);
    // Only a part of the message is compared, so its wording can change around the words that tell
    // one refusal from another.
    EXPECT_NE(error.find(row.reason), std::string::npos) << error;
  }
  // Fed fewer bytes than announced, the stream reader says so at the end.
  const std::string bytes = BinaryStl(3, 3);
  PELMWebBinarySTLReader reader;
  char header[PELMWebBinarySTLReader::kHeaderSize];
  std::memcpy(header, bytes.data(), sizeof header);
  std::string error;
  ASSERT_TRUE(reader.Start(header, bytes.size(), error));
  // Start was told of all 234 bytes and accepted them, so only Finish can notice the shortfall.
  // The 120 bytes from offset 84 hold two whole triangles and 20 bytes of the third, which must
  // not be counted.
  reader.Feed(bytes.data() + 84, 120);
  PELMWebMeshProduct product;
  EXPECT_FALSE(reader.Finish(product, error));
  EXPECT_NE(error.find("2 of its 3 triangles"), std::string::npos) << error;
}

TEST(PELMWebMeshReaders, AsciiStlVariantsAndFaults) {
  // One well-formed facet, shared by several rows. Its corners are the ones compared at the end of
  // the test, so the upper case row spells out the same triangle.
  const std::string facet =
      "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 1 0 0\n  vertex 0 1 0\n endloop\nendfacet\n";
  struct Row {
    const char* name;
    std::string text;
    std::size_t triangles;  // 0: refused
    const char* reason;
  } rows[] = {
      {"plain", "solid part\n" + facet + "endsolid part\n", 1, ""},
      {"two solids, no last endsolid", "solid a\n" + facet + "endsolid a\nsolid b\n" + facet + facet, 3, ""},
      {"upper case, CRLF, tabs, signs and exponents",
       "SOLID X\r\nFACET NORMAL 0 0 1\r\n\tOUTER LOOP\r\n\tVERTEX +0 0 0\r\n\tVERTEX 1e0 0 0\r\n"
       "\tVERTEX 0 1.0E+0 -0\r\n\tENDLOOP\r\nENDFACET\r\nENDSOLID X\r\n",
       1, ""},
      {"four corners", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                       "vertex 1 1 0\nendloop\nendfacet\n",
       0, "line 7: a facet has more than three corners"},
      {"two corners", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\nendfacet\n", 0,
       "not three"},
      {"a coordinate that is no number", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 zero 0\n", 0, "line 4"},
      {"cut inside a facet", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 1 2", 0, "not a number"},
      {"header only", "solid x\n", 0, "no facet"},
      {"words after endsolid", "solid a\n" + facet + "endsolid a\ngarbage\n", 0, "expected \"solid\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PELMWebMeshProduct product;
    std::string error;
    const Result result = Read(row.text, "stl", product, error);
    if (row.triangles == 0) {
      EXPECT_EQ(result, Result::kBad);
      EXPECT_NE(error.find(row.reason), std::string::npos) << error;
      // A refused model has no mesh to look at, so the checks below, which index the first one,
      // are skipped.
      continue;
    }
    ASSERT_EQ(result, Result::kRead) << error;
    // All solids of a text end up in the first mesh: the row with two solids has 1 + 2 facets and
    // expects 27 floats there.
    EXPECT_EQ(product.meshes[0].positions.size(), 9 * row.triangles);
    // Comparing the first facet covers the number forms too: +0, 1e0 and 1.0E+0 must give 0, 1 and
    // 1, and -0 compares equal to 0.
    EXPECT_EQ(std::vector<float>(product.meshes[0].positions.begin(), product.meshes[0].positions.begin() + 9),
              (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
  }
}

// A PLY model: `header` lines between the format line and end_header, then
// the data.
std::string Ply(const char* format, const std::string& header, const std::string& data) {
  // Each line in `header` has to end with its own line end, since end_header follows directly. The
  // comment line goes into every model built here, so the reader must step over it each time.
  return std::string("ply\nformat ") + format + " 1.0\ncomment made by the test\n" + header + "end_header\n" + data;
}

// Binary values in the byte order of `big`.
class Packer {
 public:
  explicit Packer(bool big) : _big(big) {}
  // The type of the argument decides how many bytes are written, so callers cast each value to the
  // type its property has in the header. A plain int would add four bytes where a uchar is
  // declared and shift all that follows.
  template <class T>
  Packer& operator<<(T value) {
    char b[sizeof(T)];
    std::memcpy(b, &value, sizeof b);
    // The bytes are reversed only when the wanted order differs from the host's. On a
    // little-endian host the uint16 value 3 is 03 00 in memory and becomes 00 03 for a big-endian
    // model.
    if (_big != (std::endian::native == std::endian::big)) std::reverse(b, b + sizeof b);
    _bytes.append(b, sizeof b);
    return *this;
  }
  const std::string& Bytes() const { return _bytes; }

 private:
  bool _big;
  std::string _bytes;
};

// Four vertices (normals, colours, an extra property), a quad and a
// triangle, and an element the reader skips.
const char* const kPlyHeader =
    "element vertex 4\nproperty float x\nproperty float y\nproperty float z\nproperty float nx\n"
    "property float ny\nproperty float nz\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n"
    "property float confidence\nelement face 2\nproperty uchar flags\nproperty list uchar ushort vertex_indices\n"
    "element edge 1\nproperty int vertex1\nproperty int vertex2\n";

std::string BinaryPly(bool big) {
  Packer p(big);
  const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // The values follow the property order of kPlyHeader without padding: six floats, three colour
  // bytes and a float, 31 bytes a vertex. The normal has length 2 on purpose, to show that the
  // reader scales it, and red runs 0, 10, 20, 30 to tell the vertices apart.
  for (int v = 0; v < 4; ++v)
    p << corners[v][0] << corners[v][1] << corners[v][2] << 0.f << 0.f << 2.f << std::uint8_t(10 * v)
      << std::uint8_t(20) << std::uint8_t(30) << 0.5f;
  // The flags byte stands before the list, so the reader has to skip it to find the count. The
  // quad takes 1 + 1 + 4 * 2 = 10 bytes, the triangle below 8.
  p << std::uint8_t(0) << std::uint8_t(4) << std::uint16_t(0) << std::uint16_t(1) << std::uint16_t(2)
    << std::uint16_t(3);
  p << std::uint8_t(0) << std::uint8_t(3) << std::uint16_t(0) << std::uint16_t(2) << std::uint16_t(3);
  p << std::int32_t(0) << std::int32_t(1);
  return Ply(big ? "binary_big_endian" : "binary_little_endian", kPlyHeader, p.Bytes());
}

TEST(PELMWebMeshReaders, PlyLayoutsInEachEncoding) {
  const std::string ascii = Ply("ascii", kPlyHeader,
                                "0 0 0 0 0 2 0 20 30 0.5\n1 0 0 0 0 2 10 20 30 0.5\n1 1 0 0 0 2 20 20 30 .5\n"
                                "0 1 0 0 0 2 30 20 30 0.5\n0 4 0 1 2 3\n0 3 0 2 3\n0 1\n");
  // One model in three encodings, so a single set of expected values serves them all.
  const std::pair<const char*, std::string> models[] = {
      {"ascii", ascii}, {"little endian", BinaryPly(false)}, {"big endian", BinaryPly(true)}};
  for (const auto& [name, bytes] : models) {
    SCOPED_TRACE(name);
    PELMWebMeshProduct product;
    std::string error;
    ASSERT_EQ(Read(bytes, "ply", product, error), Result::kRead) << error;
    const PELMWebMeshProduct::Mesh& mesh = product.meshes.at(0);
    EXPECT_EQ(mesh.positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
    // The quad 0 1 2 3 is cut from its first corner into 0 1 2 and 0 2 3; the last three indices
    // are the separate triangle.
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 2, 3}));
    EXPECT_EQ(mesh.binding, KORTriangleSet::NormalBinding::kPerVertex);
    EXPECT_EQ(mesh.normals, (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));  // made of unit length
    // The header declares no alpha, so each colour gets 255 as its fourth byte.
    EXPECT_EQ(mesh.vertexColors,
              (std::vector<std::uint8_t>{0, 20, 30, 255, 10, 20, 30, 255, 20, 20, 30, 255, 30, 20, 30, 255}));
    std::string repError;
    KORPtr<KORSurfacicRep> rep;
    EXPECT_EQ(PELMWebMeshProductBuilder::MakeRep(product, rep, repError), S_OK) << repError;
  }
  // Positions alone, as doubles, with float colours and alpha: per-triangle
  // normals, colours scaled to bytes.
  PELMWebMeshProduct product;
  std::string error;
  // This face list is named vertex_index, where the model above says vertex_indices; both names
  // have to be accepted.
  ASSERT_EQ(Read(Ply("ascii",
                     "element vertex 3\nproperty double x\nproperty double y\nproperty double z\n"
                     "property float red\nproperty float green\nproperty float blue\nproperty float alpha\n"
                     "element face 1\nproperty list uint int vertex_index\n",
                     "0 0 0 1 0 0 1\n1 0 0 0 1 0 1\n0 1 0 0 0 1 0.5\n3 0 1 2\n"),
                 "ply", product, error),
            Result::kRead)
      << error;
  EXPECT_EQ(product.meshes[0].binding, KORTriangleSet::NormalBinding::kPerTriangle);
  EXPECT_TRUE(product.meshes[0].normals.empty());
  // Alpha 0.5 gives 0.5 * 255 = 127.5, which is cut down to 127 and not rounded up.
  EXPECT_EQ(product.meshes[0].vertexColors,
            (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 127}));
}

TEST(PELMWebMeshReaders, PlyHostileAndForeignHeaders) {
  // A vertex takes 12 bytes in binary form with these properties. Two need 24 and the row has 20;
  // in the row of exactly 12 bytes the vertex fits, but nothing is left for the announced face.
  const std::string xyz = "property float x\nproperty float y\nproperty float z\n";
  const std::string faces = "element face 1\nproperty list uchar int vertex_indices\n";
  // kBad is expected for data that is broken or gives no triangles, kNotOurs for forms this reader
  // does not take: another version, triangle strips, positions as lists.
  struct Row {
    const char* name;
    std::string bytes;
    PELMWebPLYReader::Result result;
    const char* reason;
  } rows[] = {
      {"element vertex twice",
       "ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\nelement vertex 1000\n"
       "property float x\nend_header\n",
       PELMWebPLYReader::Result::kBad, "element vertex twice"},
      {"vertex count near 2^64", Ply("binary_little_endian", "element vertex 18446744073709551615\n" + xyz + faces, ""),
       PELMWebPLYReader::Result::kBad, "18446744073709551615 items"},
      {"vertex count past the data", Ply("binary_little_endian", "element vertex 2\n" + xyz + faces, std::string(20, '\0')),
       PELMWebPLYReader::Result::kBad, "more data than the 20 bytes"},
      {"list count of 5e8", Ply("ascii", "element vertex 3\n" + xyz + faces, "0 0 0\n1 0 0\n0 1 0\n500000000 0 1 2\n"),
       PELMWebPLYReader::Result::kBad, "count that the data cannot hold"},
      {"binary list count past the data",
       Ply("binary_little_endian", "element vertex 1\n" + xyz + faces,
           std::string(12, '\0') + "\xff" + std::string(8, '\0')),
       PELMWebPLYReader::Result::kBad, "count that the data cannot hold"},
      {"index past the vertices", Ply("ascii", "element vertex 3\n" + xyz + faces, "0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n"),
       PELMWebPLYReader::Result::kBad, "names vertex 3"},
      {"negative index", Ply("ascii", "element vertex 3\n" + xyz + faces, "0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n"),
       PELMWebPLYReader::Result::kBad, "names vertex -1"},
      {"binary data cut short", Ply("binary_big_endian", "element vertex 1\n" + xyz + faces, std::string(12, '\0')),
       PELMWebPLYReader::Result::kBad, "more data than the 12 bytes"},
      {"a value that is no number", Ply("ascii", "element vertex 3\n" + xyz + faces, "0 0 0\n1 0 x\n0 1 0\n3 0 1 2\n"),
       PELMWebPLYReader::Result::kBad, "not a number"},
      {"no position", Ply("ascii", "element vertex 3\nproperty float x\n" + faces, "0\n1\n2\n3 0 1 2\n"),
       PELMWebPLYReader::Result::kBad, "no x, y and z"},
      {"points alone", Ply("ascii", "element vertex 3\n" + xyz, "0 0 0\n1 0 0\n0 1 0\n"),
       PELMWebPLYReader::Result::kBad, "no triangle"},
      {"unknown type", Ply("ascii", "element vertex 3\nproperty float128 x\n", ""), PELMWebPLYReader::Result::kBad,
       "not PLY"},
      {"unknown format", "ply\nformat ebcdic 1.0\nend_header\n", PELMWebPLYReader::Result::kBad, "unknown format"},
      {"header that never ends", "ply\nformat ascii 1.0\nelement vertex 1\n", PELMWebPLYReader::Result::kBad,
       "end_header"},
      {"not ply", "solid x\n", PELMWebPLYReader::Result::kBad, "\"ply\" line"},
      {"another version", "ply\nformat ascii 2.0\nend_header\n", PELMWebPLYReader::Result::kNotOurs, "version"},
      {"triangle strips",
       Ply("ascii", "element vertex 3\n" + xyz + "element tristrips 1\nproperty list int int vertex_indices\n",
           "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"),
       PELMWebPLYReader::Result::kNotOurs, "strips"},
      {"positions as lists", Ply("ascii", "element vertex 1\nproperty list uchar float x\n" + faces, "1 0\n3 0 0 0\n"),
       PELMWebPLYReader::Result::kNotOurs, "is a list"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PELMWebMeshProduct product;
    std::string error;
    // The PLY reader is called directly, not through Read above, because the rows expect its own
    // result type.
    EXPECT_EQ(PELMWebPLYReader::Read(row.bytes.data(), row.bytes.size(), product, error), row.result);
    // A reason is expected with kNotOurs as well as with kBad.
    EXPECT_NE(error.find(row.reason), std::string::npos) << error;
  }
}

}  // namespace
