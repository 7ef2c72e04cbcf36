// Building the product structure of a glTF assembly of 10,000 nodes (a
// fleet of 100 groups of 99 parts, each an instance of one of 20 box meshes
// in 5 colours; made in memory) and its representations, against the model
// parser importing the same bytes itself. Our side is measured twice: in
// process, the path the plug-in takes (the format check and our own glTF
// reader, the product's model objects and representations, all released),
// and through the glTF document type plug-in as the viewer does it (the
// component made by class name, LoadAssemblyFromBuffer). The last lines
// give
//   ratio gltf_10k_nodes_product = parser time / in-process time (goal 0.8),
//     both in processor time of the thread, the median of the rounds' ratios
//   ratio gltf_10k_nodes_memory = parser scene bytes / product bytes (goal 0.33:
//     the product takes at most three times the parser's scene)
// with the plug-in's time and the memory per node of each, from sixteen
// rounds that alternate which side runs first (the times printed: the best
// round of each).
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchDocType.h"
#include "BenchRatio.h"
#include "BenchHeap.h"
#include "KORComponent.h"
#include "KORIWebDocType.h"
#include "KORIWebPSNode.h"
#include "KORPtr.h"
#include "PELMWebMeshImport.h"
#include "PELMWebMeshProductBuilder.h"

namespace {

constexpr int kGroups = 100;
constexpr int kPartsPerGroup = 99;
constexpr int kNodes = 1 + kGroups + kGroups * kPartsPerGroup;
constexpr int kMeshes = 20;
constexpr const char* kLibrary = "libPELMWebGLTFDocTypes.so";
constexpr const char* kClass = "PELMWebGLTFDocType";

std::string Base64(const std::string& bytes) {
  static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[v & 63] : '=';
  }
  return out;
}

const std::string& Model() {
  static const std::string text = [] {
    // One box (8 corners, 12 triangles) per mesh, of its own size.
    std::string buffer;
    std::string accessors, views, meshes;
    const int faces[12][3] = {{0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}, {0, 1, 5}, {0, 5, 4},
                              {2, 6, 7}, {2, 7, 3}, {0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}};
    for (int m = 0; m < kMeshes; ++m) {
      const float s = 0.5f + 0.05f * m;
      const std::size_t positionsAt = buffer.size();
      for (int c = 0; c < 8; ++c) {
        const float p[3] = {(c & 1) ? s : 0.f, (c & 2) ? s : 0.f, (c & 4) ? s : 0.f};
        buffer.append(reinterpret_cast<const char*>(p), sizeof p);
      }
      const std::size_t indicesAt = buffer.size();
      for (const auto& f : faces)
        for (int k : f) {
          const std::uint16_t i = static_cast<std::uint16_t>(k);
          buffer.append(reinterpret_cast<const char*>(&i), 2);
        }
      const std::string sz = std::to_string(s);
      views += (m ? "," : "") + std::string("{\"buffer\":0,\"byteOffset\":") + std::to_string(positionsAt) +
               ",\"byteLength\":96},{\"buffer\":0,\"byteOffset\":" + std::to_string(indicesAt) + ",\"byteLength\":72}";
      accessors += (m ? "," : "") + std::string("{\"bufferView\":") + std::to_string(2 * m) +
                   ",\"componentType\":5126,\"count\":8,\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[" + sz + "," + sz +
                   "," + sz + "]},{\"bufferView\":" + std::to_string(2 * m + 1) +
                   ",\"componentType\":5123,\"count\":36,\"type\":\"SCALAR\"}";
      meshes += (m ? "," : "") + std::string("{\"name\":\"Box") + std::to_string(m) +
                "\",\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(2 * m) +
                "},\"indices\":" + std::to_string(2 * m + 1) + ",\"material\":" + std::to_string(m % 5) + "}]}";
    }
    std::string nodes = "{\"name\":\"Fleet\",\"children\":[";
    for (int g = 0; g < kGroups; ++g) nodes += (g ? "," : "") + std::to_string(1 + g);
    nodes += "]}";
    int next = 1 + kGroups;
    for (int g = 0; g < kGroups; ++g) {
      nodes += ",{\"name\":\"Group." + std::to_string(g) + "\",\"translation\":[" + std::to_string(g * 10) +
               ",0,0],\"children\":[";
      for (int p = 0; p < kPartsPerGroup; ++p) nodes += (p ? "," : "") + std::to_string(next + p);
      nodes += "]}";
      next += kPartsPerGroup;
    }
    for (int g = 0; g < kGroups; ++g)
      for (int p = 0; p < kPartsPerGroup; ++p)
        nodes += ",{\"name\":\"Part." + std::to_string(g) + "." + std::to_string(p) + "\",\"mesh\":" +
                 std::to_string((g + p) % kMeshes) + ",\"translation\":[0," + std::to_string(p) + ",0]}";
    std::string materials;
    for (int c = 0; c < 5; ++c)
      materials += (c ? "," : "") + std::string("{\"pbrMetallicRoughness\":{\"baseColorFactor\":[") +
                   std::to_string(0.2 * c) + ",0.5,0.5,1]}}";
    return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" + nodes +
           "],\"meshes\":[" + meshes + "],\"materials\":[" + materials + "],\"accessors\":[" + accessors +
           "],\"bufferViews\":[" + views + "],\"buffers\":[{\"byteLength\":" + std::to_string(buffer.size()) +
           ",\"uri\":\"data:application/octet-stream;base64," + Base64(buffer) + "\"}]}";
  }();
  return text;
}

