/*
 * Turns a script run into PNG pictures and a JSON report of them. The constructor settles the
 * options and has the renderer opened on a background thread; Ready joins that thread and comes
 * before its result is used. While the script runs, OnStep draws one picture per seen step;
 * EndScript then hands over to the viewer's redraws, which continue the same numbering. Finish
 * draws what remains (matrix, final picture, identifier map) and returns the report. SettingsNow
 * picks the camera for pictures and clicks alike, so both see the same view. The first failure
 * stays in _error and stops later drawing.
 */
#include "RunSnapshots.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "KOR3DViewpoint.h"
#include "KORIWebName.h"
#include "KORIWebSelectable.h"
#include "KORLightXmlElementItf.h"
#include "KORModelIdentificator.h"
#include "KORPngFile.h"
#include "KORPtr.h"
#include "KORSanitizedBuild.h"
#include "KORViz3DViewer.h"
#include "KORVizFraming.h"
#include "PELMWebScriptableViewer.h"
#include "ToolIo.h"
#include "ToolProgress.h"

namespace {

using json = nlohmann::ordered_json;

// At this limit two neighbouring pictures of a turntable are 360 / 3600 = 0.1 degree apart.
constexpr int kMaxTurntable = 3600;
// The help text of --styles and the message in CheckSnapshotOptions spell these names out again,
// so a change here has to be made there too.
constexpr const char* kStyles[] = {"Shading", "ShadingWithEdges", "Wireframe", "HiddenLines"};

// WxH with both sides within the renderer's bounds; false with the reason
// in `error`.
bool ParseSize(const std::string& text, int& width, int& height, std::string& error) {
  // The split is at the first "x": "800x600x2" leaves "600x2" as the height, which the digit test
  // then refuses.
  const std::size_t cross = text.find('x');
  // At most 12 digits are taken, so strtoll cannot overflow. The digit test also refuses signs,
  // blanks and decimals, which strtoll alone would accept or stop at.
  const auto number = [](const std::string& part, long long& value) {
    if (part.empty() || part.size() > 12 || part.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::strtoll(part.c_str(), nullptr, 10);
    return true;
  };
  long long w = 0, h = 0;
  if (cross == std::string::npos || !number(text.substr(0, cross), w) || !number(text.substr(cross + 1), h)) {
    error = "the picture size " + text + " is not WxH (two whole numbers, as 800x600)";
    return false;
  }
  // Zero gets through the digit test and is refused here. The comparison is made in long long,
  // before anything is narrowed to int.
  if (w < 1 || h < 1 || w > KORVizRenderer::kMaxSide || h > KORVizRenderer::kMaxSide) {
    error = "the picture size " + text + " is outside 1x1 to " + std::to_string(KORVizRenderer::kMaxSide) + "x" +
            std::to_string(KORVizRenderer::kMaxSide);
    return false;
  }
  // The outputs are written on success only; a refused text leaves the caller's width and height
  // as they were.
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// "#RRGGBB", "RRGGBB", a few names, "transparent" or "default".
bool ParseBackground(const std::string& text, KORVizRenderer::Colour& colour, bool& transparent) {
  // Both outputs get their defaults first, so they hold usable values even when the text is
  // refused.
  transparent = false;
  colour = KORVizRenderer::kBackground;
  if (text == "default") return true;
  if (text == "transparent") {
    transparent = true;
    return true;
  }
  static const struct {
    const char* name;
    KORVizRenderer::Colour colour;
  } kNames[] = {{"white", {255, 255, 255}}, {"black", {0, 0, 0}}, {"grey", {128, 128, 128}}, {"gray", {128, 128, 128}}};
  for (const auto& named : kNames)
    if (text == named.name) {
      colour = named.colour;
      return true;
    }
  // The "#" is optional. With exactly six hex digits left, strtoul reads the whole text and the
  // value fits in 24 bits.
  const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
  if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  const unsigned long value = std::strtoul(hex.c_str(), nullptr, 16);
  // The casts keep the low byte of each shift: "#FF8000" is 0xFF8000, which gives 255, then 0xFF80
  // cut to 128, then 0.
  colour = {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
  return true;
}

bool IsStyle(const std::string& name) {
  for (const char* style : kStyles)
    if (name == style) return true;
  return false;
}

std::string Join(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The search goes on behind the inserted value, so a value that itself contains the field is not
// replaced again and the loop ends. The field must not be empty.
std::string Replace(std::string text, const std::string& field, const std::string& value) {
  for (std::size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
    text.replace(at, field.size(), value);
  return text;
}

// The name of the object behind a representation; "?" when it has none.
std::string NameOfRep(const KORRep* rep) {
  // Two different answers tell NamePathOf what to do: an empty string means leave this
  // representation out, while "?" stands for a step whose name cannot be read and is kept.
  const KORModelIdentificator* id = rep->GetIdentificator();
  if (id == nullptr || id->GetId() == nullptr) return "";
  // A part (no KORIWebSelectable) is what its instance shows, not a step of
  // the name path.
  if (!KORQuery<KORIWebSelectable>(id->GetId())) return "";
  KORPtr<KORIWebName> named = KORQuery<KORIWebName>(id->GetId());
  KORUnicodeString name;
  if (named && SUCCEEDED(named->GetName(name))) return name.ToUTF8();
  return "?";
}

// A chain of representations as a name path ("A,!B"), a "," inside a name
// written ",,"; the representations without an object, or showing a part,
// are left out.
std::string NamePathOf(const std::vector<KORRep*>& reps) {
  // The separator goes in only when text is already there, so left out representations leave no
  // empty step. "Car" followed by "Axle,Left" becomes "Car,!Axle,,Left"; a chain with nothing to
  // name becomes "?".
  std::string text;
  for (const KORRep* rep : reps) {
    const std::string name = NameOfRep(rep);
    if (name.empty()) continue;
    if (!text.empty()) text += ",!";
    for (char c : name) text += c == ',' ? std::string(",,") : std::string(1, c);
  }
  return text.empty() ? "?" : text;
}

// "pictures/x.png" -> "pictures/x.json".
std::string LegendPath(const std::string& picture) { return picture.substr(0, picture.size() - 4) + ".json"; }

}  // namespace

// CLI11 takes an empty string as acceptance and other text as the error message. The parsed
// numbers are dropped here; the constructor of RunSnapshots parses the size again.
CLI::Validator RunSnapshotSizeFormat() {
  return CLI::Validator(
      [](std::string& value) {
        int w = 0, h = 0;
        std::string error;
        return ParseSize(value, w, h, error) ? std::string() : error;
      },
      "WxH");
}

CLI::Validator RunSnapshotBackgroundFormat() {
  return CLI::Validator(
      [](std::string& value) {
        KORVizRenderer::Colour colour;
        bool transparent = false;
        return ParseBackground(value, colour, transparent)
                   ? std::string()
                   : "the background " + value + " is not #RRGGBB, white, black, grey, transparent or default";
      },
      "COLOR");
}

// The options are bound to the fields of o by reference, so o must outlive the parsing. The
// defaults shown in the help are the values o holds at the time of this call.
void AddSnapshotOptions(CLI::App& app, RunSnapshotOptions& o) {
  app.add_option("--snapshot", o.snapshot,
                 "draw the scene once the script has run into this PNG file (\"-\": the standard output, the report "
                 "then going to the standard error)");
  app.add_option("--snapshots", o.snapshots,
                 "draw one picture per step into this folder (step-0001.png, ...), or the matrix of --views, "
                 "--styles and --turntable");
  app.add_option("--size", o.size, "the pictures' size WxH, up to 8192x8192")
      ->check(RunSnapshotSizeFormat())
      ->capture_default_str();
  app.add_option("--samples", o.samples, "samples per pixel, for smooth edges (1: none)")
      ->check(CLI::Range(1, KORVizRenderer::kMaxSamples))
      ->capture_default_str();
  app.add_option("--background", o.background, "the background: #RRGGBB, white, black, grey, transparent or default")
      ->check(RunSnapshotBackgroundFormat())
      ->capture_default_str();
  app.add_option("--projection", o.projection, "perspective or orthographic")
      ->check(CLI::IsMember({"perspective", "orthographic"}))
      ->capture_default_str();
  app.add_option("--camera", o.camera,
                 "auto: a standard view fitted to the scene when the script set no camera; script: the viewpoint's "
                 "camera as the script left it; fit: always the fitted view")
      ->check(CLI::IsMember({"auto", "script", "fit"}))
      ->capture_default_str();
  app.add_option("--view", o.view, "the standard view pictures are fitted from: " + Join(KORVizFraming::ViewNames()))
      ->check(CLI::IsMember(KORVizFraming::ViewNames()))
      ->capture_default_str();
  // The names in --views and --styles are not checked during parsing; CheckSnapshotOptions does
  // that.
  app.add_option("--views", o.views, "the matrix's views (comma-separated standard views)")->delimiter(',');
  app.add_option("--styles", o.styles,
                 "the matrix's render styles (comma-separated: Shading, ShadingWithEdges, Wireframe, HiddenLines)")
      ->delimiter(',');
  app.add_option("--turntable", o.turntable,
                 "the matrix's turns: N pictures around the up axis (1 to " + std::to_string(kMaxTurntable) + ")")
      ->check(CLI::Range(1, kMaxTurntable));
  app.add_option("--name", o.name, "the matrix's file names: a template of {view}, {style} and {step}")
      ->capture_default_str();
  app.add_option("--id-map", o.idMap,
                 "draw each part in a colour of its own into this PNG file, with the legend (colour to name path) "
                 "in the same name ending in .json");
}

// Returns the first problem as a message, or an empty string when the options can be used. The
// RunSnapshots constructor calls it as well, so options that were not filled by the command line
// parser get the same checks.
std::string CheckSnapshotOptions(const RunSnapshotOptions& o) {
  std::string error;
  int w = 0, h = 0;
  if (!ParseSize(o.size, w, h, error)) return error;
  for (const std::string& view : o.views)
    if (!KORVizFraming::IsView(view))
      return "--views: " + view + " is no standard view (" + Join(KORVizFraming::ViewNames()) + ")";
  for (const std::string& style : o.styles)
    if (!IsStyle(style))
      return "--styles: " + style + " is no render style (Shading, ShadingWithEdges, Wireframe, HiddenLines)";
  // 0 passes, since it stands for no turntable; the parser itself accepts only 1 and above.
  if (o.turntable < 0 || o.turntable > kMaxTurntable)
    return "--turntable " + std::to_string(o.turntable) + " is outside 1 to " + std::to_string(kMaxTurntable);
  if (o.Matrix()) {
    if (o.snapshots.empty()) return "--views, --styles and --turntable draw into a folder: give --snapshots DIR";
    if (o.name.find('/') != std::string::npos || o.name.find("..") != std::string::npos)
      return "--name " + o.name + ": the template names files inside the --snapshots folder (no \"/\" or \"..\")";
    // Each known field is replaced by a one-character sample, so a brace that remains belongs to
    // an unknown field: "{view}-{turn}.png" becomes "v-{turn}.png" and is refused.
    const std::string probe = Replace(Replace(Replace(o.name, "{view}", "v"), "{style}", "s"), "{step}", "0");
    if (probe.find('{') != std::string::npos || probe.find('}') != std::string::npos)
      return "--name " + o.name + ": the template's fields are {view}, {style} and {step}";
    // Five characters are one for the name and four for ".png": "{view}.png" probes as "v.png" and
    // passes, a bare ".png" does not.
    if (probe.size() < 5 || probe.compare(probe.size() - 4, 4, ".png") != 0)
      return "--name " + o.name + ": pictures are written as PNG; the template must end in .png";
    // A field is required only when more than one value would fill it; one view or a turntable of
    // 1 can do without. The cast of the turntable count to an unsigned type relies on the range
    // check above having refused negative numbers.
    const auto needs = [&](const char* field, std::size_t count, const std::string& why) -> std::string {
      if (count > 1 && o.name.find(field) == std::string::npos)
        return "--name " + o.name + " has no " + field + " field, and " + why +
               ": every picture would get the same name";
      return "";
    };
    for (const std::string& e :
         {needs("{view}", o.views.size(), std::to_string(o.views.size()) + " views are drawn"),
          needs("{style}", o.styles.size(), std::to_string(o.styles.size()) + " styles are drawn"),
          needs("{step}", static_cast<std::size_t>(o.turntable),
                "--turntable " + std::to_string(o.turntable) + " makes " + std::to_string(o.turntable) +
                    " pictures of each view and style")})
      if (!e.empty()) return e;
  }
  if (o.snapshots == "-") return "--snapshots names a folder; the standard output takes one picture (--snapshot -)";
  if (o.idMap == "-") return "--id-map writes a legend beside the picture: give a file name ending in .png";
  return "";
}

namespace {

// What stands in the way of writing the pictures where the options say.
std::string CheckTargets(const RunSnapshotOptions& o) {
  // Runs before the script, so a target that cannot be written is reported before the work is
  // done.
  std::string error;
  for (const std::string* target : {&o.snapshot, &o.idMap})
    if (!target->empty() && !KORPngFile::CheckTarget(*target, error)) return error;
  if (!o.snapshots.empty()) {
    // The error_code forms keep the file system calls from throwing. A folder that does not exist
    // yet is accepted, as the constructor creates it.
    std::error_code code;
    const std::filesystem::path folder(o.snapshots);
    if (std::filesystem::exists(folder, code) && !std::filesystem::is_directory(folder, code))
      return "cannot put pictures in " + o.snapshots + ": it exists and is not a folder";
  }
  return "";
}

}  // namespace

// Each early return leaves the object in a state the other methods test for: no renderer, no
// thread, or a message in _error. The order matters: the size and camera settings come before the
// return for runs without pictures, because picking needs them too.
RunSnapshots::RunSnapshots(const RunSnapshotOptions& options, KORVizViewer* viewer, RunPictureWarmUp* warmUp)
    : _options(options), _viewer(viewer) {
  if (_viewer == nullptr) return;
  _is3D = _viewer->IsAKindOf(KORViz3DViewer::ClassName());
  if (!ParseSize(_options.size, _base.width, _base.height, _error)) return;
  _base.samples = _options.samples;
  ParseBackground(_options.background, _base.background, _base.transparent);
  _base.projection = _options.projection == "orthographic" ? KORVizCamera::Projection::kOrthographic
                                                           : KORVizCamera::Projection::kPerspective;
  // The steps are followed even without pictures: the clicks pick on the
  // camera the pictures would have.
  PELMWebScriptableViewer::SetStepObserver(
      [this](KORVizViewer* stepped, const KORLightXmlElementItf& element, HRESULT) { OnStep(stepped, element); });
  // The observer holds this object's pointer and is set for the viewer class, not for one viewer.
  // The flag makes sure that EndScript or Unhook takes it away, and that it is not cleared when
  // this object never set it.
  _stepObserved = true;
  // Without picture options no renderer is opened here; MakePicker makes one if clicks need it.
  if (!_options.Any()) return;
  _error = CheckSnapshotOptions(_options);
  if (_error.empty()) _error = CheckTargets(_options);
  if (!_error.empty()) return;
  if (!_options.snapshots.empty()) {
    std::error_code code;
    // The result of this call is not tested; whether the folder is there afterwards decides, so an
    // existing folder is fine. The code only adds the system's reason to the message.
    std::filesystem::create_directories(_options.snapshots, code);
    if (!std::filesystem::is_directory(_options.snapshots, code)) {
      _error = "cannot make the pictures folder " + _options.snapshots + (code ? ": " + code.message() : "");
      return;
    }
    // An existing folder can still refuse new files; this finds out before the script runs instead
    // of at the first picture.
    if (::access(_options.snapshots.c_str(), W_OK) != 0) {
      _error = "cannot put pictures in " + _options.snapshots + ": " + std::strerror(errno);
      return;
    }
  }
  if (_options.snapshot == "-") {
    // The picture takes the standard output; the report goes to the
    // standard error.
    std::fflush(stdout);
    // The order is fixed: flush, so that text already buffered still goes to the real standard
    // output; dup, to keep that output in _pictureFd; dup2 last, since it replaces descriptor 1.
    // From then on printf writes to the standard error, while Draw writes the PNG to _pictureFd.
    _pictureFd = ::dup(STDOUT_FILENO);
    if (_pictureFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
      _error = std::string("cannot hand the standard output to the picture: ") + std::strerror(errno);
      return;
    }
  }
  // A renderer already being warmed up is taken over together with its thread. Moving the
  // unique_ptr does not move the renderer, so the raw pointer in the running thread stays valid,
  // and the emptied thread member gives the RunPictureWarmUp destructor nothing to join.
  if (warmUp != nullptr && warmUp->renderer) {
    _renderer = std::move(warmUp->renderer);
    _opening = std::move(warmUp->thread);
    return;
  }
  _renderer = std::make_unique<KORVizRenderer>();
  // The thread gets a raw pointer and a copy of the settings, so it touches no member of this
  // object. The renderer must stay alive until Ready has joined.
  KORVizRenderer* renderer = _renderer.get();
  // Release runs on the thread that did the warm-up, because an OpenGL context can be current on
  // one thread at a time and the pictures are drawn from another. A failure is not passed on here;
  // Ready finds it through IsOpen.
  _opening = std::thread([renderer, settings = _base] {
    if (SUCCEEDED(renderer->WarmUp(settings))) renderer->Release();
  });
}

// When no pictures are asked for or the size is wrong, both members stay empty; RunSnapshots then
// takes its own path and reports the bad size itself. Picking is warmed up for clicks and also for
// the identifier map.
RunPictureWarmUp::RunPictureWarmUp(const RunSnapshotOptions& options, bool picking) {
  KORVizRenderer::Settings settings;
  std::string error;
  if (!options.Any() || !ParseSize(options.size, settings.width, settings.height, error)) return;
  settings.samples = options.samples;
  renderer = std::make_unique<KORVizRenderer>();
  thread = std::thread([r = renderer.get(), settings, picks = picking || !options.idMap.empty()] {
    if (SUCCEEDED(r->WarmUp(settings, picks))) r->Release();
  });
}

RunPictureWarmUp::~RunPictureWarmUp() {
  // Destroying a joinable std::thread ends the process, and the thread still uses the renderer,
  // which as a member is destroyed only after this body.
  if (thread.joinable()) thread.join();
}

// Can be called any number of times: after the first join the thread is no longer joinable. An
// earlier message in _error is kept, so the first cause is the one reported.
void RunSnapshots::Ready() {
  if (!_opening.joinable()) return;
  _opening.join();
  if (!_renderer->IsOpen() && _error.empty()) _error = "cannot draw pictures: " + _renderer->GetError();
}

// The thread is joined before the renderer is given up, and the hooks that hold this object's
// pointer are removed before its members go.
RunSnapshots::~RunSnapshots() {
  Ready();
  Unhook();
  if (_pictureFd >= 0) ::close(_pictureFd);
  // One run a process: its end takes the GL context, the driver's threads
  // and the uploaded meshes at once, where tearing them down first costs
  // milliseconds of the wait for the picture. Under a leak checker they are
  // torn down, so that it sees nothing of theirs.
  if (!KORSanitizedBuild::Is() && _renderer) (void)_renderer.release();
}

// SettingsNow runs for every picture and every pick, so the same remark comes up many times; it is
// kept once, in order of first appearance.
void RunSnapshots::Note(const std::string& note) {
  for (const json& n : _notes)
    if (n == note) return;
  _notes.push_back(note);
}

void RunSnapshots::OnStep(KORVizViewer* viewer, const KORLightXmlElementItf& element) {
  // The observer hears the steps of other viewers too.
  if (viewer != _viewer) return;
  const KORUnicodeString name = element.GetName();
  std::string what;
  if (name == "Load") {
    what = "Load " + element.GetValue().ToUTF8();
  } else if (name == "Rendering" || name == "PredefinedViews") {
    what = name.ToUTF8() + " " + element.GetValue().ToUTF8();
    // A predefined view counts as a camera set by the script, so --camera auto stops fitting from
    // this step's own picture on.
    if (name == "PredefinedViews") _cameraSet3D = true;
  } else if (name.Compare("VIEWPOINT") > 0) {
    // A type other than "3D" counts as the 2D camera. These flags are kept even when no pictures
    // are drawn, since the picks depend on them.
    const bool is3D = element.GetAttributeValue("type") == "3D";
    (is3D ? _cameraSet3D : _cameraSet2D) = true;
    what = std::string("VIEWPOINT ") + (is3D ? "3D" : "2D");
  } else {
    return;  // StartCommand: nothing seen changes
  }
  ++_steps;
  // The renderer is missing when no pictures are asked for or when the constructor stopped on an
  // error.
  if (_options.snapshots.empty() || _options.Matrix() || !_renderer) return;
  Ready();
  if (!_error.empty()) return;
  char file[32];
  // The number is padded to four digits so that names sort in step order; from 10000 on it simply
  // gets longer, which the buffer has room for.
  std::snprintf(file, sizeof file, "step-%04d.png", _steps);
  Draw((std::filesystem::path(_options.snapshots) / file).string(), SettingsNow(),
       {{"step", _steps}, {"element", what}});
}

void RunSnapshots::EndScript() {
  // The script's steps end here; what follows is seen through the viewer's redraws.
  if (_stepObserved) PELMWebScriptableViewer::SetStepObserver(nullptr);
  _stepObserved = false;
  // The test of _hooked matters when this is called twice: a second hook would store this handler
  // as its own _previous, and each redraw would then call itself without end.
  if (_options.snapshots.empty() || _options.Matrix() || !_renderer || _hooked) {
    // The pictures come at the end: their vertex arrays are made while the
    // context may still be being made.
    if (_renderer && _opening.joinable()) _renderer->Stage(_viewer);
    return;
  }
  // Joined before the hook is set, so that a failed opening is in _error when the handler first
  // tests it.
  Ready();
  // The handler that was there before still runs first on each redraw, and Unhook puts it back.
  // Step numbers carry on from the script: after three steps the first redraw is written to
  // step-0004.png.
  _previous = _viewer->SetRedrawHandler([this](KORVizViewer* redrawn) {
    if (_previous) _previous(redrawn);
    if (!_error.empty()) return;
    ++_steps;
    char file[32];
    std::snprintf(file, sizeof file, "step-%04d.png", _steps);
    Draw((std::filesystem::path(_options.snapshots) / file).string(), SettingsNow(),
         {{"step", _steps}, {"element", _label.empty() ? std::string("redraw") : _label}});
  });
  _hooked = true;
}

KORVizRenderer::Settings RunSnapshots::SettingsNow(const std::string& view, const std::string& style, double turn,
                                                   bool turning) {
  // Starts from the settings fixed in the constructor and works out the camera anew on each call,
  // because the script may have changed the scene or the viewpoint since. A camera is put in the
  // settings only where it must differ from the viewpoint's own.
  KORVizRenderer::Settings settings = _base;
  settings.style = style;
  // A view named by the matrix is fitted even under --camera script; without one, --camera
  // decides.
  const bool fit = !view.empty() || _options.camera == "fit";
  const std::string chosen = view.empty() ? _options.view : view;
  if (_is3D) {
    KOR3DViewpoint* viewpoint = _viewer->GetMain3DViewpoint();
    const KORMathBox3f box = KORVizFraming::SceneBox(_viewer, viewpoint);
    // Under auto, the fit is used only as long as the script has set no 3D camera. For a
    // turntable, the box that is fitted does not depend on the turn, so the framing stays the same
    // from picture to picture.
    const bool frame = fit || (_options.camera == "auto" && !_cameraSet3D);
    KORVizCamera::Vector axis = {0, 0, 1};
    if (box.IsEmpty()) {
      Note("the scene is empty: the pictures show the background only");
    } else if (frame && KORVizFraming::Fit(chosen, turning ? KORVizFraming::TurntableBox(box) : box,
                                           settings.projection, settings.width, settings.height, settings.camera3D)) {
      settings.useCamera3D = true;
      // Named views were asked for, so only a fit chosen by default or by --camera fit is remarked
      // on.
      if (view.empty())
        Note(std::string(_cameraSet3D ? "pictures are" : "the script set no camera: pictures are") +
             " taken from the " + chosen + " view fitted to the scene" +
             (_options.camera == "auto" ? " (--camera script keeps the script's camera)" : ""));
    } else {
      // This branch is reached when no fit is wanted or when the fit failed; the remark is for the
      // second case only.
      if (frame) Note("the scene's box is not finite: the pictures are taken from the viewpoint's camera");
      const KORVizCamera::View3D own = KORVizCamera::ViewOf(*viewpoint);
      const std::string why = KORVizFraming::Degenerate(own, viewpoint->GetFocus());
      if (!why.empty()) Note("the camera cannot show anything: " + why);
      // A turntable on the script's own camera goes around that camera's up direction, not around
      // the Z axis used for fitted views.
      axis = own.up;
      // Without a turn the settings name no camera and the viewpoint's is used as it stands; only
      // a turned picture needs a copy to change.
      if (turn != 0) {
        settings.useCamera3D = true;
        settings.camera3D = own;
      }
    }
    // An empty scene has no camera in the settings and is therefore not turned.
    if (turn != 0 && settings.useCamera3D) settings.camera3D = KORVizFraming::Turn(settings.camera3D, box, axis, turn);
  }
  // A 3D viewer may have a 2D viewpoint as well, which is fitted on its own terms with its own
  // flag. The remarks below are left to viewers that are not 3D, where the plane is the main
  // content.
  KOR2DViewpoint* plane = _viewer->GetMain2DViewpoint();
  if (plane != nullptr && (fit || (_options.camera == "auto" && !_cameraSet2D))) {
    const KORMathBox3f box = KORVizFraming::SceneBox(_viewer, plane);
    if (!box.IsEmpty() && KORVizFraming::Fit2D(box, settings.width, settings.height, settings.camera2D)) {
      settings.useCamera2D = true;
      if (!_is3D && view.empty())
        Note(_cameraSet2D ? "pictures are fitted to the plane's drawings"
                          : "the script set no camera: pictures are fitted to the plane's drawings (--camera script "
                            "keeps the script's camera)");
    } else if (!_is3D && box.IsEmpty()) {
      Note("the scene is empty: the pictures show the background only");
    }
  } else if (plane != nullptr && !_is3D && !(plane->GetZoom() > 0.f && std::isfinite(plane->GetZoom()))) {
    // The condition is written in the negative so that NaN falls in here along with zero, negative
    // and infinite zooms.
    Note("the camera cannot show anything: its zoom is not above 0");
  }
  return settings;
}

KORVizDriver::Picker RunSnapshots::MakePicker() {
  Ready();
  // An empty function is returned when there is nothing to pick on: no viewer, no size, or a
  // renderer that does not open.
  if (_viewer == nullptr || _base.width == 0) return {};
  if (!_renderer) _renderer = std::make_unique<KORVizRenderer>();
  if (FAILED(_renderer->Open())) return {};
  // The settings are computed at each click, so a click picks on the camera as it is at that
  // moment. The function holds this object's pointer and must not be called after its end. A
  // failed pick gives null.
  return [this](int x, int y) -> KORPickPath* {
    KORPickPath* path = nullptr;
    if (FAILED(_renderer->Pick(_viewer, SettingsNow(), x, y, path))) return nullptr;
    return path;
  };
}

void RunSnapshots::Unhook() {
  if (_stepObserved) PELMWebScriptableViewer::SetStepObserver(nullptr);
  _stepObserved = false;
  // Finish and the destructor both come through here; the flags make the second call do nothing.
  if (!_hooked) return;
  _hooked = false;
  _viewer->SetRedrawHandler(std::move(_previous));
}

bool RunSnapshots::Draw(const std::string& path, const KORVizRenderer::Settings& settings, json entry) {
  // The first picture's vertex arrays are made while the context is still
  // being made.
  if (_opening.joinable()) _renderer->Stage(_viewer);
  Ready();
  if (tool_progress::Interrupted()) return false;  // after Ctrl-C no picture
  // The clock starts after Ready, so waiting for the context is not counted as drawing time;
  // Finish reports that separately. Encoding and writing the file are included.
  const auto start = std::chrono::steady_clock::now();
  KORVizRenderer::Image image;
  // Every failure from here on sets _error, while an interruption returns false without one.
  if (FAILED(_renderer->Render(_viewer, settings, image))) {
    _error = "cannot draw " + path + ": " + _renderer->GetError();
    return false;
  }
  std::string error;
  if (path == "-" && _pictureFd >= 0) {
    std::vector<std::uint8_t> png;
    if (!KORPngFile::Encode(image.width, image.height, image.rgba.data(), image.rgba.size(), png, error) ||
        !tool_io::WriteAll(_pictureFd, reinterpret_cast<const char*>(png.data()), png.size())) {
      // An empty error means that encoding worked and the write failed, so the reason is in errno.
      _error = error.empty() ? "cannot write the picture to the standard output: " + std::string(std::strerror(errno))
                             : error;
      return false;
    }
  } else if (!KORPngFile::Write(path, image.width, image.height, image.rgba.data(), image.rgba.size(), error)) {
    _error = error;
    return false;
  }
  _drawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The path is put in first and the caller's keys follow, as the JSON type keeps insertion order.
  // PrintSnapshots tells the kinds of picture apart by those keys.
  json file = {{"file", path}};
  file.update(entry);
  // Set whenever the camera came from the settings, which includes the script's own camera once a
  // turntable has turned it.
  if (settings.useCamera3D || settings.useCamera2D) file["framed"] = true;
  _files.push_back(file);
  // An empty scene already has its own remark from SettingsNow, so this one is only for a scene
  // that lies outside the view.
  if (!image.showsGeometry &&
      !KORVizFraming::SceneBox(
           _viewer, _is3D ? static_cast<KORViewpoint*>(_viewer->GetMain3DViewpoint()) : _viewer->GetMain2DViewpoint())
           .IsEmpty())
    Note("nothing of the scene is in view in " + path);
  return true;
}

void RunSnapshots::DrawMatrix() {
  // The single empty name makes the loop run once with no named view, so SettingsNow goes by
  // --camera.
  const std::vector<std::string> views = _options.views.empty() ? std::vector<std::string>{""} : _options.views;
  const std::vector<std::string> styles =
      _options.styles.empty() ? std::vector<std::string>{_viewer->GetRenderStyle().Str()} : _options.styles;
  const int turns = std::max(_options.turntable, 1);
  // The highest step number sets the width: 12 turns end at 11, so the steps are 00 to 11 and the
  // files sort in turning order.
  const int digits = static_cast<int>(std::to_string(turns - 1).size());
  // The label used in file names and in the report when --views was not given.
  const std::string camera = _options.camera == "script" ? "script" : _options.view;
  for (const std::string& view : views)
    for (const std::string& style : styles)
      for (int step = 0; step < turns; ++step) {
        char number[16];
        std::snprintf(number, sizeof number, "%0*d", digits, step);
        const std::string name =
            Replace(Replace(Replace(_options.name, "{view}", view.empty() ? camera : view), "{style}", style), "{step}",
                    number);
        // With 12 turns, step 3 is at 90 degrees and the last one at 330; 360 is left out because
        // it would repeat step 0 in a looped animation.
        const double turn = 360.0 * step / turns;
        // The first failure or an interruption ends the whole matrix; the pictures already written
        // stay in the report.
        if (!Draw((std::filesystem::path(_options.snapshots) / name).string(),
                  SettingsNow(view, style, turn, turns > 1),
                  {{"view", view.empty() ? camera : view}, {"style", style}, {"turn", turn}}))
          return;
      }
}

void RunSnapshots::DrawIdMap() {
  // The identifier map does not go through Draw, so it needs its own test for Ctrl-C.
  if (tool_progress::Interrupted()) return;
  KORVizRenderer::Image image;
  std::vector<std::vector<KORRep*>> paths;
  if (FAILED(_renderer->Identify(_viewer, SettingsNow(), image, paths))) {
    _error = "cannot draw " + _options.idMap + ": " + _renderer->GetError();
    return;
  }
  // Only the colours the picture shows are in the legend.
  std::vector<bool> shown(paths.size() + 1, false);
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    // The colour is the part's number with red as the lowest byte: red 44 and green 1 give 44 +
    // 256 = 300. Number 0 is the background, and part n is paths[n - 1].
    const std::uint32_t id = image.rgba[i] | (image.rgba[i + 1] << 8) | (image.rgba[i + 2] << 16);
    if (id > 0 && id <= paths.size()) shown[id] = true;
  }
  json legend = json::object();
  for (std::size_t id = 1; id <= paths.size(); ++id) {
    if (!shown[id]) continue;
    char colour[8];
    // The same byte order as in the loop above: 300 is 0x12C and gives "#2c0100". The masks keep
    // each part at two digits, so the text just fits the eight characters with its terminator.
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", static_cast<unsigned>(id & 0xFF),
                  static_cast<unsigned>((id >> 8) & 0xFF), static_cast<unsigned>((id >> 16) & 0xFF));
    legend[colour] = NamePathOf(paths[id - 1]);
  }
  std::string error;
  const std::string legendPath = LegendPath(_options.idMap);
  const std::string text = json({{"picture", _options.idMap}, {"background", "#000000"}, {"parts", legend}}).dump(2);
  tool_io::ReplacingFile file;
  // The legend is written before the picture, and the report gets its entry only once both are
  // there.
  if (!file.Open(legendPath, error) || !file.Write(text.data(), text.size(), error) || !file.Write("\n", 1, error) ||
      !file.Commit(error)) {
    _error = error;
    return;
  }
  if (!KORPngFile::Write(_options.idMap, image.width, image.height, image.rgba.data(), image.rgba.size(), error)) {
    _error = error;
    return;
  }
  _files.push_back({{"file", _options.idMap}, {"idMap", true}, {"legend", legendPath}, {"parts", legend}});
}

json RunSnapshots::Finish() {
  Ready();
  // The hooks come off before the last pictures, so a redraw during them is not written as a
  // further step.
  Unhook();
  json fragment = json::object();
  if (!_options.Any()) return fragment;
  // Each stage tests _error again, so a failed matrix also drops the final picture and the
  // identifier map.
  if (_error.empty() && _options.Matrix()) DrawMatrix();
  // With finalNeedsLoads set, a failed load skips the final picture without an error of its own.
  if (_error.empty() && !_options.snapshot.empty() && !(_options.finalNeedsLoads && _loadFailed))
    Draw(_options.snapshot, SettingsNow(), {{"final", true}});
  if (_error.empty() && !_options.idMap.empty()) DrawIdMap();
  // Pictures framed before the script set a camera (the first steps of a
  // tour) do not make the script one that set none.
  const std::string unset = "the script set no camera: pictures are";
  // rfind with position 0 tests for the beginning of the note. "the script set no camera: pictures
  // are taken from..." becomes "until the script set a camera, pictures were taken from...".
  for (json& note : _notes)
    if ((_is3D ? _cameraSet3D : _cameraSet2D) && note.get<std::string>().rfind(unset, 0) == 0)
      note = "until the script set a camera, pictures were" + note.get<std::string>().substr(unset.size());
  fragment["size"] = std::to_string(_base.width) + "x" + std::to_string(_base.height);
  // The renderer's own sample count is given once a picture has been made; otherwise the number
  // that was asked for.
  fragment["samples"] = _renderer && _renderer->IsOpen() && !_files.empty() ? _renderer->GetSamples() : _base.samples;
  fragment["files"] = _files;
  fragment["notes"] = _notes;
  fragment["contextSeconds"] = _renderer ? _renderer->GetOpenSeconds() : 0.0;
  fragment["drawSeconds"] = _drawSeconds;
  // The error is added to the fragment and does not replace it, so the files finished before the
  // failure are still listed.
  if (!_error.empty()) fragment["error"] = _error;
  return fragment;
}

void PrintSnapshots(const json& fragment) {
  // The default makes the empty fragment of a run without pictures print nothing.
  for (const json& file : fragment.value("files", json::array())) {
    const std::string name = file["file"].get<std::string>();
    if (file.contains("step"))
      std::printf("picture %s (step %d: %s)\n", name.c_str(), file["step"].get<int>(),
                  file["element"].get<std::string>().c_str());
    else if (file.contains("view"))
      std::printf("picture %s (%s, %s, turned %g degrees)\n", name.c_str(), file["view"].get<std::string>().c_str(),
                  file["style"].get<std::string>().c_str(), file["turn"].get<double>());
    else if (file.contains("idMap"))
      std::printf("picture %s (identifiers; legend %s)\n", name.c_str(), file["legend"].get<std::string>().c_str());
    else
      std::printf("picture %s\n", name.c_str());
  }
  // Comes after the list of pictures, which were written before the failure.
  if (fragment.contains("error")) std::printf("pictures failed: %s\n", fragment["error"].get<std::string>().c_str());
}
