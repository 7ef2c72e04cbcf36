// Drawing a 1-million-triangle model at 1024x768 with the platform's
// renderer (the whole Render call: scene walk, draw, read back, rows put top
// first), against a minimal program here that uploads the same triangles
// once into its own context of the same kind (OpenGL ES 3, EGL surfaceless)
// and draws them with an equivalent lit shader, then reads the frame back.
// The two sides alternate, frame by frame.
//
// Then the time of `pelmweb run` of the container example to its first
// picture (--snapshots), and the part of it that is the renderer's context
// creation (as the run reports it).
//
// Prints: ratio render_1m = X (goal 0.8), the renderer's speed over the
// minimal program's; run_to_first_snapshot = S s (context creation C s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchMinimalGL.h"
#include "KORSurfacicRep.h"
#include "KORTriangleSet.h"
#include "KORViz3DViewer.h"
#include "KORVizCamera.h"
#include "KORVizRenderer.h"
#include "PELMWebViewCmd.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// A torus of 1000 x 500 quads: 1,000,000 triangles, normals per vertex.
struct Model {
  // Three floats per vertex in both arrays, in the same order, so vertex v starts at element 3 * v
  // of each.
  std::vector<float> positions, normals;
  std::vector<std::uint32_t> indices;
  Model() {
    const int around = 1000, tube = 500;
    for (int i = 0; i < around; ++i)
      for (int j = 0; j < tube; ++j) {
        // The ring has radius 3 and the tube radius 1. The unit normal n doubles as the offset
        // from the ring's centre line: at i = j = 0, n is (1, 0, 0) and the position is (4, 0, 0).
        const double u = 2 * M_PI * i / around, v = 2 * M_PI * j / tube;
        const double n[3] = {std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v)};
        positions.insert(positions.end(), {float(std::cos(u) * 3 + n[0]), float(std::sin(u) * 3 + n[1]), float(n[2])});
        normals.insert(normals.end(), {float(n[0]), float(n[1]), float(n[2])});
      }
    for (int i = 0; i < around; ++i)
      for (int j = 0; j < tube; ++j) {
        // The remainders close both seams without duplicate vertices: at(1000, 0) is vertex 0
        // again, and at(999, 499) is the last one, 499,999. The result is 500,000 vertices and
        // 3,000,000 indices.
        const auto at = [&](int a, int b) { return std::uint32_t((a % around) * tube + (b % tube)); };
        indices.insert(indices.end(),
                       {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      }
  }
};

// The minimal program: its own context, the triangles uploaded once.
struct Reference : bench_gl::MinimalDrawer {
  Reference(const Model& model, const KORVizCamera& camera)
      : MinimalDrawer(kWidth, kHeight, Interleaved(model), model.indices, Transform(camera).data(),
                      NormalTransform(camera).data()) {}
  static std::vector<float> Interleaved(const Model& model) {
    std::vector<float> interleaved;
    for (std::size_t v = 0; v < model.positions.size() / 3; ++v) {
      interleaved.insert(interleaved.end(), &model.positions[3 * v], &model.positions[3 * v] + 3);
      interleaved.insert(interleaved.end(), &model.normals[3 * v], &model.normals[3 * v] + 3);
    }
    return interleaved;
  }
  static std::vector<float> Transform(const KORVizCamera& camera) {
    std::vector<float> transform(16);
    const KORVizCamera::Matrix vp = camera.GetViewProjection();
    for (int i = 0; i < 16; ++i) transform[i] = float(vp[i]);
    return transform;
  }
  static std::vector<float> NormalTransform(const KORVizCamera& camera) {
    std::vector<float> normal(9);
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) normal[c * 3 + r] = float(camera.GetView()[c * 4 + r]);
    return normal;
  }
};

// Carries the result from the benchmark to main. It stays 0 when the benchmark is skipped or
// filtered out, and main then prints 0.00.
double gRatio = 0.0;