KORPtr<KORIWebDocType> DocType() { return bench_doctype::Make(kLibrary, kClass, "gltf"); }

// Through the plug-in; the number of children of the root (kGroups).
int PluginProduct(std::string bytes, KORIWebPSNode_var* keep = nullptr) {
  KORPtr<KORIWebDocType> docType = DocType();
  if (!docType) return 0;
  KORIWebPSNode_var root;
  if (FAILED(docType->LoadAssemblyFromBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), nullptr, root)) ||
      !root)
    return 0;
  int count = 0;
  root->GetChildCount(count);
  if (keep != nullptr) *keep = root;
  return count;
}

// The parser alone; the number of children of its root node.
int ReferenceImport(const std::string& bytes, std::unique_ptr<aiScene>* keep = nullptr) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "gltf");
  if (scene == nullptr || scene->mRootNode == nullptr) return 0;
  const int count = static_cast<int>(scene->mRootNode->mNumChildren);
  if (keep != nullptr) keep->reset(importer.GetOrphanedScene());
  return count;
}

// The processor time of this thread, in seconds: what the work in this
// process costs, whatever else the machine runs meanwhile.
double CpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The processor seconds of each stage of InProcessProduct, best of the rounds.
struct Stages {
  double read = 1e30, tree = 1e30, release = 1e30;
};

// The same work in this process, as the plug-in does it: the format check
// and our reader, the product's model objects and representations; the
// number of the root's children. `stages`: where the time went, when given.
int InProcessProduct(const std::string& bytes, Stages* stages = nullptr) {
  double last = CpuSeconds();
  const auto lap = [&](double Stages::*stage) {
    const double now = CpuSeconds();
    if (stages != nullptr) stages->*stage = std::min(stages->*stage, now - last);
    last = now;
  };
  std::string error;
  PELMWebMeshProduct product;
  if (FAILED(PELMWebMeshImport::ProductFromBuffer(bytes.data(), bytes.size(), "gltf", product, error))) return 0;
  lap(&Stages::read);
  int children = 0;
  {
    KORPtr<PELMWebProductNode> root;
    if (FAILED(PELMWebMeshProductBuilder::MakeTree(product, nullptr, root, error))) return 0;
    children = static_cast<int>(root->Children().size());
    lap(&Stages::tree);
    root.Reset();
    product = PELMWebMeshProduct();
  }
  lap(&Stages::release);
  return children;
}

