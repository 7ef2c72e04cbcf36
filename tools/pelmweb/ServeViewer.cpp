/*
 * Holds one viewer and runs jobs on it one at a time. Open builds the session, the host, the
 * command manager and the driver and hooks the load, notice and progress callbacks; the destructor
 * undoes them. Work is handed in with Post and taken by Run, on the thread that calls it, until
 * Quit. Files and uploads become small scripts, so all loading ends in RunScript, which gathers
 * what the callbacks tell into one report. Picking, selection, tree, camera and frames use the
 * same state, which Open must have made first.
 */
#include "ServeViewer.h"

#include <chrono>
#include <filesystem>

#include "KORApplication.h"
#include "KORDeviceEvent.h"
#include "KORDlgNotify.h"
#include "KORIWebGeoVisu.h"
#include "KORIWebName.h"
#include "KORIWebPSNode.h"
#include "KORInteractiveApplication.h"
#include "KORLightXmlElement.h"
#include "KORLightXmlInputStreamBuffer.h"
#include "KORLightXmlParser.h"
#include "KORListPtrKORPathElement.h"
#include "KORModelForSubElement.h"
#include "KORPathElement.h"
#include "KORPtr.h"
#include "KORSurfacicRep.h"
#include "KORVizDriver.h"
#include "KORVizViewer.h"
#include "PELMWebCSO.h"
#include "PELMWebCmdManager.h"
#include "PELMWebCustomBase.h"
#include "PELMWebDlgDocument.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebMemoryBufferRegistry.h"
#include "PELMWebProgress.h"
#include "PELMWebProgressNotification.h"
#include "PELMWebSelector.h"
#include "PELMWebViewerEvents.h"
#include "PELMWebViewerTools.h"
#include "KORIWebPathElementUtils.h"
#include "KORIWebSelectable.h"
#include "PELMWebViewerLetter.h"
#include "RunModels.h"
#include "RunProduct.h"
#include "RunTranslation.h"
#include "RunReport.h"
#include "ServeEvents.h"
#include "ToolProgress.h"

namespace {

using json = ServeViewer::json;

// Fits element content and double-quoted attributes. The apostrophe is left as it is, so the
// result must not be put between single quotes.
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// An object without a name, or whose name cannot be read, gives "?", so a path keeps one entry for
// each level.
std::string NameOf(KORBaseUnknown* object, bool display = false) {
  KORPtr<KORIWebName> named = KORQuery<KORIWebName>(object);
  KORUnicodeString name;
  if (named && SUCCEEDED(display ? named->GetDisplayName(name) : named->GetName(name))) return name.ToUTF8();
  return "?";
}

// The name path of a selection path (its model objects; a picked
// sub-element is left out).
std::string PathText(KORPathElement* path) {
  std::vector<std::string> names;
  // These lists count from 1 up to and including their size.
  for (int i = 1; i <= path->GetSize(); ++i) {
    KORBaseUnknown* object = path->GetElement(i);
    if (dynamic_cast<const KORModelForSubElement*>(object->GetImpl()) == nullptr) names.push_back(NameOf(object));
  }
  return pelmweb_run::NamePathText(names);
}

// Gives each node of a product tree its name path and whether it is
// selected.
void MarkPaths(json& node, std::vector<std::string>& names, const json& selected) {
  // One stack of names serves the whole walk: a node's name is pushed before its path is made and
  // popped after its children, so each sibling starts from the same parent path.
  names.push_back(node.value("name", "?"));
  const std::string path = pelmweb_run::NamePathText(names);
  node["path"] = path;
  bool isSelected = false;
  // Only the path texts are compared, so two nodes with the same names all along their paths are
  // both marked.
  for (const json& p : selected) isSelected = isSelected || p == path;
  node["selected"] = isSelected;
  if (node.contains("children"))
    for (json& child : node["children"]) MarkPaths(child, names, selected);
  names.pop_back();
}

// Whether `address` names a local file; those must lie under `root`.
bool IsLocal(const KORUnicodeString& address) {
  // Whatever is none of the three other kinds counts as local, so an address of an unknown form
  // still gets the root check.
  return !PELMWebViewerTools::IsStream(address) && !PELMWebViewerTools::IsHttpFile(address) &&
         !PELMWebViewerTools::IsUID(address);
}

bool InsideRoot(const std::string& root, const std::string& location) {
  namespace fs = std::filesystem;
  std::error_code code;
  // Links and ".." are resolved as far as the path exists, and a missing tail is accepted, so the
  // comparison is made on the place the path leads to.
  const fs::path target = fs::weakly_canonical(fs::absolute(location, code), code);
  if (code) return false;
  const fs::path base(root);
  // Compares whole components, not characters. With the root /srv/models, /srv/models/a.x matches
  // all of the root and is inside, while /srv/models2/a.x differs at "models2" and is outside. The
  // root must be canonical and end without a slash, which would count as one more, empty
  // component.
  auto [rootEnd, unused] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  (void)unused;
  return rootEnd == base.end();
}

}  // namespace

