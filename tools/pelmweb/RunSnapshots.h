// The pictures of pelmweb run, through the platform's off-screen renderer,
// all in one rendering context (each mesh uploaded once):
// - --snapshot OUT.png: the scene once the script (and the clicks) ran;
// - --snapshots DIR: one picture per step that changes what is seen (each
//   Load, VIEWPOINT, PredefinedViews and Rendering, each click that changes
//   the selection), DIR/step-0001.png, ...; or, with --views, --styles or
//   --turntable, the matrix of those views x styles x turns of the final
//   scene, named by --name (a template of {view}, {style} and {step});
// - --id-map OUT.png: each part in a colour of its own, with OUT.json, the
//   legend of colour to name path.
// A picture whose camera the script did not set (no VIEWPOINT for its
// viewpoint, no PredefinedViews) is taken from a standard view fitted to the
// scene (--view, Iso by default; --camera script keeps the viewpoint's): the
// viewer's viewpoints are never changed. Each file is written whole or not
// at all. Used by the run and thumbnail subcommands; not thread-safe.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "KORVizDriver.h"
#include "KORVizRenderer.h"
#include "KORVizViewer.h"

class KORLightXmlElementItf;

struct RunSnapshotOptions {
  std::string snapshot;   // the final picture ("-": the standard output)
  std::string snapshots;  // the folder of the steps' (or the matrix's) pictures
  std::string size = "800x600";
  int samples = 4;
  std::string background = "default";  // #RRGGBB, a colour name, "transparent" or "default"
  std::string projection = "perspective";
  std::string camera = "auto";  // auto: framed unless the script set it; script; fit: always framed
  std::string view = "Iso";
  std::vector<std::string> views;
  std::vector<std::string> styles;
  int turntable = 0;
  std::string name = "{view}-{style}-{step}.png";
  std::string idMap;
  bool finalNeedsLoads = false;  // no final picture when a model could not be loaded
  bool Any() const { return !snapshot.empty() || !snapshots.empty() || !idMap.empty(); }
  bool Matrix() const { return !views.empty() || !styles.empty() || turntable > 0; }
};

// Checks a --size value: WxH, each from 1 to KORVizRenderer::kMaxSide.
CLI::Validator RunSnapshotSizeFormat();
// Checks a --background value.
CLI::Validator RunSnapshotBackgroundFormat();

// Adds the picture options to a subcommand.
void AddSnapshotOptions(CLI::App& app, RunSnapshotOptions& options);

// What is wrong with the options taken together (names, template), before
// anything runs; empty when nothing is. (Where the pictures go is checked
// when the pictures begin: the script still runs, and the run fails.)
std::string CheckSnapshotOptions(const RunSnapshotOptions& options);

// The rendering context (and the drawing readied) for the pictures
// `options` asks for, made on a thread of its own from construction, for a
// RunSnapshots to take: the run makes it first, so that it overlaps the
// container's start and the loads. Nothing without pictures.
struct RunPictureWarmUp {
  // `picking`: the run will also pick (clicks) or draw identifier pictures.
  RunPictureWarmUp(const RunSnapshotOptions& options, bool picking);
  RunPictureWarmUp(const RunPictureWarmUp&) = delete;
  RunPictureWarmUp& operator=(const RunPictureWarmUp&) = delete;
  ~RunPictureWarmUp();
  std::unique_ptr<KORVizRenderer> renderer;
  std::thread thread;
};

class RunSnapshots {
 public:
  // Does nothing unless `options` asks for pictures. Otherwise opens the
  // renderer and follows the script's steps (and, with a folder, draws
  // them) from now until EndScript; `viewer` must outlive this object.
  // Takes the renderer of `warmUp` when it has one.
  RunSnapshots(const RunSnapshotOptions& options, KORVizViewer* viewer, RunPictureWarmUp* warmUp = nullptr);
  RunSnapshots(const RunSnapshots&) = delete;
  RunSnapshots& operator=(const RunSnapshots&) = delete;
  // The renderer is left to the process end (a process makes one run),
  // unless a leak checker looks at what the process leaves.
  ~RunSnapshots();

  // The script has run: from now on each redraw (a click that changed the
  // selection) makes a step picture, named after the last Label.
  void EndScript();
  // What the next redraw comes from ("click 10,20").
  void Label(const std::string& what) { _label = what; }
  // Whether a model could not be loaded (see finalNeedsLoads).
  void SetLoadFailed(bool failed) { _loadFailed = failed; }

  // Stops drawing at redraws, draws the final picture, the matrix and the
  // identifier picture when asked for, and gives the report fragment:
  // "size", "samples", "files" (each with "file" and "step" and "element",
  // or "final", or "view", "style", "turn", or "idMap" and "legend"),
  // "notes", "contextSeconds", "drawSeconds", and "error" when a picture
  // could not be made (the pictures before it are listed).
  nlohmann::ordered_json Finish();

  // A picker for clicks on the pictures' frame (--size): the pick path at a
  // pixel of the picture the viewer's scene gives now, seen as the pictures
  // see it. Opens the renderer when no picture was asked for; an empty
  // function when it cannot open.
  KORVizDriver::Picker MakePicker();

 private:
  void OnStep(KORVizViewer* viewer, const KORLightXmlElementItf& element);
  // The settings of a picture now; `view` forces a fitted standard view,
  // `turn` degrees about the up axis, `turning` a view fitted for every turn.
  KORVizRenderer::Settings SettingsNow(const std::string& view = "", const std::string& style = "", double turn = 0,
                                       bool turning = false);
  bool Draw(const std::string& path, const KORVizRenderer::Settings& settings, nlohmann::ordered_json entry);
  void DrawMatrix();
  void DrawIdMap();
  void Note(const std::string& note);
  void Unhook();
  // Waits for the renderer's opening (started on a thread of its own, so
  // that making the context overlaps the script's run).
  void Ready();

  RunSnapshotOptions _options;
  KORVizViewer* _viewer;
  std::unique_ptr<KORVizRenderer> _renderer;
  std::thread _opening;
  bool _loadFailed = false;
  KORVizRenderer::Settings _base;
  bool _is3D = true;
  bool _stepObserved = false;
  bool _hooked = false;
  KORVizViewer::RedrawHandler _previous;
  bool _cameraSet3D = false, _cameraSet2D = false;
  int _steps = 0;
  std::string _label;
  int _pictureFd = -1;  // the standard output's own descriptor when a picture goes there
  double _drawSeconds = 0;
  std::string _error;
  nlohmann::ordered_json _files = nlohmann::ordered_json::array();
  nlohmann::ordered_json _notes = nlohmann::ordered_json::array();
};

// Prints the fragment as the text report's picture lines.
void PrintSnapshots(const nlohmann::ordered_json& fragment);
