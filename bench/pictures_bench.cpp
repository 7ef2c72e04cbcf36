// Pictures a user waits for, as whole processes:
// - `pelmweb thumbnail` of a 100k-triangle binary STL (256 x 256, 4 samples,
//   framed) against the fastest peer-style program we can write:
//   pictures_reference (bench/pictures_reference.cpp, which links none of
//   the project), which reads the model with the mesh library, draws the
//   same triangles with a minimal EGL + OpenGL ES 3 program (surfaceless,
//   the same samples) and writes the PNG. Both write it the same way:
//   libpng's simplified writer at its default compression and filters,
//   under a temporary name, flushed to the disk and renamed. Both are
//   started the same way (neither pinned to a processor), waited for and
//   timed from start to exit, alternated, the best of 12 rounds each. The
//   start-up share is the time of a thumbnail of a 12-triangle model over
//   that of the 100k one.
// - a turntable of 24 pictures of a 1M-triangle model at 1024 x 768
//   (`pelmweb run --snapshots DIR --turntable 24`) against what 24 pictures
//   cost when the mesh is loaded and uploaded once: one run that makes one
//   picture (start, load, context, upload, one frame) plus 23 frames of the
//   renderer with the mesh uploaded (measured in this process: the picture
//   drawn, read back and written as PNG).
// Prints: ratio thumbnail_100k_vs_minimal_program = X (goal 1),
// ratio turntable_24_vs_frames_plus_load = X (goal 0.77, that is 1/1.3),
// and thumbnail_startup_share = S.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "KORPngFile.h"
#include "KORSurfacicRep.h"
#include "KORTriangleSet.h"
#include "KORViz3DViewer.h"
#include "KORVizFraming.h"
#include "KORVizRenderer.h"

namespace {

using Clock = std::chrono::steady_clock;

// A wavy sheet of `columns` x `rows` squares, two triangles each, as the
// positions of its triangles' corners.
std::vector<float> Sheet(int columns, int rows) {
  std::vector<float> p;
  p.reserve(std::size_t(columns) * rows * 18);
  const auto at = [&](int i, int j) {
    const double x = double(i) / columns * 10, y = double(j) / rows * 5;
    p.insert(p.end(), {float(x), float(y), float(0.4 * std::sin(x * 2) * std::cos(y * 3))});
  };
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) {
      at(i, j), at(i + 1, j), at(i + 1, j + 1);
      at(i, j), at(i + 1, j + 1), at(i, j + 1);
    }
  return p;
}

void WriteBinaryStl(const std::string& path, const std::vector<float>& corners) {
  std::string out(80, ' ');
  const auto count = static_cast<std::uint32_t>(corners.size() / 9);
  out.append(reinterpret_cast<const char*>(&count), 4);
  const float normal[3] = {0, 0, 1};
  for (std::size_t t = 0; t < count; ++t) {
    out.append(reinterpret_cast<const char*>(normal), 12);
    out.append(reinterpret_cast<const char*>(&corners[t * 9]), 36);
    out.append(2, '\0');
  }
  std::ofstream file(path, std::ios::binary);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file) std::abort();
}

// The best seconds of each of two commands, alternated over `rounds`, the
// one going first changing every round; false when one fails.
bool Alternate(const std::vector<std::string>& a, const std::vector<std::string>& b, int rounds, double best[2]) {
  best[0] = best[1] = 1e30;
  for (int round = 0; round < rounds; ++round)
    for (int k = 0; k < 2; ++k) {
      const int side = (round + k) % 2;
      const double seconds = bench_process::TimeRun(side == 0 ? a : b);
      if (seconds < 0) {
        std::printf("the %s command failed: %s ...\n", side == 0 ? "first" : "second", (side == 0 ? a : b)[1].c_str());
        return false;
      }
      best[side] = std::min(best[side], seconds);
    }
  return true;
}

