// The pictures of pelmweb run: --snapshot OUT.png draws the viewer's scene
// once the script has run, --snapshots DIR draws it at each redraw of the
// viewer (DIR/redraw-0001.png, ...), both at --size WxH (800x600 by
// default), through the platform's off-screen renderer. Each file is written
// whole or not at all. Used by RunCommand.cpp only; not thread-safe.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "KORVizDriver.h"
#include "KORVizRenderer.h"
#include "KORVizViewer.h"

struct RunSnapshotOptions {
  std::string snapshot;   // the final picture
  std::string snapshots;  // the folder of one picture per redraw
  std::string size = "800x600";
  bool Any() const { return !snapshot.empty() || !snapshots.empty(); }
};

// Checks a --size value: WxH, each from 1 to KORVizRenderer::kMaxSide.
CLI::Validator RunSnapshotSizeFormat();

class RunSnapshots {
 public:
  // Does nothing unless `options` asks for pictures. Otherwise opens the
  // renderer and, with a folder, draws at each redraw of `viewer` (which
  // must outlive this object) from now until Finish or destruction.
  RunSnapshots(const RunSnapshotOptions& options, KORVizViewer* viewer);
  RunSnapshots(const RunSnapshots&) = delete;
  RunSnapshots& operator=(const RunSnapshots&) = delete;
  ~RunSnapshots();

  // Stops drawing at redraws, draws the final picture when asked for, and
  // gives the report fragment: "size", "files" (each with "file" and
  // "redraw" or "final"), "contextSeconds", "drawSeconds", and "error" when
  // a picture could not be made (the pictures before it are listed).
  nlohmann::ordered_json Finish();

  // A picker for clicks on the pictures' frame (--size): the pick path at a
  // pixel of the picture the viewer's scene gives now. Opens the renderer
  // when no picture was asked for; an empty function when it cannot open.
  KORVizDriver::Picker MakePicker();

 private:
  bool Draw(const std::string& path, nlohmann::ordered_json entry);
  void Unhook();

  RunSnapshotOptions _options;
  KORVizViewer* _viewer;
  std::unique_ptr<KORVizRenderer> _renderer;
  bool _hooked = false;
  KORVizViewer::RedrawHandler _previous;
  int _width = 0, _height = 0;
  int _redraws = 0;
  double _drawSeconds = 0;
  std::string _error;
  nlohmann::ordered_json _files = nlohmann::ordered_json::array();
};

// Prints the fragment as the text report's picture lines.
void PrintSnapshots(const nlohmann::ordered_json& fragment);