// What the open viewer holds. The flags, the null pointers and the zero progress tell how far Open
// came, so the destructor undoes no step that was not made.
struct ServeViewer::State {
  Options options;
  ViewerSession session;
  std::unique_ptr<PELMWebHeadlessHost> host;
  KORInteractiveApplication application;
  KORApplication* previousApplication = nullptr;
  bool applicationSet = false;
  KORPtr<PELMWebCmdManager> manager;
  KORDlgNotify::NoticeSink previousSink;
  bool sinkSet = false;
  KORCallback progress = 0;
  // Points at a local of RunScript while a script runs and is null otherwise, so callbacks must
  // test it before they add to it.
  json* events = nullptr;  // the report of the script running
  // Turned into the script's failure by RunScript when the script itself succeeded.
  std::string firstLoadError;
  PELMWebCSO cso;
  KORPtr<PELMWebSelector> selector;
  std::unique_ptr<KORVizDriver> driver;
  KORVizRenderer renderer;
  // Once true, RunFraming leaves the view alone.
  bool cameraSet = false;
  std::string containerAddress;

  KORVizViewer* Viewer() const { return host->GetViewer(); }
};

ServeViewer::ServeViewer(ServeEvents& events) : _events(events) {}

// What was made on the host's viewer goes before the host, and the session, started first, stops
// last. The selector was given a pointer to cso, so it is dropped before cso is emptied.
ServeViewer::~ServeViewer() {
  if (!_state) return;
  State& s = *_state;
  if (s.progress != 0) PELMWebProgress::Unsubscribe(s.progress);
  s.selector.Reset();
  s.driver.reset();
  s.cso.Empty();
  if (s.host) {
    // The viewer closes: its commands end.
    if (s.manager) {
      s.Viewer()->GetCallbackManager()->DispatchCallbacks(PELMWebViewerEvents::VIEWER_CLOSED(), nullptr,
                                                          s.Viewer());
      s.host->SetCmdManager(nullptr);
      s.manager.Reset();
    }
  }
  // The sink captures this object and the main application lives in the state, so the earlier ones
  // are put back before the state is freed.
  if (s.sinkSet) KORDlgNotify::SetNoticeSink(s.previousSink);
  if (s.applicationSet) KORApplication::SetMainApplication(s.previousApplication);
  s.host.reset();
  s.session.Stop();
  _state.reset();
}