// One picture of the turntable with the mesh uploaded: drawn, read back,
// written as PNG; the best seconds of `count`.
double WarmFrame(const std::vector<float>& corners, const std::string& out, int count) {
  auto viewer = KORPtr<KORVizViewer>::Adopt(new KORViz3DViewer());
  auto rep = KORPtr<KORSurfacicRep>::Adopt(new KORSurfacicRep());
  KORPtr<KORTriangleSet> set = KORTriangleSet::Create(corners, {}, {}, KORTriangleSet::NormalBinding::kNone);
  rep->AddFace(set.Get());
  viewer->GetMain3DViewpoint()->GetRootRep()->AddChild(rep.Get());
  KORVizRenderer renderer;
  KORVizRenderer::Settings settings;
  settings.width = 1024;
  settings.height = 768;
  settings.samples = 4;
  const KORMathBox3f box = KORVizFraming::SceneBox(viewer.Get(), viewer->GetMain3DViewpoint());
  settings.useCamera3D =
      KORVizFraming::Fit("Iso", KORVizFraming::TurntableBox(box), settings.projection, 1024, 768, settings.camera3D);
  KORVizRenderer::Image image;
  double best = 1e30;
  std::string error;
  for (int i = 0; i <= count; ++i) {
    const auto start = Clock::now();
    settings.camera3D = KORVizFraming::Turn(settings.camera3D, box, {0, 0, 1}, 15);
    if (FAILED(renderer.Render(viewer.Get(), settings, image)) ||
        !KORPngFile::Write(out, image.width, image.height, image.rgba.data(), image.rgba.size(), error))
      return -1;
    if (i > 0) best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string me = PELMWEB_BENCH_REFERENCE;
  char pattern[] = "/tmp/pictures_bench_XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;
  const std::string tool = PELMWEB_BENCH_TOOL;
  int failures = 0;

  // Thumbnails.
  WriteBinaryStl(folder + "/model100k.stl", Sheet(250, 200));
  WriteBinaryStl(folder + "/tiny.stl", Sheet(2, 3));
  double thumb[2] = {}, startup[2] = {};
  if (Alternate({tool, "thumbnail", folder + "/model100k.stl", folder + "/ours.png", "--size", "256"},
                {me, folder + "/model100k.stl", folder + "/theirs.png", "256"}, 12, thumb) &&
      Alternate({tool, "thumbnail", folder + "/tiny.stl", folder + "/tiny.png", "--size", "256"},
                {tool, "thumbnail", folder + "/model100k.stl", folder + "/ours.png", "--size", "256"}, 4, startup)) {
    std::printf("thumbnail_100k: pelmweb %.1f ms, minimal program %.1f ms\n", thumb[0] * 1e3, thumb[1] * 1e3);
    std::printf("thumbnail_startup_share = %.2f (a 12-triangle thumbnail %.1f ms of the 100k one's %.1f ms)\n",
                startup[0] / startup[1], startup[0] * 1e3, startup[1] * 1e3);
  } else {
    ++failures;
  }

  // The turntable.
  const std::vector<float> big = Sheet(1000, 500);
  WriteBinaryStl(folder + "/model1m.stl", big);
  Write(folder + "/turn.xml", "<Script><Load>./model1m.stl</Load></Script>\n");
  const double frame = WarmFrame(big, folder + "/frame.png", 4);
  double turn[2] = {}, turnRatio = 0;
  const std::vector<std::string> run = {tool,         "run",    folder + "/turn.xml", "--container-url",
                                        folder + "/", "--size", "1024x768",           "-q"};
  std::vector<std::string> turntable = run, single = run;
  turntable.insert(turntable.end(), {"--snapshots", folder + "/turns", "--turntable", "24"});
  single.insert(single.end(), {"--snapshot", folder + "/one.png"});
  if (frame > 0 && Alternate(turntable, single, 3, turn)) {
    const double reference = turn[1] + 23 * frame;
    std::printf("turntable_24: %.0f ms; one picture's run %.0f ms, a frame with the mesh uploaded %.1f ms\n",
                turn[0] * 1e3, turn[1] * 1e3, frame * 1e3);
    turnRatio = reference / turn[0];
  } else {
    ++failures;
    std::printf("turntable_24: failed\n");
  }
  std::system(("rm -rf '" + folder + "'").c_str());
  std::fflush(stdout);
  if (thumb[0] > 0) std::printf("ratio thumbnail_100k_vs_minimal_program = %.2f (goal 1)\n", thumb[1] / thumb[0]);
  if (turnRatio > 0) std::printf("ratio turntable_24_vs_frames_plus_load = %.2f (goal 0.77)\n", turnRatio);
  return failures == 0 ? 0 : 1;
}
