// Reading a binary STL model of one million triangles (50 MB, made in
// memory) through the STL document type plug-in, as the viewer does it
// (KORGetEntryPoint on the library the container names, the component made
// by class name, GetRepFromBuffer, the representation released), against
// the model parser reading the same bytes directly with the same
// post-processing. The last line gives
//   ratio stl_1m_import = reference time / plug-in time (goal 0.8)
// from rounds that alternate which side runs first, best round of each.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "BenchDocType.h"
#include "BenchRatio.h"
#include "KORComponent.h"
#include "KORIWebDocType.h"
#include "KORPtr.h"
#include "KORRep.h"
#include "KORSurfacicRep.h"

namespace {

constexpr std::uint32_t kTriangles = 1'000'000;
constexpr const char* kLibrary = "libPELMWebSTLDocType.so";
constexpr const char* kClass = "PELMWebSTLDocType";

// A wavy surface of kTriangles triangles (a 1000 x 500 grid of squares, two
// triangles each), as binary STL.
const std::string& Model() {
  static const std::string bytes = [] {
    std::string out(84 + 50 * static_cast<std::size_t>(kTriangles), '\0');
    std::memcpy(out.data(), "benchmark surface", 17);
    std::memcpy(out.data() + 80, &kTriangles, 4);
    char* p = out.data() + 84;
    auto height = [](int i, int j) { return static_cast<float>((i * 7 + j * 13) % 17) * 0.25f; };
    for (int j = 0; j < 500; ++j) {
      for (int i = 0; i < 1000; ++i) {
        const float a[3] = {float(i), float(j), height(i, j)}, b[3] = {float(i + 1), float(j), height(i + 1, j)};
        const float c[3] = {float(i + 1), float(j + 1), height(i + 1, j + 1)};
        const float d[3] = {float(i), float(j + 1), height(i, j + 1)};
        const float* tris[2][3] = {{a, b, c}, {a, c, d}};
        for (const auto& t : tris) {
          const float normal[3] = {0, 0, 1};
          std::memcpy(p, normal, 12);
          for (int k = 0; k < 3; ++k) std::memcpy(p + 12 + 12 * k, t[k], 12);
          p += 50;
        }
      }
    }
    return out;
  }();
  return bytes;
}

// Through the plug-in; the triangle count it read.
std::size_t PluginImport(const std::string& bytes) {
  return bench_doctype::RepTriangles(kLibrary, kClass, "stl", bytes);
}

// The parser directly, with the plug-in's post-processing.
std::size_t ReferenceImport(const std::string& bytes) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), aiProcess_Triangulate, "stl");
  return (scene && scene->mNumMeshes > 0) ? scene->mMeshes[0]->mNumFaces : 0;
}

void BM_PluginImport(benchmark::State& state) {
  const std::string& bytes = Model();
  for (auto _ : state)
    if (PluginImport(bytes) != kTriangles) state.SkipWithError("the plug-in did not read the model");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_ReferenceImport(benchmark::State& state) {
  const std::string& bytes = Model();
  for (auto _ : state)
    if (ReferenceImport(bytes) != kTriangles) state.SkipWithError("the parser did not read the model");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_PluginImport)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReferenceImport)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (!bench_doctype::RunBenchmarks(argc, argv)) return 1;

  const std::string& bytes = Model();
  if (PluginImport(bytes) != kTriangles || ReferenceImport(bytes) != kTriangles) {
    std::printf("ratio stl_1m_import = 0 (goal 0.8): the model was not read\n");
    return 1;
  }
  double plugin = 1e30, reference = 1e30;
  for (int round = 0; round < 8; ++round) {
    if (round % 2 == 0) {
      plugin = std::min(plugin, bench_ratio::SecondsOf([&] { return PluginImport(bytes); }));
      reference = std::min(reference, bench_ratio::SecondsOf([&] { return ReferenceImport(bytes); }));
    } else {
      reference = std::min(reference, bench_ratio::SecondsOf([&] { return ReferenceImport(bytes); }));
      plugin = std::min(plugin, bench_ratio::SecondsOf([&] { return PluginImport(bytes); }));
    }
  }
  std::printf("plug-in %.1f ms, parser alone %.1f ms\n", plugin * 1e3, reference * 1e3);
  std::printf("ratio stl_1m_import = %.2f (goal 0.8)\n", reference / plugin);
  return 0;
}