// Each step needs the ones before it: the hooks, the manager and the driver need the host's
// viewer. On false, the half-made state stays for the destructor. Call it once for an object, as
// the hooks are undone only there.
bool ServeViewer::Open(const Options& options, std::string& error) {
  _state = std::make_unique<State>();
  State& s = *_state;
  s.options = options;
  if (!s.session.Start(options.container, error)) return false;
  PELMWebHeadlessHost::Options hostOptions;
  hostOptions.viewerType = PELMWebViewer3D;
  s.containerAddress = options.root + "/";
  hostOptions.containerUrl = s.containerAddress.c_str();
  hostOptions.captureStreamBytes = false;
  s.host = std::make_unique<PELMWebHeadlessHost>(hostOptions);
  if (FAILED(s.host->GetStatus())) {
    error = s.host->GetError().ToUTF8();
    return false;
  }
  s.session.Configure(s.host->GetCustom());

  // Loads one model: a local address must pass the root check, then the bytes are fetched or
  // translated and shown in target. Whatever happens is gathered in load, which becomes one event
  // of the report on success and on failure.
  s.host->SetLoader([this](KORVizViewer* target, const KORUnicodeString& address, const KORUnicodeString& placement,
                           const KORUnicodeString&) {
    State& st = *_state;
    json load = {{"event", "load"}, {"address", address.ToUTF8()}};
    bool ok = false;
    std::string location = address.ToUTF8();
    // With the root /srv/models, "./a.x" becomes /srv/models/./a.x and passes the check below,
    // while "../b.x" becomes /srv/models/../b.x, which resolves to /srv/b.x and is refused.
    if (IsLocal(address) && location.rfind('.', 0) == 0) location = st.containerAddress + location;
    if (IsLocal(address) && !InsideRoot(st.options.root, location)) {
      load["error"] = "the model at " + location + " lies outside the served folder " + st.options.root;
    } else {
      const unsigned char* bytes = nullptr;
      int size = 0;
      std::unique_ptr<unsigned char[]> owned;
      KORUnicodeString type;
      std::string file;
      // Native models go through the translation service.
      ok = (pelmweb_run::IsNativeModel(address)
                ? pelmweb_run::FetchTranslated(address, load, bytes, size, owned, type, true)
                : pelmweb_run::Fetch(address, load, bytes, size, owned, type, nullptr, &file)) &&
           pelmweb_run::Represent(target, type, bytes, size, file, placement, pelmweb_run::ModelName(address), load);
    }
    if (!ok && st.firstLoadError.empty()) {
      // The reason stands at the top of load, where the root check puts it, or else under
      // "representation".
      const std::string why = load.contains("error") ? load["error"].get<std::string>()
                                                     : load["representation"].value("error", "");
      st.firstLoadError = "the model at " + address.ToUTF8() + " could not be loaded: " + why;
    }
    if (st.events) st.events->push_back(load);
    return ok ? S_OK : E_FAIL;
  });
  // Notices join the report of the running script; with none running they are dropped.
  s.previousSink = KORDlgNotify::SetNoticeSink(
      [this](const KORDlgNotify&, const KORUnicodeString& message, const KORUnicodeString& title) {
        if (_state->events)
          _state->events->push_back({{"event", "shown"}, {"title", title.ToUTF8()}, {"message", message.ToUTF8()}});
      });
  s.sinkSet = true;
  s.previousApplication = KORApplication::SetMainApplication(&s.application);
  s.applicationSet = true;
  s.manager = KORPtr<PELMWebCmdManager>::Adopt(new PELMWebCmdManager(s.Viewer()));
  s.manager->SetObserver([this](PELMWebCmdManager::Event event, const char* className, HRESULT result) {
    if (event == PELMWebCmdManager::Event::kScriptRun || !_state->events) return;
    // Looked up by the number of the enum value, so the order here must follow the enum; a number
    // outside 0 to 5 is told as "?".
    static const char* const kWhat[] = {"started", "resumed", "suspended", "stopped", "ended", "refused"};
    const int index = static_cast<int>(event);
    _state->events->push_back({{"event", "command"},
                               {"command", className},
                               {"what", index >= 0 && index < 6 ? kWhat[index] : "?"},
                               {"result", result}});
  });
  s.host->SetCmdManager(s.manager.Get());
  s.driver = std::make_unique<KORVizDriver>(s.Viewer());
  // Long work tells the pages how far it has come, and stops when asked.
  s.progress = PELMWebProgress::Subscribe([this](const char*, void*, KORNotification* notification, void*, KORCallback) {
    auto* n = dynamic_cast<PELMWebProgressNotification*>(notification);
    if (n == nullptr) return;
    // The flag is looked at only when the work reports progress, so a cancel takes effect here at
    // the next report, not at once.
    if (_cancel) n->Cancel();
    // Text that is not valid UTF-8 gets replacement characters, as dump would otherwise throw out
    // of the callback.
    _events.Publish("progress",
                    tool_progress::ProgressJson(*n).dump(-1, ' ', false, json::error_handler_t::replace));
  });
  CoverNewModels();
  return true;
}