template <class F>
double CpuSecondsOf(F&& f) {
  const double start = CpuSeconds();
  benchmark::DoNotOptimize(f());
  return CpuSeconds() - start;
}

void BM_PluginProduct(benchmark::State& state) {
  for (auto _ : state)
    if (PluginProduct(Model()) != kGroups) state.SkipWithError("the plug-in did not read the model");
}

void BM_InProcessProduct(benchmark::State& state) {
  for (auto _ : state)
    if (InProcessProduct(Model()) != kGroups) state.SkipWithError("the model was not read");
}

void BM_ReferenceImport(benchmark::State& state) {
  for (auto _ : state)
    if (ReferenceImport(Model()) != kGroups) state.SkipWithError("the parser did not read the model");
}

BENCHMARK(BM_PluginProduct)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InProcessProduct)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReferenceImport)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (!bench_doctype::RunBenchmarks(argc, argv)) return 1;

  const std::string& bytes = Model();
  if (PluginProduct(bytes) != kGroups || InProcessProduct(bytes) != kGroups || ReferenceImport(bytes) != kGroups) {
    std::printf("ratio gltf_10k_nodes_product = 0 (goal 0.8): the model was not read\n");
    return 1;
  }
  // The ratio of each round (both sides one after the other, so that what
  // else the machine does falls on both alike), and its median.
  double plugin = 1e30, inProcess = 1e30, reference = 1e30;
  std::vector<double> ratios;
  Stages stages;
  for (int round = 0; round < 16; ++round) {
    double ours = 0, theirs = 0;
    if (round % 2 == 0) {
      ours = CpuSecondsOf([&] { return InProcessProduct(bytes, &stages); });
      theirs = CpuSecondsOf([&] { return ReferenceImport(bytes); });
    } else {
      theirs = CpuSecondsOf([&] { return ReferenceImport(bytes); });
      ours = CpuSecondsOf([&] { return InProcessProduct(bytes, &stages); });
    }
    inProcess = std::min(inProcess, ours);
    reference = std::min(reference, theirs);
    ratios.push_back(theirs / ours);
    plugin = std::min(plugin, bench_ratio::SecondsOf([&] { return PluginProduct(bytes); }));
  }
  // What each keeps once made: the product with its representations, and
  // the parser's scene.
  std::size_t productBytes = 0, sceneBytes = 0;
  {
    const std::size_t before = bench_heap::inUse.load();
    KORIWebPSNode_var root;
    PluginProduct(bytes, &root);
    productBytes = bench_heap::inUse.load() - before;
  }
  {
    const std::size_t before = bench_heap::inUse.load();
    std::unique_ptr<aiScene> scene;
    ReferenceImport(bytes, &scene);
    sceneBytes = bench_heap::inUse.load() - before;
  }
  std::printf("%d nodes, %zu bytes of glTF: in process %.1f ms (processor time), through the plug-in (wall-clock "
              "time) %.1f ms, parser alone %.1f ms (processor time)\n",
              kNodes, bytes.size(), inProcess * 1e3, plugin * 1e3, reference * 1e3);
  std::printf("in process, best of each stage: format check and our reader %.2f ms, model objects and "
              "representations %.2f ms, release %.2f ms\n",
              stages.read * 1e3, stages.tree * 1e3, stages.release * 1e3);
  std::printf("memory per node: product %.0f bytes, parser's scene %.0f bytes\n",
              static_cast<double>(productBytes) / kNodes, static_cast<double>(sceneBytes) / kNodes);
  std::sort(ratios.begin(), ratios.end());
  std::printf("ratio gltf_10k_nodes_product = %.2f (goal 0.8)\n", (ratios[7] + ratios[8]) / 2);
  std::printf("ratio gltf_10k_nodes_memory = %.2f (goal 0.33)\n",
              static_cast<double>(sceneBytes) / static_cast<double>(productBytes));
  return 0;
}
