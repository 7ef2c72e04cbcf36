// pelmweb run SCRIPT.xml: runs a container script against a headless viewer
// beside a container, as the viewer runs in its host: the script goes to the
// viewer's command manager, commands and document types come as plug-ins
// over the loopback channel. Without --control-port/--process-port an
// embedded container simulator (a process of its own) serves the shipped
// plug-ins for the length of the run. The report gives, in order: the
// commands recognised or skipped, the viewer properties the host holds
// (names only), the container, the camera before, each model load (address,
// placement, key, what the loader received, and the representation made of
// it), each command started, resumed or ended, what was shown to the user,
// the Load commands that handed the loader nothing, the exchanges with the
// container, the toolbar selections, the redraws, the camera after and the
// exit request. --json gives the same report as one JSON document.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ContainerSetup.h"
#include "KOR2DViewpoint.h"
#include "KOR3DViewpoint.h"
#include "KORApplication.h"
#include "KORDlgIconBox.h"
#include "KORDlgNotify.h"
#include "KORIWebToolbarItem.h"
#include "KORInteractiveApplication.h"
#include "KORLightXmlElement.h"
#include "KORLightXmlInputStreamBuffer.h"
#include "KORLightXmlParser.h"
#include "KORMessageLoop.h"
#include "KORPtr.h"
#include "KORVizViewer.h"
#include "PELMWebCmdManager.h"
#include "KORVizRenderer.h"
#include "PELMWebContainerProcess.h"
#include "PELMWebContainerSimulator.h"
#include "PELMWebCustomBase.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebMD5.h"
#include "PELMWebPluginLoader.h"
#include "PELMWebScriptableViewer.h"
#include "PELMWebViewerDataMember.h"
#include "PELMWebViewerEvents.h"
#include "PELMWebViewerLetter.h"
#include "PelmwebCommand.h"
#include "RunMaterialLibraries.h"
#include "RunModels.h"
#include "RunProduct.h"
#include "RunReport.h"
#include "RunScriptChecks.h"
#include "RunScriptWalk.h"
#include "RunSelection.h"  // selection
#include "RunEntry.h"      // pictures
#include "RunSnapshots.h"  // pictures
#include "RunTranslation.h"  // native models
#include "ToolIo.h"
#include "ToolProgress.h"
#include "ViewerSession.h"