// False once Quit was called, and the job is then never run, so a caller must not wait for its
// result. Jobs accepted earlier still run, because Run empties the queue before it returns.
bool ServeViewer::Post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_quit) return false;
    _jobs.push_back(std::move(job));
  }
  _wake.notify_one();
  return true;
}

void ServeViewer::Quit() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _quit = true;
  }
  _wake.notify_one();
}

// Jobs run in the order they were posted, with the lock released, so posting goes on meanwhile,
// even from within a job. A job must not throw: the exception would leave Run with _busy still
// set.
void ServeViewer::Run() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(_mutex);
      _wake.wait(lock, [&] { return _quit || !_jobs.empty(); });
      // The wait ends on a job or on Quit, so an empty queue here means Quit.
      if (_jobs.empty()) return;
      job = std::move(_jobs.front());
      _jobs.pop_front();
    }
    _busy = true;
    // Cleared before each job, so a cancel meant for one does not stop the next.
    _cancel = false;
    job();
    _busy = false;
  }
}

void ServeViewer::CoverNewModels() {
  State& s = *_state;
  KORVizViewer* viewer = s.Viewer();
  KOR3DViewpoint* viewpoint = viewer->GetMain3DViewpoint();
  if (viewpoint == nullptr) return;
  // A 3D selector made over an empty scene has no manipulator: make it
  // again once there is something to cover.
  if (!s.selector || s.selector->GetManipulator() == nullptr) {
    s.selector.Reset();
    s.selector = KORPtr<PELMWebSelector>::Adopt(new PELMWebSelector(viewer));
    // The selection lives in cso, outside the selector, so a new selector is handed the same set.
    s.selector->SetCSO(&s.cso);
    return;
  }
  // Children that already have a manipulator are passed over, so repeated calls do not add them
  // twice.
  for (KORRep* rep : viewpoint->GetRootRep()->GetChildren())
    if (rep->GetManipulators().empty()) s.selector->AddRepToSelector(rep);
}

// A parse error, a failed script and a failed load all end up in failure, and "ok" is true only
// when that is empty. The closing fields are filled in each case, and the report is both published
// and returned.
json ServeViewer::RunScript(const std::string& xml, const std::string& name) {
  State& s = *_state;
  json report = {{"script", name}};
  json events = json::array();
  KORLightXmlElement script;
  KORLightXmlInputStreamBuffer input(xml.data(), static_cast<int>(xml.size()));
  KORLightXmlParser parser;
  KORUnicodeString reason;
  HRESULT rc = E_FAIL;
  std::string failure;
  // Here 0 means failure, unlike the HRESULT calls; "result" then stays E_FAIL.
  if (parser.Parse(input, script, &reason) == 0) {
    failure = "the script is not well-formed XML: " + reason.ToUTF8();
  } else {
    KORLightXmlPosition position = script.GetChildren();
    while (const KORLightXmlElementItf* child = script.GetChild(position)) {
      const KORUnicodeString childName = child->GetName();
      // Only direct children of the script are looked at, and before it runs, so the flag stays
      // set even when the script then fails.
      if (childName.Compare("VIEWPOINT") > 0 || childName == "PredefinedViews") s.cameraSet = true;
    }
    s.events = &events;
    s.firstLoadError.clear();
    rc = s.manager->StartScript(s.Viewer(), "PELMWebScriptableViewer", script, KORUnicodeString());
    s.events = nullptr;
    // Done after a failed script too, since it may have loaded models before it failed.
    CoverNewModels();
    // A script can succeed although a model did not load; the first load error then makes "ok"
    // false, while "result" still holds the script's own success code.
    if (FAILED(rc))
      failure = "the script failed";
    else if (!s.firstLoadError.empty())
      failure = s.firstLoadError;
  }
  report["events"] = events;
  report["result"] = rc;
  report["ok"] = failure.empty();
  if (!failure.empty()) report["error"] = failure;
  report["camera"] = Camera();
  report["renderStyle"] = s.Viewer()->GetRenderStyle().Str();
  report["statusBar"] = s.host->GetDocument()->GetStatusBarText().ToUTF8();
  _events.Publish("report", report.dump(-1, ' ', false, json::error_handler_t::replace));
  return report;
}

