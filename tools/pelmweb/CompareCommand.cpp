// pelmweb compare A.png B.png [--tolerance T] [--threshold C] [--diff OUT.png]:
// the share of pixels of two pictures of one size that differ by more than
// C in any channel (red, green, blue, alpha), against the tolerance T (a
// share, 0 by default). Prints one line; exit 0 within the tolerance, 1
// above it (or for pictures of different sizes), 2 for a bad command line
// or a picture that cannot be read. The difference picture shows the
// differing pixels red over a faded copy of A.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "KORPngFile.h"
#include "PelmwebCommand.h"

namespace {

struct Options {
  std::string a, b, diff;
  double tolerance = 0;
  int threshold = 8;
};

int RunCompare(const Options& o) {
  int widths[2] = {}, heights[2] = {};
  std::vector<std::uint8_t> pixels[2];
  std::string error;
  const std::string* paths[2] = {&o.a, &o.b};
  for (int i = 0; i < 2; ++i)
    if (!KORPngFile::Read(*paths[i], widths[i], heights[i], pixels[i], error)) {
      std::fprintf(stderr, "pelmweb compare: %s\n", error.c_str());
      return kExitUsage;
    }
  if (!o.diff.empty() && !KORPngFile::CheckTarget(o.diff, error)) {
    std::fprintf(stderr, "pelmweb compare: %s\n", error.c_str());
    return kExitUsage;
  }
  if (widths[0] != widths[1] || heights[0] != heights[1]) {
    std::printf("%s is %dx%d and %s is %dx%d: different\n", o.a.c_str(), widths[0], heights[0], o.b.c_str(), widths[1],
                heights[1]);
    return kExitFailure;
  }
  const std::size_t count = static_cast<std::size_t>(widths[0]) * heights[0];
  std::vector<std::uint8_t> diff(o.diff.empty() ? 0 : count * 4);
  std::size_t differing = 0;
  for (std::size_t p = 0; p < count; ++p) {
    const std::uint8_t* x = &pixels[0][p * 4];
    const std::uint8_t* y = &pixels[1][p * 4];
    int most = 0;
    for (int k = 0; k < 4; ++k) most = std::max(most, std::abs(int(x[k]) - int(y[k])));
    const bool differs = most > o.threshold;
    differing += differs;
    if (diff.empty()) continue;
    std::uint8_t* d = &diff[p * 4];
    if (differs) {
      d[0] = 255, d[1] = 0, d[2] = 0;
    } else {
      const int grey = (x[0] * 3 + x[1] * 6 + x[2]) / 10;
      d[0] = d[1] = d[2] = static_cast<std::uint8_t>(192 + grey / 4);
    }
    d[3] = 255;
  }
  const double share = count ? static_cast<double>(differing) / count : 0.0;
  const bool same = share <= o.tolerance;
  if (!diff.empty() && !KORPngFile::Write(o.diff, widths[0], heights[0], diff.data(), diff.size(), error)) {
    std::fprintf(stderr, "pelmweb compare: %s\n", error.c_str());
    return kExitUsage;
  }
  std::printf("%zu of %zu pixels differ by more than %d (a share of %.6f; tolerance %g): %s\n", differing, count,
              o.threshold, share, o.tolerance, same ? "same" : "different");
  return same ? kExitOk : kExitFailure;
}

const PelmwebCommand command(
    "compare", "Compare two pictures pixel by pixel, against a tolerance (exit 1 above it)", [](CLI::App& app) {
      auto o = std::make_shared<Options>();
      app.add_option("A", o->a, "the first PNG picture (the reference)")->required();
      app.add_option("B", o->b, "the second PNG picture")->required();
      app.add_option("--tolerance", o->tolerance, "the share of pixels that may differ (0 to 1)")
          ->check(CLI::Range(0.0, 1.0))
          ->capture_default_str();
      app.add_option("--threshold", o->threshold, "the difference in a channel (0 to 255) a pixel may have")
          ->check(CLI::Range(0, 255))
          ->capture_default_str();
      app.add_option("--diff", o->diff, "write the difference picture here (PNG)");
      return [o] { return RunCompare(*o); };
    });

}  // namespace