void BM_Render1M(benchmark::State& state) {
  const Model model;
  auto viewer = KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer());
  auto rep = KORPtr<KORSurfacicRep>::Adopt(new KORSurfacicRep());
  KORPtr<KORTriangleSet> set =
      KORTriangleSet::Create(model.positions, model.indices, model.normals, KORTriangleSet::NormalBinding::kPerVertex);
  rep->AddFace(set.Get());
  viewer->GetMain3DViewpoint()->GetRootRep()->AddChild(rep.Get());
  // Set before the camera is made for the minimal program, so that both sides see the model from
  // the same viewpoint.
  PELMWebViewCmd::ApplyView(viewer.Get(), "Iso");

  KORVizRenderer renderer;
  KORVizRenderer::Image image;
  // This first frame is outside the timing, which keeps one-time set-up out of the ratio, and it
  // shows whether the renderer works at all.
  if (FAILED(renderer.Render(viewer.Get(), kWidth, kHeight, image))) {
    state.SkipWithError(renderer.GetError().c_str());
    return;
  }
  Reference reference(model,
                      KORVizCamera::Make3D(*viewer->GetMain3DViewpoint(), kWidth, kHeight, rep->GetBoundingBox()));
  if (!reference.ok) {
    state.SkipWithError("the minimal program has no context");
    return;
  }
  // One untimed frame for the minimal program too, matching the renderer's.
  reference.Frame();
  double ours = 0.0, theirs = 0.0;
  bool oursFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const auto start = Clock::now();
      // With oursFirst true, side 0 is the renderer and side 1 the minimal program. With it false,
      // side 0 fails the test and side 1 passes it, so the order is reversed.
      if ((side == 0) == oursFirst) {
        renderer.Render(viewer.Get(), kWidth, kHeight, image);
        benchmark::DoNotOptimize(image.rgba.data());
        ours += std::chrono::duration<double>(Clock::now() - start).count();
      } else {
        reference.Frame();
        benchmark::DoNotOptimize(reference.pixels.data());
        theirs += std::chrono::duration<double>(Clock::now() - start).count();
      }
    }
    oursFirst = !oursFirst;
  }
  // Above 1 means the renderer is faster: 4 ms for the minimal program against 5 ms for the
  // renderer gives 0.8.
  gRatio = ours > 0 ? theirs / ours : 0.0;
  state.counters["ratio_vs_minimal"] = gRatio;
  // The library's own time per iteration covers both sides together, so these counters give each
  // side's average separately.
  state.counters["ms_per_frame"] = ours * 1000.0 / double(state.iterations());
  state.counters["minimal_ms_per_frame"] = theirs * 1000.0 / double(state.iterations());
}
// An even count lets each side go first ten times.
BENCHMARK(BM_Render1M)->Iterations(20)->Unit(benchmark::kMillisecond);

// `pelmweb run` of the container example to its first picture, five times;
// the medians of the wall time and of the context creation it reports.
void RunToFirstSnapshot() {
  const std::string folder = "/tmp/pelmweb-render-bench";
  std::system(("mkdir -p " + folder).c_str());
  std::vector<double> walls, contexts;
  for (int i = 0; i < 5; ++i) {
    const std::string report = folder + "/report.json";
    // The examples are given relative to the source folder, hence the cd. The report and pictures
    // use absolute paths, which the cd does not affect. Standard output holds only what the tool
    // prints there, since errors are discarded.
    const std::string command = std::string("cd '") + PELMWEB_BENCH_SOURCE_DIR + "' && '" + PELMWEB_BENCH_TOOL +
                                "' run examples/container-flow.xml --container-url examples/ --snapshots '" + folder +
                                "/pictures' --json > '" + report + "' 2>/dev/null";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
      std::printf("run_to_first_snapshot: the run failed\n");
      return;
    }
    walls.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    std::FILE* file = std::fopen(report.c_str(), "r");
    std::string text;
    char chunk[4096];
    // With no file the loop ends at once and the text stays empty, which counts as 0 seconds of
    // context creation below.
    for (std::size_t n; file && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
    if (file) std::fclose(file);
    const std::size_t at = text.find("\"contextSeconds\":");
    // 17 is the length of the searched key with its quotes and colon, so the number is parsed from
    // just after it.
    contexts.push_back(at == std::string::npos ? 0.0 : std::strtod(text.c_str() + at + 17, nullptr));
  }
  // Each list is sorted on its own, so the two medians, at index 2 of five, may come from
  // different runs.
  std::sort(walls.begin(), walls.end());
  std::sort(contexts.begin(), contexts.end());
  std::printf("run_to_first_snapshot = %.3f s (context creation %.3f s)\n", walls[2], contexts[2]);
  std::system(("rm -rf " + folder).c_str());
}

}  // namespace

// The goal is printed but not enforced: the exit code is 0 whatever the ratio, and also when the
// snapshot run fails.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("ratio render_1m = %.2f (goal 0.8)\n", gRatio);
  RunToFirstSnapshot();
  return 0;
}
