// ServeViewer: the one viewer of "pelmweb serve", as "pelmweb run" sets it
// up (the headless host, the command manager, the view command and document
// types from an embedded container, the loader confined to the root folder),
// with a selection set and its selector, a driver for clicks, and the
// off-screen renderer for frames and picks.
//
// Every operation but Call, Quit and Cancel runs on the viewer's thread (the
// one that called Open and runs Run): other threads hand it work through
// Call, one job at a time, in the order they come.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "KORVizRenderer.h"
#include "ViewerSession.h"

class ServeEvents;

class ServeViewer {
 public:
  using json = nlohmann::ordered_json;

  struct Options {
    std::string root;  // the folder models are loaded from (absolute, canonical)
    ViewerSession::Options container;
  };

  // `events` (which must outlive the viewer) hears the progress of long work
  // and the report of each script.
  explicit ServeViewer(ServeEvents& events);
  ServeViewer(const ServeViewer&) = delete;
  ServeViewer& operator=(const ServeViewer&) = delete;
  ~ServeViewer();

  // Makes the viewer on this thread. False, with the reason in `error`.
  bool Open(const Options& options, std::string& error);
  // Runs the jobs handed over by Call until Quit.
  void Run();

  // Any thread: runs `job` on the viewer's thread and gives its result once
  // done; gives `fallback` when the viewer has quit.
  template <class Result>
  Result Call(std::function<Result()> job, Result fallback) {
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
    std::future<Result> result = task->get_future();
    if (!Post([task] { (*task)(); })) return fallback;
    return result.get();
  }
  // Any thread: ends Run once the job running (if any) is done; later Calls
  // give their fallback.
  void Quit();
  // Any thread: the long work running now stops at its next step.
  void Cancel() { _cancel = true; }
  // Any thread: whether a job is running.
  bool IsBusy() const { return _busy; }

  // Viewer thread. Runs a container script (XML text) named `name` in the
  // report: "script", "commands", "events" (loads, commands, messages
  // shown), "result", "ok", "error" (when not ok), "camera", "renderStyle",
  // "toolbar", "statusBar". Told to the events as "report".
  json RunScript(const std::string& xml, const std::string& name);
  // Loads the model at `path` (relative to the root) and frames the scene
  // with the Iso view when no camera was set before.
  json LoadFile(const std::string& path);
  // Loads uploaded bytes, named `name`, as a model held in memory.
  json LoadUpload(const std::string& name, const std::string& bytes);
  // Clicks at pixel (x, y) of a frame of `width` by `height`: picks what the
  // frame shows there and selects it (modifier 0 replaces the selection,
  // others add to it); a click on the background empties the selection.
  json Click(int x, int y, int width, int height, int modifier);
  // What a click at (x, y) would hit: {"target": name path or null}.
  json Pick(int x, int y, int width, int height);
  // Selects the object of a name path ("Root,!A,!B", from the viewer's
  // model root), replacing the selection or adding to it.
  json Select(const std::string& namePath, bool add);
  json ClearSelection();
  // The model root and the loaded products under it, as the product tree
  // of pelmweb run gives them, each node with its name "path" and whether
  // it is "selected": {"nodes": [root], "statusBar"}.
  json Tree();
  // The selection: {"statusBar", "selected": [paths]}.
  json Selection();
  json Camera();
  // Draws a frame with `samples` per pixel (1: none). False, with the
  // reason in `error`.
  bool Frame(int width, int height, int samples, KORVizRenderer::Image& image, double& seconds, std::string& error);

 private:
  struct State;
  bool Post(std::function<void()> job);
  // Runs a script of `load` followed, when no camera was set, by the Iso view.
  json RunFraming(const std::string& load, const std::string& name);
  void CoverNewModels();

  ServeEvents& _events;
  std::unique_ptr<State> _state;
  std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<std::function<void()>> _jobs;
  bool _quit = false;
  std::atomic<bool> _busy{false};
  std::atomic<bool> _cancel{false};
};
