// Bad model bytes given to the mesh document type components: each is
// refused with E_FAIL, no representation and a reason, and nothing crashes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PELMWebMeshDocTypeTestSupport.h"

// The model parser (a system library, not built with the sanitizers) loses
// the mesh it was building when ASCII STL breaks off inside a facet; the
// leak checker is told to pass over what that library allocates.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  // The sanitizer runtime looks this function up by its unmangled name, hence the C linkage and
  // default visibility. A leak is passed over when a frame of its allocation stack matches the
  // pattern, so leaks allocated outside that library are still reported.
  return "leak:libassimp.so\n";
}

namespace {

using namespace pelmweb_test;

// The standard fixes the output of mt19937, so a seed gives the same bytes on each platform and a
// failing case can be repeated. n must be at least 1, since the first byte is overwritten.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  // Masking the engine's output keeps the bytes repeatable; the standard distributions may differ
  // between library implementations.
  for (char& c : s) c = static_cast<char>(rng() & 0xff);
  // Not mistaken for ASCII STL or for a glTF or zip signature.
  s[0] = '\x01';
  return s;
}

// A binary STL header announcing `count` triangles, followed by
// `triangles` zero triangles.
std::string StlHeader(std::uint32_t count, std::size_t triangles) {
  // The filler must not begin with "solid", the word that opens ASCII STL.
  std::string bytes(80, 'h');
  // The explicit length keeps the zero bytes of the count. They go out in the host's order, which
  // is the format's order only on a little-endian machine.
  bytes.append(reinterpret_cast<const char*>(&count), 4);
  // A record is 12 floats and 2 attribute bytes, so StlHeader(10, 3) is 84 + 150 = 234 bytes long
  // where ten triangles need 584.
  bytes.append(50 * triangles, '\0');
  return bytes;
}

// The model is a std::string because it may hold zero bytes; the other fields point to literals.
struct Case {
  const char* name;
  const char* plugin;
  const char* className;
  std::string bytes;
  const char* reason;  // a part of the error text ("": the parser's own words)
};

// Lengths matter here as much as contents. The wrapping case is 84 + 4 = 88 bytes long, so a size
// worked out in 32 bits would take it for complete. The truncated GLB states its length, 22,
// because its literal holds zero bytes: a 12-byte header announcing 0x7fffffff bytes, an 8-byte
// chunk header announcing 16, and 2 bytes of content.
std::vector<Case> Cases() {
  const char* stl = "STL_plugin";
  const char* stlClass = "PELMWebSTLDocType";
  const char* obj = "OBJ_plugin";
  const char* objClass = "PELMWebOBJDocType";
  return {
      {"STL: empty", stl, stlClass, "", "empty"},
      {"STL: too short for either form", stl, stlClass, "abc", "neither ASCII STL"},
      {"STL: binary, truncated", stl, stlClass, StlHeader(10, 3), "truncated"},
      {"STL: binary, count beyond any data", stl, stlClass, StlHeader(0xffffffffu, 3), "4294967295 triangles"},
      // 84 + 50 * 85899346 wraps to 88 in 32 bits.
      {"STL: binary, count wrapping 32 bits", stl, stlClass, StlHeader(85899346u, 0) + "1234", "truncated"},
      {"STL: binary, no triangle", stl, stlClass, StlHeader(0, 0), "no triangle"},
      {"STL: random bytes", stl, stlClass, RandomBytes(4096, 1), "is not an STL file: the binary data is truncated"},
      {"STL: ASCII, header only", stl, stlClass, "solid x\n", ""},
      {"STL: ASCII, cut in a facet", stl, stlClass, "solid x\nfacet normal 0 0 1\nouter loop\nvertex 1 2\n", ""},
      {"STL: ASCII, coordinates not numbers", stl, stlClass,
       "solid x\nfacet normal 0 0 1\nouter loop\nvertex nan 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
       "endsolid x\n",
       "finite"},
      {"OBJ: random bytes", obj, objClass, RandomBytes(4096, 2), "is not an OBJ file"},
      {"OBJ: vertices, no face", obj, objClass, "v 0 0 0\nv 1 0 0\nv 0 1 0\n", "no triangle"},
      {"OBJ: lines only", obj, objClass, "v 0 0 0\nv 1 0 0\nl 1 2\n", "no triangle"},
      {"OBJ: face naming a missing vertex", obj, objClass, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99\n", ""},
      {"OBJ: negative index beyond the start", obj, objClass, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -9\n", ""},
      {"PLY: header that never ends", "PLY_plugin", "PELMWebPLYDocType", "ply\nformat ascii 1.0\n", "end_header"},
      {"PLY: end_header inside a comment", "PLY_plugin", "PELMWebPLYDocType",
       "ply\nformat ascii 1.0\ncomment no end_header here\n", "end_header"},
      {"PLY: not PLY", "PLY_plugin", "PELMWebPLYDocType", RandomBytes(4096, 6), "\"ply\" line"},
      {"PLY: face naming a missing vertex", "PLY_plugin", "PELMWebPLYDocType",
       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
       "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n",
       "names vertex 7"},
      {"glTF: not JSON", "GLTF_plugin", "PELMWebGLTFDocType", "{\"asset\":", ""},
      {"glTF: buffer in a local file", "GLTF_plugin", "PELMWebGLTFDocType",
       R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
          "meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
          "buffers":[{"byteLength":36,"uri":"/etc/passwd"}],
          "bufferViews":[{"buffer":0,"byteLength":36}],
          "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}]})",
       ""},
      {"GLB: random bytes", "GLB_plugin", "PELMWebGLBDocType", RandomBytes(4096, 3), ""},
      {"GLB: header announcing more than it holds", "GLB_plugin", "PELMWebGLBDocType",
       std::string("glTF\x02\0\0\0\xff\xff\xff\x7f\x10\0\0\0JSON{}", 22), ""},
  };
}

// Each case gets a component of its own, so no error text can carry over from the case before.
TEST(PELMWebMeshDocTypeBadInput, EachIsRefusedWithAReason) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    KORPtr<KORIWebDocType> docType = MakeDocType(c.plugin, c.className);
    ASSERT_TRUE(docType);
    KORRep* rep = reinterpret_cast<KORRep*>(0x1);  // must be cleared
    EXPECT_EQ(docType->GetRepFromBuffer(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()), rep), E_FAIL);
    EXPECT_EQ(rep, nullptr);
    const std::string error = LastError(docType);
    // Searching backwards from position 0 can match only there, which makes this a prefix test.
    EXPECT_EQ(error.rfind("cannot read the ", 0), 0u) << error;
    // An empty reason is found in any text, so for those cases the checks around this one decide.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // The 7 is the length of "model: ". If that begins at position 20, the text must have at least
    // 28 characters, so one or more follow it.
    EXPECT_GT(error.size(), error.find("model: ") + 7) << "no reason given";
  }
}

