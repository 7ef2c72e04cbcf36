#include "RunSnapshots.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "KORPngFile.h"
#include "ToolProgress.h"

namespace {

using json = nlohmann::ordered_json;

// WxH with both sides within the renderer's bounds; false with the reason
// in `error`.
bool ParseSize(const std::string& text, int& width, int& height, std::string& error) {
  const std::size_t cross = text.find('x');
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
  if (w < 1 || h < 1 || w > KORVizRenderer::kMaxSide || h > KORVizRenderer::kMaxSide) {
    error = "the picture size " + text + " is outside 1x1 to " + std::to_string(KORVizRenderer::kMaxSide) + "x" +
            std::to_string(KORVizRenderer::kMaxSide);
    return false;
  }
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

}  // namespace

CLI::Validator RunSnapshotSizeFormat() {
  return CLI::Validator(
      [](std::string& value) {
        int w = 0, h = 0;
        std::string error;
        return ParseSize(value, w, h, error) ? std::string() : error;
      },
      "WxH");
}

RunSnapshots::RunSnapshots(const RunSnapshotOptions& options, KORVizViewer* viewer)
    : _options(options), _viewer(viewer) {
  if (!_options.Any() || _viewer == nullptr) return;
  if (!ParseSize(_options.size, _width, _height, _error)) return;
  if (!_options.snapshots.empty()) {
    std::error_code code;
    std::filesystem::create_directories(_options.snapshots, code);
    if (!std::filesystem::is_directory(_options.snapshots, code)) {
      _error = "cannot make the pictures folder " + _options.snapshots;
      return;
    }
  }
  _renderer = std::make_unique<KORVizRenderer>();
  if (FAILED(_renderer->Open())) {
    _error = "cannot draw pictures: " + _renderer->GetError();
    return;
  }
  if (!_options.snapshots.empty()) {
    _previous = _viewer->SetRedrawHandler([this](KORVizViewer* redrawn) {
      if (_previous) _previous(redrawn);
      ++_redraws;
      if (!_error.empty() || tool_progress::Interrupted()) return;  // after Ctrl-C no picture
      char name[32];
      std::snprintf(name, sizeof name, "redraw-%04d.png", _redraws);
      Draw((std::filesystem::path(_options.snapshots) / name).string(), {{"redraw", _redraws}});
    });
    _hooked = true;
  }
}

RunSnapshots::~RunSnapshots() { Unhook(); }

KORVizDriver::Picker RunSnapshots::MakePicker() {
  if (_viewer == nullptr) return {};
  if (!_renderer) {
    std::string error;
    if (!ParseSize(_options.size, _width, _height, error)) return {};
    _renderer = std::make_unique<KORVizRenderer>();
  }
  if (FAILED(_renderer->Open())) return {};
  return [this](int x, int y) -> KORPickPath* {
    KORPickPath* path = nullptr;
    if (FAILED(_renderer->Pick(_viewer, _width, _height, x, y, path))) return nullptr;
    return path;
  };
}

void RunSnapshots::Unhook() {
  if (!_hooked) return;
  _hooked = false;
  _viewer->SetRedrawHandler(std::move(_previous));
}

bool RunSnapshots::Draw(const std::string& path, json entry) {
  const auto start = std::chrono::steady_clock::now();
  KORVizRenderer::Image image;
  if (FAILED(_renderer->Render(_viewer, _width, _height, image))) {
    _error = "cannot draw " + path + ": " + _renderer->GetError();
    return false;
  }
  std::string error;
  if (!KORPngFile::Write(path, image.width, image.height, image.rgba.data(), image.rgba.size(), error)) {
    _error = error;
    return false;
  }
  _drawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  json file = {{"file", path}};
  file.update(entry);
  _files.push_back(file);
  return true;
}

json RunSnapshots::Finish() {
  Unhook();
  json fragment = json::object();
  if (!_options.Any()) return fragment;
  if (_error.empty() && !_options.snapshot.empty()) Draw(_options.snapshot, {{"final", true}});
  fragment["size"] = std::to_string(_width) + "x" + std::to_string(_height);
  fragment["files"] = _files;
  fragment["contextSeconds"] = _renderer ? _renderer->GetOpenSeconds() : 0.0;
  fragment["drawSeconds"] = _drawSeconds;
  if (!_error.empty()) fragment["error"] = _error;
  return fragment;
}

void PrintSnapshots(const json& fragment) {
  for (const json& file : fragment.value("files", json::array())) {
    if (file.contains("redraw"))
      std::printf("picture %s (redraw %d)\n", file["file"].get<std::string>().c_str(), file["redraw"].get<int>());
    else
      std::printf("picture %s\n", file["file"].get<std::string>().c_str());
  }
  if (fragment.contains("error")) std::printf("pictures failed: %s\n", fragment["error"].get<std::string>().c_str());
}