namespace {

using pelmweb_run::Camera;
using pelmweb_run::Fetch;
using pelmweb_run::ModelName;
using pelmweb_run::ShownAddress;
using pelmweb_run::gAllowOutside;
using pelmweb_run::PrintText;
using pelmweb_run::Represent;
using json = pelmweb_run::json;

struct Options {
  std::string script;
  std::string scriptText;  // pictures: the script itself, named `script` (pelmweb thumbnail)
  std::string viewer = "3d";
  std::string containerUrl;
  std::vector<std::string> properties;
  std::string propertiesFile;
  bool json = false;
  // The container: ports of one already listening, or an embedded one.
  int controlPort = 0;
  int processPort = 0;
  std::string plugins;
  std::string installFolder;
  std::string containerLog;
  int exitCode = 0;
  bool keepGoing = false;  // failed script elements are notes only
  RunSelectionOptions selection;  // selection: --select, --click
  RunSnapshotOptions pictures;    // pictures: --snapshot, --snapshots, --size, ...
  bool quiet = false;             // pictures: no report (pelmweb thumbnail)
  bool tree = false;              // --tree: the loaded product structure
  bool md5 = false;               // --md5: each model's MD5 digest in the report
};

// The script command a child element names, as the script target reads it;
// empty for an element it skips.
std::string CommandName(const KORUnicodeString& name) {
  for (const char* exact : {"Load", "Rendering", "PredefinedViews", "StartCommand"})
    if (name == exact) return exact;
  if (name.Compare("VIEWPOINT") > 0) return "VIEWPOINT";
  return "";
}

// The selected icon of the view toolbar's box `name`; empty when none.
std::string ToolbarSelection(const char* name) {
  KORPtr<KORIWebToolbarItem> master;
  if (FAILED(PELMWebViewerDataMember::GetMasterToolbarItem(*master.Out())) || !master) return "";
  KORPtr<KORIWebToolbarItem> toolbar;
  if (FAILED(master->GetSubItem("PELMARWebView_Toolbar", *toolbar.Out())) || !toolbar) return "";
  KORPtr<KORIWebToolbarItem> item;
  if (FAILED(toolbar->GetSubItem(name, *item.Out())) || !item) return "";
  const auto* box = dynamic_cast<const KORDlgIconBox*>(item->GetImpl(0));
  return box ? std::string(box->GetSelect().Str()) : "";
}

const char* EventName(PELMWebCmdManager::Event event) {
  switch (event) {
    case PELMWebCmdManager::Event::kStarted:
      return "started";
    case PELMWebCmdManager::Event::kResumed:
      return "resumed";
    case PELMWebCmdManager::Event::kSuspended:
      return "suspended";
    case PELMWebCmdManager::Event::kStopped:
      return "stopped";
    case PELMWebCmdManager::Event::kEnded:
      return "ended";
    case PELMWebCmdManager::Event::kRefused:
      return "refused";
    case PELMWebCmdManager::Event::kScriptRun:
      return "ran the script";
  }
  return "?";
}

json ReadExchanges(const std::string& path) {
  json exchanges = json::array();
  std::ifstream log(path);
  std::string line;
  while (std::getline(log, line)) {
    json exchange = json::parse(line, nullptr, false);
    if (!exchange.is_discarded()) exchanges.push_back(exchange);
  }
  return exchanges;
}

// The subcommand whose messages these are (pelmweb thumbnail runs this flow too).
const char* gCommand = "run";

int Fail(const std::string& message) {
  std::fprintf(stderr, "pelmweb %s: %s\n", gCommand, message.c_str());
  return kExitFailure;
}

// Reads "NAME=VALUE" or "NAME=@FILE" (the value is the file's content).
bool PropertyValue(const std::string& pair, std::string& out, std::string& error) {
  const std::size_t equals = pair.find('=');
  if (pair.compare(equals + 1, 1, "@") != 0) {
    out = pair;
    return true;
  }
  std::string content;
  if (!ReadInputFile(pair.substr(equals + 2), content, error)) return false;
  out = pair.substr(0, equals + 1) + content;
  return true;
}

// The container's address when none is given: the folder of the script, so
// that "./models/m.stl" in examples/s.xml names examples/models/m.stl. A
// local folder given without its final "/" is taken as that folder.
std::string ContainerAddress(const Options& o) {
  if (o.containerUrl.empty()) {
    if (o.script == "-") return "./";
    const std::filesystem::path folder = std::filesystem::path(o.script).parent_path();
    return folder.empty() ? std::string("./") : folder.string() + "/";
  }
  std::error_code code;
  if (o.containerUrl.back() != '/' && std::filesystem::is_directory(o.containerUrl, code)) return o.containerUrl + "/";
  return o.containerUrl;
}

// Notes on VIEWPOINT elements that will not do what they seem to: numbers
// that are not numbers at all (read as 0), zooms and angles a camera cannot
// use.
json ViewpointNotes(const KORLightXmlElementItf& script, bool is3D) {
  json notes = json::array();
  KORLightXmlPosition position = script.GetChildren();
  while (const KORLightXmlElementItf* command = script.GetChild(position)) {
    if (CommandName(command->GetName()) != "VIEWPOINT") continue;
    // A refused VIEWPOINT (a camera of the other kind, a number that is not
    // finite) is a failed element (RunScriptChecks.h).
    KORLightXmlPosition inner = command->GetChildren();
    while (const KORLightXmlElementItf* child = command->GetChild(inner)) {
      for (const char* name : {"x", "y", "z", "value"}) {
        const std::string text = child->GetAttributeValue(name).ToUTF8();
        if (text.empty()) continue;
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        const std::string where = "VIEWPOINT " + child->GetName().ToUTF8() + " " + name + "=\"" + text + "\"";
        if (end == text.c_str())
          notes.push_back(where + " is no number: it reads as 0");
        else if (!std::isfinite(value) || !std::isfinite(static_cast<float>(value)))
          continue;
        else if (child->GetName().Compare("Zoom") > 0 && std::string(name) == "value" && !(value > 0))
          notes.push_back(where + ": a camera cannot use a zoom of 0 or below (it is set all the same: the "
                                  "picture shows nothing or a mirrored view)");
        else if (child->GetName().Compare("Angle") > 0 && std::string(name) == "value" && !(value > 0 && value < 180))
          notes.push_back(where + ": a view angle outside 0 to 180 degrees frames nothing (it is set all the same)");
      }
    }
  }
  return notes;
}

int Run(const Options& o) {
  // Before the report can be written, a failure still gives a JSON document.
  const auto early = [&](const std::string& message, int code = kExitFailure) {
    if (o.json) std::printf("%s\n", json({{"script", o.script}, {"ok", false}, {"error", message}}).dump(2).c_str());
    Fail(message);
    return code;
  };
  // Each property is checked here, so that a bad one is named.
  for (const std::string& p : o.properties)
    if (p.find('=') == std::string::npos || p.find('=') == 0)
      return early("--property " + p + " is not NAME=VALUE", kExitUsage);
  if ((o.controlPort == 0) != (o.processPort == 0))
    return early("--control-port and --process-port go together", kExitUsage);
  if (const std::string why = CheckSnapshotOptions(o.pictures); !why.empty())  // pictures
    return early(why, kExitUsage);
  RunPictureWarmUp warmUp(o.pictures, !o.selection.clicks.empty());  // pictures: the context is made meanwhile
  std::string text;
  std::string error;
  if (!o.scriptText.empty())
    text = o.scriptText;
  else if (!ReadInputFile(o.script, text, error, "the script "))
    return early(error);
  KORLightXmlElement script;
  KORLightXmlInputStreamBuffer input(text.data(), static_cast<int>(text.size()));
  KORLightXmlParser parser;
  KORUnicodeString reason;
  if (parser.Parse(input, script, &reason) == 0) return early(o.script + " is not well-formed XML: " + reason.ToUTF8());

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
    return early(o.script + " is not a viewer script: its root element <" + script.GetName().ToUTF8() +
                 "> holds none of Load, VIEWPOINT, StartCommand, Rendering, PredefinedViews");
  report["commands"] = commands;

  // pictures: the GL driver starts while the container starts and the
  // models load; the run does not end before it has.
  if (!o.pictures.snapshot.empty() || !o.pictures.snapshots.empty()) KORVizRenderer::Prepare();
  struct DriverStarted {
    ~DriverStarted() { KORVizRenderer::WaitPrepared(); }
  } driverStarted;

  // The container and the viewer installation (see ViewerSession.h).
  const bool embedded = o.controlPort == 0;
  ViewerSession session;
  if (!session.Start({o.controlPort, o.processPort, o.plugins, o.installFolder, o.containerLog, o.exitCode}, error))
    return early(error);
  const std::string& installFolder = session.GetInstallFolder();
  const std::string& logPath = session.GetLogPath();
  const int controlPort = session.GetControlPort();
  const int processPort = session.GetProcessPort();

  PELMWebHeadlessHost::Options hostOptions;
  const bool is3D = o.viewer != "2d";
  hostOptions.viewerType = is3D ? PELMWebViewer3D : PELMWebViewer2D;
  for (const std::string& p : o.properties) {
    std::string pair;
    if (!PropertyValue(p, pair, error)) return early("--property " + p + ": " + error);
    hostOptions.properties.emplace_back(pair.c_str());
  }
  if (!o.propertiesFile.empty()) {
    std::error_code code;
    if (std::filesystem::is_directory(o.propertiesFile, code))
      return early("cannot read the properties file " + o.propertiesFile + ": it is a folder");
  }
  hostOptions.propertiesFile = o.propertiesFile.c_str();
  const std::string containerAddress = ContainerAddress(o);
  hostOptions.containerUrl = containerAddress.c_str();
  hostOptions.captureStreamBytes = false;
  PELMWebHeadlessHost host(hostOptions);
  if (FAILED(host.GetStatus())) {
    // A line error comes from the properties file, the --property values having been checked.
    const std::string why = host.GetError().ToUTF8();
    return early(why.rfind("line ", 0) == 0 ? "the properties file " + o.propertiesFile + ", " + why : why);
  }
  PELMWebCustomBase* custom = host.GetCustom();
  session.Configure(custom);
  json properties = json::array();
  for (const KORUnicodeString& name : custom->GetPropertyNames()) properties.push_back(name.ToUTF8());
  report["properties"] = properties;
  report["containerUrl"] = containerAddress;
  json notes = ViewpointNotes(script, is3D);
  report["container"] = {{"mode", embedded ? "embedded" : "separate"},
                         {"controlPort", controlPort},
                         {"processPort", processPort},
                         {"installFolder", installFolder}};

  KORVizViewer* viewer = host.GetViewer();
  json events = json::array();
  RunScriptWalk walk(script);  // which element runs; none after Ctrl-C
  int loads = 0;
  std::string firstLoadError;
  host.SetLoader([&](KORVizViewer* target, const KORUnicodeString& address, const KORUnicodeString& placement,
                     const KORUnicodeString& key) {
    json load = {
        {"event", "load"},      {"element", walk.Current()}, {"address", address.ToUTF8()},
        {"placement", placement.ToUTF8()}, {"key", key.ToUTF8()}};
    ++loads;
    const unsigned char* bytes = nullptr;
    int size = 0;
    std::unique_ptr<unsigned char[]> owned;
    KORUnicodeString type;
    std::future<std::string> md5;  // computed while the document type reads the model
    // Native models go through the translation service.
    std::string file, web;
    const bool fetched = pelmweb_run::IsNativeModel(address)
                             ? pelmweb_run::FetchTranslated(address, load, bytes, size, owned, type, o.md5 && !o.quiet)
                             : Fetch(address, load, bytes, size, owned, type, &md5, &file, &web, o.md5 && !o.quiet);
    // An OBJ model from a web server brings the material libraries of its
    // folder there.
    std::unique_ptr<pelmweb_run::WebMaterialLibraries> libraries;
    if (fetched && !web.empty() && KORUnicodeString(type).ToLower() == KORUnicodeString("obj")) {
      libraries = std::make_unique<pelmweb_run::WebMaterialLibraries>(web, bytes, size);
      file = libraries->Path();
    }
    // A key the script target derived from the stream address changes with
    // the address from run to run; the text report says so instead.
    if (fetched && load["source"] == "stream" &&
        key == PELMWebMD5::ComputeMD5Key(address + PELMWebScriptableViewer::StreamSalt()))
      load["keyDerived"] = true;
    const bool ok = fetched && Represent(target, type, bytes, size, file, placement, ModelName(address), load);
    if (md5.valid()) load["md5"] = md5.get();
    if (!ok && firstLoadError.empty()) {
      const std::string why = load.contains("error") ? load["error"].get<std::string>()
                                                     : load["representation"]["error"].get<std::string>();
      firstLoadError = "the model at " + ShownAddress(address.ToUTF8()) + " could not be loaded: " + why;
    }
    events.push_back(load);
    return ok ? S_OK : E_FAIL;
  });
  KORDlgNotify::NoticeSink previous = KORDlgNotify::SetNoticeSink(
      [&](const KORDlgNotify&, const KORUnicodeString& message, const KORUnicodeString& title) {
        events.push_back({{"event", "shown"}, {"title", title.ToUTF8()}, {"message", message.ToUTF8()}});
      });

  // The viewer's application and command manager.
  KORInteractiveApplication application;
  KORApplication* previousApplication = KORApplication::SetMainApplication(&application);
  auto manager = KORPtr<PELMWebCmdManager>::Adopt(new PELMWebCmdManager(viewer));
  manager->SetObserver([&](PELMWebCmdManager::Event event, const char* className, HRESULT result) {
    if (event == PELMWebCmdManager::Event::kScriptRun) return;
    json entry = {{"event", "command"},
                  {"element", walk.Current()},
                  {"command", className},
                  {"what", EventName(event)},
                  {"result", result}};
    // A refusal after the container failed to deliver the plug-in says why.
    if (event == PELMWebCmdManager::Event::kRefused && !PELMWebPluginLoader::GetLastError().IsEmpty())
      entry["reason"] = PELMWebPluginLoader::GetLastError().ToUTF8();
    events.push_back(entry);
  });
  host.SetCmdManager(manager.Get());

  report["cameraBefore"] = Camera(viewer, is3D);
  RunSnapshots pictures(o.pictures, viewer, &warmUp);  // pictures: drawn at each redraw from here
  const HRESULT rc = manager->StartScript(viewer, "PELMWebScriptableViewer", walk, KORUnicodeString());
  // After Ctrl-C nothing more runs: no selection, no picture.
  const bool interrupted = tool_progress::Interrupted();
  pictures.EndScript();  // pictures: from here each redraw is a click's
  report["toolbar"] = {{"Rendering", ToolbarSelection("Rendering")},
                       {"PredefinedViews", ToolbarSelection("PredefinedViews")}};
  report["renderStyle"] = viewer->GetRenderStyle().Str();

  // The viewer closes: its commands end.
  viewer->GetCallbackManager()->DispatchCallbacks(PELMWebViewerEvents::VIEWER_CLOSED(), nullptr, viewer);
  host.SetCmdManager(nullptr);
  manager.Reset();
  KORDlgNotify::SetNoticeSink(previous);

  // Everything the embedded container did is out once it has ended.
  session.Stop();
  report["exchanges"] = logPath.empty() ? json::array() : ReadExchanges(logPath);
  session.RemoveScratch();  // while the pictures are drawn
  KORLoopMessage end;
  const bool endRequested = KORWaitForThreadMessage(PELMWebContainerSimulator::kEndMessage, 0, &end) == S_OK;
  json exit = {{"requested", endRequested}};
  if (endRequested) {
    PELMWebViewerDataMember::ExitCommand(static_cast<int>(end.wParam));
    exit["code"] = PELMWebCustomBase::applicationReturnCode;
    exit["applicationDestroyed"] = application.GetDestroyCount() > 0;
  }
  KORApplication::SetMainApplication(previousApplication);

  const json failures = pelmweb_run::ElementFailures(script, events, is3D, notes);
  report["notes"] = notes;
  report["failures"] = failures;
  report["events"] = events;
  // A Load command that hands the loader nothing was refused by the script
  // target (a memory buffer the viewer was not handed, or no letter).
  const int refused = loadCommands > loads ? loadCommands - loads : 0;
  report["loadsRefused"] = refused;
  report["redraws"] = viewer->GetRedrawCount();
  report["cameraAfter"] = Camera(viewer, is3D);
  {
    KORBaseUnknown* root = nullptr;
    PELMWebViewerLetter::Of(viewer)->GetRootObject(root);
    KORPtr<KORBaseUnknown> held = KORPtr<KORBaseUnknown>::Adopt(root);
    report["product"] = pelmweb_run::ProductTree(held.Get());
  }
  if (o.selection.Any() && !interrupted) {  // selection; pictures: clicks pick on the picture's frame
    RunSelectionOptions selection = o.selection;
    if (!selection.clicks.empty()) selection.picker = pictures.MakePicker();
    selection.beforeClick = [&pictures](const std::string& click) { pictures.Label("click " + click); };
    // Clicks land on the picture (--size, checked on the command line).
    std::sscanf(o.pictures.size.c_str(), "%dx%d", &selection.width, &selection.height);
    report["selection"] = RunSelection(host, selection);
  }
  // pictures: the final one, after the clicks
  pictures.SetLoadFailed(!firstLoadError.empty());  // pictures
  if (o.pictures.Any() && !interrupted) report["pictures"] = pictures.Finish();
  for (const json& note : report.value("pictures", json::object()).value("notes", json::array()))
    report["notes"].push_back(note);
  const std::string picturesError = report.value("pictures", json::object()).value("error", "");
  report["exit"] = exit;
  report["result"] = rc;
  const std::string selectionError = report.value("selection", json::object()).value("error", "");  // selection
  const bool elementsFailed = !failures.empty() && !o.keepGoing;
  report["ok"] = SUCCEEDED(rc) && firstLoadError.empty() && refused == 0 && selectionError.empty() &&
                 picturesError.empty() && !elementsFailed && !interrupted;  // pictures

  std::string failure;
  int failureCode = kExitFailure;
  if (interrupted) {
    failure = "interrupted";
  } else if (FAILED(rc)) {
    failure = "the script failed";
  } else if (!selectionError.empty()) {  // selection
    failure = selectionError;
  } else if (!picturesError.empty()) {  // pictures
    failure = picturesError;
  } else if (!firstLoadError.empty()) {
    failure = firstLoadError;
  } else if (refused > 0) {
    failure = std::to_string(refused) + " Load command" + (refused == 1 ? "" : "s") +
              " loaded nothing: a MemoryBuffer must name a buffer handed over to the viewer, with a "
              "MemoryBufferSize within it";
  } else if (elementsFailed) {
    failureCode = kExitScriptFailed;
    failure = std::to_string(failures.size()) + " element" + (failures.size() == 1 ? "" : "s") +
              " of the script failed (--keep-going ignores them): " + failures[0]["note"].get<std::string>();
  }
  if (!failure.empty()) report["error"] = failure;

  if (o.quiet) {  // pictures
  } else if (o.json) {
    std::printf("%s\n", report.dump(2).c_str());
  } else {
    PrintText(report);
    if (o.tree) pelmweb_run::PrintProductTree(report["product"]);
  }
  if (!FinishOutput(gCommand)) return kExitFailure;
  if (interrupted) return kExitFailure;  // said as "interrupted", exit 130
  if (!failure.empty()) {
    Fail(failure);
    return failureCode;
  }
  if (endRequested) return PELMWebCustomBase::applicationReturnCode;
  return kExitOk;
}

PelmwebCommand run("run", "Run a container script against a headless viewer and report what it did", [](CLI::App& app) {
  auto o = std::make_shared<Options>();
  app.add_option("SCRIPT", o->script, "the script (XML; \"-\": the standard input)")->required();
  app.add_option("--viewer", o->viewer, "the viewer: 3d or 2d")
      ->check(CLI::IsMember({"3d", "2d"}))
      ->capture_default_str();
  app.add_option("--container-url", o->containerUrl,
                 "the container's address, which relative model addresses (\"./...\") follow (default: the "
                 "script's folder)");
  app.add_option("--property", o->properties,
                 "a viewer property NAME=VALUE, or NAME=@FILE for the content of FILE (repeatable)");
  app.add_option("--properties", o->propertiesFile, "a file of viewer properties");
  app.add_flag("--json", o->json, "print the report as one JSON document");
  app.add_flag("--keep-going", o->keepGoing,
               "exit 0 even when an element of the script failed (a Rendering, PredefinedViews or StartCommand whose "
               "command failed, a refused VIEWPOINT): "
               "its note is still given");
  // selection: after the script, in the product's scene (see RunSelection.h)
  app.add_option("--select", o->selection.selects, "select the object of a name path \"A,!B,!C\" (repeatable)");
  app.add_flag("--tree", o->tree,
               "print the loaded product structure: names, references, triangles and colours (--json: always, as "
               "\"product\")");
  app.add_option("--click", o->selection.clicks, "click at pixel X,Y[,MODIFIER] (repeatable; after --select)")
      ->check(RunSelectionClickFormat());
  app.add_option("--control-port", o->controlPort,
                 "the control port of a container already listening (with --process-port; default: an embedded "
                 "container for the run)")
      ->check(CLI::Range(1, 65535));
  app.add_option("--process-port", o->processPort, "the process port of that container")->check(CLI::Range(1, 65535));
  app.add_option("--plugins", o->plugins, "the plug-ins the embedded container serves (default: the shipped ones)")
      ->check(CLI::ExistingDirectory);
  app.add_option("--install-folder", o->installFolder,
                 "the viewer installation plug-ins are installed into (default: a fresh one with an embedded "
                 "container, the shared one with a separate container)");
  app.add_option("--container-log", o->containerLog,
                 "the exchange log of a separate container (pelmweb container --log), read into the report");
  app.add_option("--exit-code", o->exitCode, "the code the embedded container ends the viewer with when asked");
  app.add_flag("--md5", o->md5,
               "give each model's MD5 digest in the report (read and digested while the model loads)");
  app.add_flag("--allow-outside", gAllowOutside,
               "read models that relative addresses place outside a local container's folder");
  // pictures: the viewer's scene drawn off screen (see RunSnapshots.h)
  AddSnapshotOptions(app, o->pictures);
  return [o] { return Run(*o); };
});

}  // namespace

// pictures: pelmweb thumbnail runs a script of one Load through the same flow.
int RunThumbnailScript(const std::string& name, const std::string& script, const std::string& containerUrl,
                       const RunSnapshotOptions& pictures) {
  Options o;
  o.script = name;
  o.scriptText = script;
  o.containerUrl = containerUrl;
  o.pictures = pictures;
  o.quiet = true;
  gCommand = "thumbnail";
  return Run(o);
}