// The rows share one component, so each failure must replace the error text of the row before.
TEST(PELMWebMeshDocTypeBadInput, BadArgumentsFilesAndSizes) {
  KORPtr<KORIWebDocType> stl = MakeDocType("STL_plugin", "PELMWebSTLDocType");
  ASSERT_TRUE(stl);
  TempFolder folder;
  struct Row {
    const char* name;
    // A plain function pointer: the lambdas below capture nothing and get the component, folder
    // and result pointer as arguments.
    HRESULT (*call)(KORIWebDocType&, const TempFolder&, KORRep*&);
    const char* reason;
  };
  // The sizes given need not match the data: 300 << 20 is 314572800, which still fits a signed
  // 32-bit size, while "solid" has only five characters.
  const Row rows[] = {
      {"null data",
       [](KORIWebDocType& d, const TempFolder&, KORRep*& r) { return d.GetRepFromBuffer(nullptr, 100, r); }, "empty"},
      {"negative size",
       [](KORIWebDocType& d, const TempFolder&, KORRep*& r) { return d.GetRepFromBuffer("solid", -5, r); }, "negative"},
      // The size is refused before a byte is read.
      {"beyond the size limit",
       [](KORIWebDocType& d, const TempFolder&, KORRep*& r) { return d.GetRepFromBuffer("solid", 300 << 20, r); },
       "limit"},
      {"missing file",
       [](KORIWebDocType& d, const TempFolder& f, KORRep*& r) {
         return d.GetRepFromFile(KORUnicodeString((f / "missing.stl").c_str()), r);
       },
       "cannot be opened"},
      {"a folder",
       [](KORIWebDocType& d, const TempFolder& f, KORRep*& r) {
         return d.GetRepFromFile(KORUnicodeString(f.Path().c_str()), r);
       },
       "not a regular file"},
      {"empty file",
       [](KORIWebDocType& d, const TempFolder& f, KORRep*& r) {
         // The file is written just before it is read, so it exists and the refusal can only
         // concern its contents.
         WriteTextFile(f / "empty.stl", "");
         return d.GetRepFromFile(KORUnicodeString((f / "empty.stl").c_str()), r);
       },
       "empty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starting from null, the check below shows that no representation was handed out; the buffer
    // test above covers the clearing of an old value.
    KORRep* rep = nullptr;
    EXPECT_EQ(row.call(*stl, folder, rep), E_FAIL);
    EXPECT_EQ(rep, nullptr);
    EXPECT_NE(LastError(stl).find(row.reason), std::string::npos) << LastError(stl);
  }
}

}  // namespace
