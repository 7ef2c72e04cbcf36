// pelmweb run SCRIPT.xml: runs a container script against a headless viewer
// and reports what it did, in order: the commands recognised or skipped, the
// viewer properties the host holds (names only), the camera before, each
// model load (address, placement, key, and what the loader received), what
// was shown to the user, the Load commands that handed the loader nothing,
// the redraws and the camera after. --json gives the same report as one JSON
// document.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "KOR2DViewpoint.h"
#include "KOR3DViewpoint.h"
#include "KORComponent.h"
#include "KORDlgNotify.h"
#include "KORIWebScript.h"
#include "KORLightXmlElement.h"
#include "KORLightXmlInputStreamBuffer.h"
#include "KORLightXmlParser.h"
#include "KORPtr.h"
#include "KORVizViewer.h"
#include "PELMWebCustomBase.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebMD5.h"
#include "PELMWebMemoryBufferRegistry.h"
#include "PELMWebViewerTools.h"
#include "PelmwebCommand.h"
#include "RunSelection.h"  // selection

namespace {

using json = nlohmann::ordered_json;

struct Options {
  std::string script;
  std::string viewer = "3d";
  std::string containerUrl;
  std::vector<std::string> properties;
  std::string propertiesFile;
  bool json = false;
  RunSelectionOptions selection;  // selection: --select, --click
};

std::string Md5(const char* bytes, int size) { return PELMWebMD5::ComputeMD5Digest(bytes, size).ToUTF8(); }

std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

json Camera(KORVizViewer* viewer, bool is3D) {
  json camera = json::object();
  if (is3D) {
    if (const KOR3DViewpoint* v = viewer->GetMain3DViewpoint()) {
      camera["eye"] = {v->GetEye().x, v->GetEye().y, v->GetEye().z};
      camera["sight"] = {v->GetSight().x, v->GetSight().y, v->GetSight().z};
      camera["up"] = {v->GetUp().x, v->GetUp().y, v->GetUp().z};
      camera["focus"] = v->GetFocus();
      camera["angle"] = v->GetAngle();
      camera["zoom"] = v->GetZoom();
    }
  } else if (const KOR2DViewpoint* v = viewer->GetMain2DViewpoint()) {
    camera["eye"] = {v->GetEye().x, v->GetEye().y};
    camera["zoom"] = v->GetZoom();
  }
  return camera;
}

std::string CameraText(const json& camera) {
  std::string text;
  for (const auto& [name, value] : camera.items()) {
    if (!text.empty()) text += " ";
    text += name + "=";
    if (value.is_array()) {
      text += "(";
      for (std::size_t i = 0; i < value.size(); ++i) text += (i ? "," : "") + Number(value[i].get<float>());
      text += ")";
    } else {
      text += Number(value.get<float>());
    }
  }
  return text;
}

// The script command a child element names, as the script target reads it;
// empty for an element it skips.
std::string CommandName(const KORUnicodeString& name) {
  for (const char* exact : {"Load", "Rendering", "PredefinedViews", "StartCommand"})
    if (name == exact) return exact;
  if (name.Compare("VIEWPOINT") > 0) return "VIEWPOINT";
  return "";
}

// Loads what an address names, as the viewer's loader does: the registered
// bytes of a stream address, a web address or UID fetched, a file read.
json Load(const KORUnicodeString& address, const KORUnicodeString& placement, const KORUnicodeString& key) {
  json load = {{"address", address.ToUTF8()}, {"placement", placement.ToUTF8()}, {"key", key.ToUTF8()}};
  KORUnicodeString type;
  if (PELMWebViewerTools::IsStream(address)) {
    const unsigned char* bytes = nullptr;
    int size = 0;
    KORUnicodeString model;
    if (FAILED(PELMWebMemoryBufferRegistry::ReadStreamAddress(address, bytes, size, model))) {
      load["error"] = "the stream address names no buffer handed over to the viewer";
      return load;
    }
    PELMWebViewerTools::GetExtensionFromStream(address, type);
    load["source"] = "stream";
    load["bytes"] = size;
    load["md5"] = Md5(reinterpret_cast<const char*>(bytes), size);
    load["type"] = type.ToUTF8();
    return load;
  }
  KORUnicodeString location = address;
  if (PELMWebViewerTools::IsUID(address) && FAILED(PELMWebViewerTools::BuildURLFromUID(address, location))) {
    load["error"] = "the UID names no web address";
    return load;
  }
  unsigned char* content = nullptr;
  int size = 0;
  if (FAILED(PELMWebViewerTools::GetFileContent(location, content, size)) || content == nullptr) {
    load["error"] = "cannot read the model at " + location.ToUTF8();
    return load;
  }
  std::unique_ptr<unsigned char[]> owned(content);
  PELMWebViewerTools::GetType(address, type);
  load["source"] = PELMWebViewerTools::IsHttpFile(location) ? "web" : "file";
  load["bytes"] = size;
  load["md5"] = Md5(reinterpret_cast<const char*>(content), size);
  load["type"] = type.ToUTF8();
  return load;
}

void PrintText(const json& report) {
  std::printf("script %s on a %s viewer\n", report["script"].get<std::string>().c_str(),
              report["viewer"].get<std::string>().c_str());
  for (const json& c : report["commands"])
    std::printf("command %s%s\n", c["name"].get<std::string>().c_str(), c["recognised"].get<bool>() ? "" : ": skipped");
  std::string names;
  for (const json& name : report["properties"]) names += (names.empty() ? "" : ", ") + name.get<std::string>();
  std::printf("properties: %s\n", names.c_str());
  std::printf("camera before: %s\n", CameraText(report["cameraBefore"]).c_str());
  for (const json& e : report["events"]) {
    if (e["event"] == "load") {
      std::printf("load \"%s\" placement \"%s\" key \"%s\"\n", e["address"].get<std::string>().c_str(),
                  e["placement"].get<std::string>().c_str(), e["key"].get<std::string>().c_str());
      if (e.contains("error")) {
        std::printf("  failed: %s\n", e["error"].get<std::string>().c_str());
      } else {
        std::printf("  received %d bytes from the %s, md5 %s, type %s\n", e["bytes"].get<int>(),
                    e["source"].get<std::string>().c_str(), e["md5"].get<std::string>().c_str(),
                    e["type"].get<std::string>().c_str());
      }
    } else {
      std::printf("shown \"%s\": %s\n", e["title"].get<std::string>().c_str(), e["message"].get<std::string>().c_str());
    }
  }
  if (const int refused = report["loadsRefused"].get<int>(); refused > 0)
    std::printf("refused %d Load command%s: nothing was handed to the loader\n", refused, refused == 1 ? "" : "s");
  std::printf("redraws %d\n", report["redraws"].get<int>());
  std::printf("camera after: %s\n", CameraText(report["cameraAfter"]).c_str());
  if (report.contains("selection")) PrintSelection(report["selection"]);  // selection
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "pelmweb run: %s\n", message.c_str());
  return kExitFailure;
}

