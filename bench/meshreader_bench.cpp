// Reading a binary glTF model of one million triangles (an indexed grid
// with vertex normals, made in memory) through the GLB document type
// plug-in, as the viewer does it, against the model parser reading the same
// bytes in this process and the same triangle set made from its arrays. The
// plug-in reads GLB with our own glTF reader in the viewer (format check,
// reader, triangle set); only the layouts it leaves go to the reader process
// (format check, sealed memory file, the reader with its limits and filter,
// the product mapped back). The line keeps its name, and measures what a
// user gets:
//   ratio glb_1m_isolated_read = in-process parser time / plug-in time (goal 0.9)
// from rounds that alternate which side runs first, best round of each.
//
// Each load is timed whole, from the bytes to the triangle set. What is not
// timed is the pause before each load, on both sides alike, as between
// loads in real use.
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <assimp/Importer.hpp>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchDocType.h"
#include "BenchRatio.h"
#include "KORComponent.h"
#include "KORIWebDocType.h"
#include "KORPtr.h"
#include "KORRep.h"
#include "KORSurfacicRep.h"
#include "KORTriangleSet.h"

namespace {

constexpr int kColumns = 1000;
constexpr int kRows = 500;
constexpr std::size_t kTriangles = 2u * kColumns * kRows;
constexpr const char* kLibrary = "libPELMWebGLTFDocTypes.so";
constexpr const char* kClass = "PELMWebGLBDocType";

void Append(std::string& out, const void* data, std::size_t n) { out.append(static_cast<const char*>(data), n); }

// A wavy surface of (kColumns + 1) x (kRows + 1) vertices with normals and
// two triangles per square, as GLB.
const std::string& Model() {
  static const std::string bytes = [] {
    std::string bin;
    const std::uint32_t vertices = (kColumns + 1) * (kRows + 1);
    for (int j = 0; j <= kRows; ++j)
      for (int i = 0; i <= kColumns; ++i) {
        const float p[3] = {float(i), float(j), static_cast<float>((i * 7 + j * 13) % 17) * 0.25f};
        Append(bin, p, sizeof p);
      }
    for (std::uint32_t v = 0; v < vertices; ++v) {
      const float n[3] = {0, 0, 1};
      Append(bin, n, sizeof n);
    }
    for (int j = 0; j < kRows; ++j)
      for (int i = 0; i < kColumns; ++i) {
        const std::uint32_t a = j * (kColumns + 1) + i, b = a + 1, c = a + kColumns + 2, d = a + kColumns + 1;
        const std::uint32_t t[6] = {a, b, c, a, c, d};
        Append(bin, t, sizeof t);
      }
    const std::size_t positions = 12u * vertices;
    const std::string json =
        "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1},\"indices\":2}]}],"
        "\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + "}],"
        "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":" + std::to_string(positions) +
        "},{\"buffer\":0,\"byteOffset\":" + std::to_string(positions) + ",\"byteLength\":" + std::to_string(positions) +
        "},{\"buffer\":0,\"byteOffset\":" + std::to_string(2 * positions) + ",\"byteLength\":" +
        std::to_string(bin.size() - 2 * positions) + "}],"
        "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":" + std::to_string(vertices) +
        ",\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[" + std::to_string(kColumns) + "," + std::to_string(kRows) +
        ",4]},{\"bufferView\":1,\"componentType\":5126,\"count\":" + std::to_string(vertices) +
        ",\"type\":\"VEC3\"},{\"bufferView\":2,\"componentType\":5125,\"count\":" + std::to_string(3 * kTriangles) +
        ",\"type\":\"SCALAR\"}]}";
    std::string text = json + std::string((4 - json.size() % 4) % 4, ' ');
    const std::uint32_t jsonLength = static_cast<std::uint32_t>(text.size());
    const std::uint32_t binLength = static_cast<std::uint32_t>(bin.size());
    const std::uint32_t total = 12 + 8 + jsonLength + 8 + binLength;
    std::string out;
    Append(out, "glTF", 4);
    const std::uint32_t header[2] = {2, total};
    Append(out, header, sizeof header);
    Append(out, &jsonLength, 4);
    Append(out, "JSON", 4);
    out += text;
    Append(out, &binLength, 4);
    Append(out, "BIN\0", 4);
    out += bin;
    return out;
  }();
  return bytes;
}

// Through the plug-in (and its reader process); the triangle count read.
std::size_t IsolatedRead(const std::string& bytes) {
  return bench_doctype::RepTriangles(kLibrary, kClass, "glb", bytes);
}

// The parser in this process, and the same triangle set made from its
// arrays.
std::size_t InProcessRead(const std::string& bytes) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "glb");
  if (scene == nullptr || scene->mNumMeshes != 1) return 0;
  const aiMesh& mesh = *scene->mMeshes[0];
  const float* p = reinterpret_cast<const float*>(mesh.mVertices);
  const float* n = reinterpret_cast<const float*>(mesh.mNormals);
  std::vector<std::uint32_t> indices;
  indices.reserve(3 * std::size_t{mesh.mNumFaces});
  for (unsigned int f = 0; f < mesh.mNumFaces; ++f)
    indices.insert(indices.end(), mesh.mFaces[f].mIndices, mesh.mFaces[f].mIndices + 3);
  KORPtr<KORTriangleSet> set = KORTriangleSet::Create(
      std::vector<float>(p, p + 3 * std::size_t{mesh.mNumVertices}), std::move(indices),
      std::vector<float>(n, n + 3 * std::size_t{mesh.mNumVertices}), KORTriangleSet::NormalBinding::kPerVertex);
  return set ? set->GetTriangleCount() : 0;
}

void BM_IsolatedRead(benchmark::State& state) {
  for (auto _ : state)
    if (IsolatedRead(Model()) != kTriangles) state.SkipWithError("the plug-in did not read the model");
}

void BM_InProcessRead(benchmark::State& state) {
  for (auto _ : state)
    if (InProcessRead(Model()) != kTriangles) state.SkipWithError("the parser did not read the model");
}

BENCHMARK(BM_IsolatedRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InProcessRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (!bench_doctype::RunBenchmarks(argc, argv)) return 1;
  const std::string& bytes = Model();
  if (IsolatedRead(bytes) != kTriangles || InProcessRead(bytes) != kTriangles) {
    std::printf("ratio glb_1m_isolated_read = 0 (goal 0.9): the model was not read\n");
    return 1;
  }
  const bench_ratio::Times times = bench_ratio::Alternate([&] { return IsolatedRead(bytes); },
                                                         [&] { return InProcessRead(bytes); }, 1, 10,
                                                         std::chrono::milliseconds(300));
  std::printf("isolated %.1f ms, in process %.1f ms\n", times.project * 1e3, times.reference * 1e3);
  bench_ratio::Report("glb_1m_isolated_read", times.Ratio(), 0.9);
  bench_ratio::PrintLines();
  return 0;
}