// The leading "./" makes the path relative to the served folder, even when it begins with a slash.
// One that climbs out of the folder is refused by the loader's root check.
json ServeViewer::LoadFile(const std::string& path) {
  return RunFraming("<Load>./" + XmlEscape(path) + "</Load>", path);
}

// The text of load goes into the script as it is, so callers must escape what they put in it. The
// view comes after the load, when there is a model to frame.
json ServeViewer::RunFraming(const std::string& load, const std::string& name) {
  // A model opened with no camera set is shown whole, from the Iso view;
  // that view is no camera of the user's, so the next model is framed too.
  const bool frame = !_state->cameraSet;
  json report = RunScript("<Script>" + load + (frame ? "<PredefinedViews>Iso</PredefinedViews>" : "") + "</Script>",
                          name);
  // The view element added above made RunScript set the flag, so it is put back to false.
  if (frame) _state->cameraSet = false;
  return report;
}

json ServeViewer::LoadUpload(const std::string& name, const std::string& bytes) {
  auto* buffer = new unsigned char[bytes.size() ? bytes.size() : 1];
  std::copy(bytes.begin(), bytes.end(), buffer);
  // The size goes on as an int, so an upload must not exceed 2147483647 bytes.
  const int size = static_cast<int>(bytes.size());
  // The script target releases the buffer once it has been loaded.
  const KORUnicodeString address = PELMWebMemoryBufferRegistry::Register(buffer, size, true);
  // An empty address means the registry did not take the buffer; only then is it freed here.
  if (address.IsEmpty()) {
    delete[] buffer;
    return {{"script", name}, {"ok", false}, {"error", "the uploaded model could not be handed to the viewer"}};
  }
  json report = RunFraming("<Load MemoryBuffer=\"" + address.ToUTF8() + "\" MemoryBufferSize=\"" +
                               std::to_string(size) + "\">" + XmlEscape(name) + "</Load>",
                           name);
  PELMWebMemoryBufferRegistry::Release(address);  // when the script was refused before its Load
  return report;
}

// A failed pick, a miss and a hit with no selectable node on its path all leave "target" null;
// none is reported as an error.
json ServeViewer::Pick(int x, int y, int width, int height) {
  State& s = *_state;
  KORPickPath* picked = nullptr;
  json result = {{"target", nullptr}};
  if (FAILED(s.renderer.Pick(s.Viewer(), width, height, x, y, picked)) || picked == nullptr) return result;
  auto path = KORPtr<KORPickPath>::Adopt(picked);
  // The selectable nodes on the way (a part only names what a node shows).
  std::vector<std::string> names;
  path->InitToTopRep();
  // The walk goes from the top down, so the names come out in the order a name path needs.
  while (KORRep* rep = path->NextChildRep()) {
    const KORModelIdentificator* id = rep->GetIdentificator();
    if (id && id->GetId() && KORQuery<KORIWebSelectable>(id->GetId())) names.push_back(NameOf(id->GetId()));
  }
  if (!names.empty()) result["target"] = pelmweb_run::NamePathText(names);
  return result;
}