// Reads the whole file at `path` into `text`; false with `error` set when
// it cannot (a missing file, a folder, a read error).
bool ReadScript(const std::string& path, std::string& text, std::string& error) {
  std::error_code code;
  if (std::filesystem::is_directory(path, code)) {
    error = "cannot read the script " + path + ": it is a folder";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) {
    error = "cannot open the script " + path + ": " + std::strerror(errno);
    return false;
  }
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (file.bad()) {
    error = "cannot read the script " + path;
    return false;
  }
  return true;
}

int Run(const Options& o) {
  // Each property is checked here, so that a bad one is named.
  for (const std::string& p : o.properties)
    if (p.find('=') == std::string::npos || p.find('=') == 0) {
      std::fprintf(stderr, "pelmweb run: --property %s is not NAME=VALUE\n", p.c_str());
      return kExitUsage;
    }
  std::string text;
  std::string error;
  if (!ReadScript(o.script, text, error)) return Fail(error);
  KORLightXmlElement script;
  KORLightXmlInputStreamBuffer input(text.data(), static_cast<int>(text.size()));
  KORLightXmlParser parser;
  KORUnicodeString reason;
  if (parser.Parse(input, script, &reason) == 0) return Fail(o.script + " is not well-formed XML: " + reason.ToUTF8());

  json report = {{"script", o.script}, {"viewer", o.viewer}};
  json commands = json::array();
  bool anyCommand = false;
  int loadCommands = 0;
  KORLightXmlPosition position = script.GetChildren();
  while (const KORLightXmlElementItf* child = script.GetChild(position)) {
    const std::string command = CommandName(child->GetName());
    anyCommand = anyCommand || !command.empty();
    if (command == "Load") ++loadCommands;
    commands.push_back(
        {{"name", command.empty() ? child->GetName().ToUTF8() : command}, {"recognised", !command.empty()}});
  }
  // A script without children is an empty script (the viewer is redrawn and
  // nothing else happens); children of which none is a command are not a
  // script.
  if (!anyCommand && !commands.empty())
    return Fail(o.script + " is not a viewer script: its root element <" + script.GetName().ToUTF8() +
                "> holds none of Load, VIEWPOINT, StartCommand, Rendering, PredefinedViews");
  report["commands"] = commands;

  PELMWebHeadlessHost::Options hostOptions;
  const bool is3D = o.viewer != "2d";
  hostOptions.viewerType = is3D ? PELMWebViewer3D : PELMWebViewer2D;
  for (const std::string& p : o.properties) hostOptions.properties.emplace_back(p.c_str());
  hostOptions.propertiesFile = o.propertiesFile.c_str();
  hostOptions.containerUrl = o.containerUrl.c_str();
  hostOptions.captureStreamBytes = false;
  PELMWebHeadlessHost host(hostOptions);
  if (FAILED(host.GetStatus())) {
    // A line error comes from the properties file, the --property values having been checked.
    const std::string reason = host.GetError().ToUTF8();
    return Fail(reason.rfind("line ", 0) == 0 ? "the properties file " + o.propertiesFile + ", " + reason : reason);
  }
  json properties = json::array();
  for (const KORUnicodeString& name : host.GetCustom()->GetPropertyNames()) properties.push_back(name.ToUTF8());
  report["properties"] = properties;

  json events = json::array();
  int loads = 0;
  std::string firstLoadError;
  host.SetLoader([&](KORVizViewer*, const KORUnicodeString& address, const KORUnicodeString& placement,
                     const KORUnicodeString& key) {
    json load = {{"event", "load"}};
    load.update(Load(address, placement, key));
    ++loads;
    const bool failed = load.contains("error");
    if (failed && firstLoadError.empty())
      firstLoadError = "the model at " + address.ToUTF8() + " could not be loaded: " + load["error"].get<std::string>();
    events.push_back(load);
    return failed ? E_FAIL : S_OK;
  });
  KORDlgNotify::NoticeSink previous = KORDlgNotify::SetNoticeSink(
      [&](const KORDlgNotify&, const KORUnicodeString& message, const KORUnicodeString& title) {
        events.push_back({{"event", "shown"}, {"title", title.ToUTF8()}, {"message", message.ToUTF8()}});
      });

  KORVizViewer* viewer = host.GetViewer();
  report["cameraBefore"] = Camera(viewer, is3D);
  void* made = nullptr;
  if (FAILED(KORInstantiateComponent("PELMWebScriptableViewer", KORIWebScript::ClassId(), &made)) || !made) {
    KORDlgNotify::SetNoticeSink(previous);
    return Fail("the script target could not be made");
  }
  auto target = KORPtr<KORIWebScript>::Adopt(static_cast<KORIWebScript*>(made));
  const HRESULT rc = target->RunScript(viewer, script);
  KORDlgNotify::SetNoticeSink(previous);
  report["events"] = events;
  // A Load command that hands the loader nothing was refused by the script
  // target (a memory buffer the viewer was not handed, or no letter).
  const int refused = loadCommands > loads ? loadCommands - loads : 0;
  report["loadsRefused"] = refused;
  report["redraws"] = viewer->GetRedrawCount();
  report["cameraAfter"] = Camera(viewer, is3D);
  if (o.selection.Any()) report["selection"] = RunSelection(host, o.selection);  // selection
  report["result"] = rc;
  const std::string selectionError = report.value("selection", json::object()).value("error", "");  // selection
  report["ok"] = SUCCEEDED(rc) && firstLoadError.empty() && refused == 0 && selectionError.empty();

  if (o.json) {
    std::printf("%s\n", report.dump(2).c_str());
  } else {
    PrintText(report);
  }
  if (FAILED(rc)) return Fail("the script failed");
  if (!selectionError.empty()) return Fail(selectionError);  // selection
  if (!firstLoadError.empty()) return Fail(firstLoadError);
  if (refused > 0)
    return Fail(std::to_string(refused) + " Load command" + (refused == 1 ? "" : "s") +
                " loaded nothing: a MemoryBuffer must name a buffer handed over to the viewer, with a "
                "MemoryBufferSize within it");
  return kExitOk;
}

PelmwebCommand run("run", "Run a container script against a headless viewer and report what it did", [](CLI::App& app) {
  auto o = std::make_shared<Options>();
  app.add_option("SCRIPT", o->script, "the script (XML)")->required();
  app.add_option("--viewer", o->viewer, "the viewer: 3d or 2d")
      ->check(CLI::IsMember({"3d", "2d"}))
      ->capture_default_str();
  app.add_option("--container-url", o->containerUrl,
                 "the container's address, which relative model addresses (\"./...\") follow");
  app.add_option("--property", o->properties, "a viewer property NAME=VALUE (repeatable)");
  app.add_option("--properties", o->propertiesFile, "a file of viewer properties");
  app.add_flag("--json", o->json, "print the report as one JSON document");
  // selection: after the script, in the product's scene (see RunSelection.h)
  app.add_option("--select", o->selection.selects, "select the object of a name path \"A,!B,!C\" (repeatable)");
  app.add_option("--click", o->selection.clicks, "click at pixel X,Y[,MODIFIER] (repeatable; after --select)")
      ->check(RunSelectionClickFormat());
  return [o] { return Run(*o); };
});

}  // namespace
