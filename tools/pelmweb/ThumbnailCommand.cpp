// pelmweb thumbnail MODEL OUT.png [--size N]: a square picture of a model,
// as file managers show them. The model goes through the container flow of
// pelmweb run (a script of one Load, the embedded container serving the
// plug-in of its type) and is drawn from the Iso view fitted to it, with
// smoothed edges, on a transparent background unless --background says
// otherwise. "-" writes the picture to the standard output.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "KORPngFile.h"
#include "KORVizFraming.h"
#include "PelmwebCommand.h"
#include "RunEntry.h"
#include "ToolIo.h"

namespace {

constexpr int kMaxThumbnail = 4096;

std::string XmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

struct Options {
  std::string model;
  std::string output;
  int size = 256;
  std::string background = "transparent";
  int samples = 4;
  std::string view = "Iso";
};

int RunThumbnail(const Options& o) {
  std::string error;
  if (!KORPngFile::CheckTarget(o.output, error)) {
    std::fprintf(stderr, "pelmweb thumbnail: %s\n", error.c_str());
    return kExitFailure;
  }
  std::error_code code;
  const std::filesystem::path model(o.model);
  if (!std::filesystem::is_regular_file(model, code)) {
    std::fprintf(stderr, "pelmweb thumbnail: cannot read the model %s: %s\n", o.model.c_str(),
                 std::filesystem::exists(model, code) ? "it is not a file" : "no such file");
    return kExitFailure;
  }
  const std::filesystem::path absolute = std::filesystem::absolute(model, code);
  // A script of one Load, handed over as it is (no file): the model is read
  // from its own folder, the container's address.
  const std::string script = "<Script><Load>./" + XmlText(absolute.filename().string()) + "</Load></Script>\n";
  // The picture is drawn only when the model loaded: a failed run leaves
  // nothing at the target.
  RunSnapshotOptions pictures;
  pictures.snapshot = o.output;
  pictures.finalNeedsLoads = true;
  pictures.size = std::to_string(o.size) + "x" + std::to_string(o.size);
  pictures.background = o.background;
  pictures.samples = o.samples;
  pictures.view = o.view;
  pictures.camera = "fit";
  return RunThumbnailScript("the thumbnail script", script, absolute.parent_path().string() + "/", pictures);
}

const PelmwebCommand command(
    "thumbnail", "Draw a square picture of a model, framed, as file managers show them", [](CLI::App& app) {
      auto o = std::make_shared<Options>();
      app.add_option("MODEL", o->model, "the model (any type the viewer reads)")->required();
      app.add_option("OUT", o->output, "the PNG picture to write (\"-\": the standard output)")->required();
      app.add_option("--size", o->size, "the picture's side in pixels (1 to " + std::to_string(kMaxThumbnail) + ")")
          ->check(CLI::Range(1, kMaxThumbnail))
          ->capture_default_str();
      app.add_option("--background", o->background,
                     "the background: #RRGGBB, white, black, grey, transparent or default")
          ->check(RunSnapshotBackgroundFormat())
          ->capture_default_str();
      app.add_option("--samples", o->samples, "samples per pixel, for smooth edges (1: none)")
          ->check(CLI::Range(1, KORVizRenderer::kMaxSamples))
          ->capture_default_str();
      app.add_option("--view", o->view, "the standard view")
          ->check(CLI::IsMember(KORVizFraming::ViewNames()))
          ->capture_default_str();
      return [o] { return RunThumbnail(*o); };
    });

}  // namespace