json ServeViewer::Click(int x, int y, int width, int height, int modifier) {
  State& s = *_state;
  // The driver asks by position alone, so the picker carries the view size of this click and is
  // taken off again afterwards.
  s.driver->SetPicker([&s, width, height](int px, int py) -> KORPickPath* {
    KORPickPath* path = nullptr;
    if (FAILED(s.renderer.Pick(s.Viewer(), width, height, px, py, path))) return nullptr;
    return path;
  });
  // Picked before the click, which may change the scene, so "target" names what lay under the
  // pointer at that moment.
  json result = Pick(x, y, width, height);
  s.driver->ClickAt(x, y, modifier);
  s.driver->SetPicker({});
  // Adds the status bar and the selection as the click left them; "target" is kept, as the keys
  // differ.
  result.update(Selection());
  return result;
}

json ServeViewer::Select(const std::string& namePath, bool add) {
  State& s = *_state;
  KORPtr<KORIWebPathElementUtils> utils = KORQuery<KORIWebPathElementUtils>(s.Viewer());
  KORPathElement* found = nullptr;
  // Looked up before anything is emptied, so an unknown path leaves the selection as it was and
  // returns it with the error.
  if (!utils || FAILED(utils->StringToPathElement(namePath.c_str(), found)) || found == nullptr) {
    json result = Selection();
    result["error"] = "\"" + namePath + "\" names no object of the loaded models (name paths start at \"" +
                      std::string(pelmweb_run::kModelRootName) + "\")";
    return result;
  }
  auto path = KORPtr<KORPathElement>::Adopt(found);
  if (!add) s.cso.Empty();
  s.cso.Add(path.Get());
  return Selection();
}

json ServeViewer::ClearSelection() {
  _state->cso.Empty();
  return Selection();
}

json ServeViewer::Selection() {
  State& s = *_state;
  json selected = json::array();
  // The list is owned here and freed on return; a null one gives an empty "selected".
  std::unique_ptr<KORListPtrKORPathElement> paths(s.cso.GetCurrentSelection());
  for (int i = 1; paths && i <= paths->Size(); ++i) selected.push_back(PathText((*paths)[i]));
  return {{"statusBar", s.host->GetDocument()->GetStatusBarText().ToUTF8()}, {"selected", selected}};
}

json ServeViewer::Tree() {
  State& s = *_state;
  const json selection = Selection();
  KORBaseUnknown* rootObject = nullptr;
  PELMWebViewerLetter::Of(s.Viewer())->GetRootObject(rootObject);
  auto root = KORPtr<KORBaseUnknown>::Adopt(rootObject);
  json nodes = json::array();
  // With no root object the tree is null, and "nodes" stays an empty array.
  json tree = root ? pelmweb_run::ProductTree(root.Get()) : json();
  if (tree.is_object()) {
    std::vector<std::string> names;
    // Nodes are matched by path text, so the tree and the selection must build their paths from
    // the same names.
    MarkPaths(tree, names, selection["selected"]);
    nodes.push_back(tree);
  }
  return {{"nodes", nodes}, {"statusBar", selection["statusBar"]}};
}

json ServeViewer::Camera() { return pelmweb_run::Camera(_state->Viewer(), true); }

// On success seconds holds the time the render took; on failure it is left untouched and error is
// set.
bool ServeViewer::Frame(int width, int height, int samples, KORVizRenderer::Image& image, double& seconds,
                        std::string& error) {
  const auto start = std::chrono::steady_clock::now();
  KORVizRenderer::Settings settings;
  settings.width = width;
  settings.height = height;
  settings.samples = samples;
  if (FAILED(_state->renderer.Render(_state->Viewer(), settings, image))) {
    error = _state->renderer.GetError();
    return false;
  }
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}
