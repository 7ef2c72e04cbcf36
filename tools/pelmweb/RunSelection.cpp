/*
 * Carries out the selections and clicks asked for on a viewer and collects the outcome in one JSON
 * fragment, which PrintSelection turns into text. RunSelection ties a selection set and a selector
 * to the viewer, adds the named paths to the set, then plays the clicks through the driver.
 * Callbacks on the set record each change as an event along the way. After the first error no
 * further action is tried, but the selection, the highlights and the status bar are still read.
 * The set must be joined to the selector before the first action, and the selector is released
 * before the set is destroyed.
 */
#include "RunSelection.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "KOR3DBagRep.h"
#include "KOR3DCustomRep.h"
#include "KORDeviceEvent.h"
#include "KORIWebName.h"
#include "KORIWebPathElementUtils.h"
#include "KORListPtrKORPathElement.h"
#include "KORModelForSubElement.h"
#include "KORIWebSelectable.h"
#include "KORPathElement.h"
#include "KORPickPath.h"
#include "KORPtr.h"
#include "KORSurfacicRep.h"
#include "KORViewpoint.h"
#include "KORViz3DViewer.h"
#include "PELMWebCSO.h"
#include "PELMWebCSONotification.h"
#include "PELMWebDlgDocument.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebSelectionFeedback.h"
#include "PELMWebSelector.h"
#include "PELMWebProductNode.h"
#include "PELMWebViewerLetter.h"
#include "RunProduct.h"

namespace {

using json = nlohmann::ordered_json;

struct Click {
  int x = 0;
  int y = 0;
  int modifier = KORDeviceEvent::kNoModifier;
};

// Takes the text only if all of it is one decimal number that fits an int: "12a" fails at the 'a',
// and "99999999999" fails on its range. On failure `value` keeps what it had.
bool ParseInt(const std::string& text, int& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

// Splits at the commas and keeps empty pieces, so "10,20," has three parts and fails on the empty
// third one. "10,20,shift" gives x 10, y 20 and the shift modifier.
bool ParseClick(const std::string& text, Click& click) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (parts.size() < 2 || parts.size() > 3) return false;
  if (!ParseInt(parts[0], click.x) || !ParseInt(parts[1], click.y)) return false;
  // With two parts the modifier stays at the kNoModifier that Click starts with.
  if (parts.size() == 2) return true;
  if (parts[2] == "shift") {
    click.modifier = KORDeviceEvent::kShiftModifier;
    return true;
  }
  if (parts[2] == "ctrl" || parts[2] == "control") {
    click.modifier = KORDeviceEvent::kControlModifier;
    return true;
  }
  return ParseInt(parts[2], click.modifier);
}

using pelmweb_run::NamePathText;

// Falls back to "?" if the object does not offer a name or the query for it fails, so a path keeps
// one entry for each object.
std::string NameOf(KORBaseUnknown* object) {
  KORPtr<KORIWebName> named = KORQuery<KORIWebName>(object);
  KORUnicodeString name;
  if (named && SUCCEEDED(named->GetName(name))) return name.ToUTF8();
  return "?";
}

// A selection path as a name path; a picked sub-element ends it as
// " (sub-element N)".
std::string PathText(KORPathElement* path) {
  std::vector<std::string> names;
  std::string suffix;
  // Path elements count from 1, so the loop includes GetSize() itself.
  for (int i = 1; i <= path->GetSize(); ++i) {
    KORBaseUnknown* object = path->GetElement(i);
    // A sub-element adds no name of its own; it only sets the suffix put after the joined names.
    if (const auto* sub = dynamic_cast<const KORModelForSubElement*>(object->GetImpl()))
      suffix = " (sub-element " + std::to_string(sub->GetIndex()) + ")";
    else
      names.push_back(NameOf(object));
  }
  return NamePathText(names) + suffix;
}

json PathsOf(const KORListPtrKORPathElement& paths) {
  json list = json::array();
  // This list also counts from 1.
  for (int i = 1; i <= paths.Size(); ++i) list.push_back(PathText(paths[i]));
  return list;
}

// The representations of the scene that are highlighted, as the name paths
// of their model objects, depth first.
void CollectHighlighted(KORRep* rep, std::vector<std::string>& names, json& out) {
  // `names` is one stack shared by the whole recursion: each child pushes its name before going
  // down and pops it after, so it always holds the path to the current child. The representation
  // passed in first is not listed itself. A highlighted parent and its highlighted child both
  // appear.
  for (KORRep* child : rep->GetChildren()) {
    const KORModelIdentificator* id = child->GetIdentificator();
    names.push_back(id && id->GetId() ? NameOf(id->GetId()) : "?");
    if (child->IsHighlighted()) out.push_back(NamePathText(names));
    CollectHighlighted(child, names, out);
    names.pop_back();
  }
}

// What a click at (`x`, `y`) lands on, as the picture shows it: the name
// path of the node picked, then the face and the part it instantiates
// (" (face F of PART)"); "background" over nothing.
std::string ClickTarget(const KORVizDriver::Picker& picker, int x, int y) {
  // No picker and a picker that finds nothing both end as "background".
  KORPickPath* picked = picker ? picker(x, y) : nullptr;
  if (picked == nullptr) return "background";
  KORPtr<KORPickPath> path = KORPtr<KORPickPath>::Adopt(picked);
  std::vector<std::string> names;
  std::string part;
  path->InitToTopRep();
  while (KORRep* rep = path->NextChildRep()) {
    const KORModelIdentificator* id = rep->GetIdentificator();
    KORBaseUnknown* model = id ? id->GetId() : nullptr;
    // Representations without a model object are left out of the path here, whereas
    // CollectHighlighted shows them as "?".
    if (model == nullptr) continue;
    // A part answers no KORIWebSelectable: it names what the node shows.
    if (KORQuery<KORIWebSelectable>(model))
      names.push_back(NameOf(model));
    else
      part = NameOf(model);
  }
  std::string target = NamePathText(names);
  // A negative number means that no face was picked. With face 3 and part "Bolt" the text ends in
  // " (face 3 of Bolt)"; without a part, in " (face 3)".
  if (path->GetCurrentSubElement() >= 0)
    target += " (face " + std::to_string(path->GetCurrentSubElement()) + (part.empty() ? "" : " of " + part) + ")";
  return target;
}

}  // namespace

CLI::Validator RunSelectionClickFormat() {
  return CLI::Validator(
      [](std::string& value) {
        // An empty string tells the command line parser that the value is good; other text is its
        // error message. The parsed click is dropped, and RunSelection parses the same text again.
        Click click;
        return ParseClick(value, click) ? std::string()
                                        : "\"" + value + "\" is not X,Y[,MODIFIER] (MODIFIER: shift, ctrl or a number)";
      },
      "X,Y[,MODIFIER]");
}

json RunSelection(PELMWebHeadlessHost& host, const RunSelectionOptions& options) {
  json fragment = json::object();
  KORVizViewer* viewer = host.GetViewer();
  // This early return leaves a fragment with nothing but "error", which is why PrintSelection
  // tests for each part or gives it a default.
  if (viewer == nullptr) {
    fragment["error"] = "the host has no viewer to select in";
    return fragment;
  }
  // The loaded products, under the viewer's model root; without one
  // nothing can be selected.
  KORBaseUnknown* rootObject = nullptr;
  PELMWebViewerLetter::Of(viewer)->GetRootObject(rootObject);
  KORPtr<KORBaseUnknown> root = KORPtr<KORBaseUnknown>::Adopt(rootObject);
  const std::string rootName = root ? NameOf(root.Get()) : std::string();
  // The models the script loaded: the products under the model root.
  json models = json::array();
  // A root that is missing or not a product node leaves the list empty, and "models" is then an
  // empty array.
  if (auto* node = root ? dynamic_cast<PELMWebProductNode*>(root->GetImpl()) : nullptr)
    for (const KORPtr<KORBaseUnknown>& child : node->Children()) models.push_back(NameOf(child.Get()));
  fragment["models"] = models;
  if (root) fragment["product"] = rootName;
  KORVizDriver driver(viewer);
  if (options.picker) driver.SetPicker(options.picker);  // clicks pick on the picture

  // Declared before `cso` because the callbacks hold it by reference: locals are destroyed in
  // reverse order, so it outlives the set that can call them.
  json events = json::array();
  PELMWebCSO cso;
  for (const char* event : {PELMWebCSO::ADD_ELEMENT(), PELMWebCSO::REMOVE_ELEMENT()}) {
    const bool added = event == PELMWebCSO::ADD_ELEMENT();
    cso.AddCallback(
        event,
        [&events, added](const char* name, void*, KORNotification* notification, void*, KORCallback) {
          auto* n = dynamic_cast<PELMWebCSONotification*>(notification);
          if (n == nullptr) return;
          events.push_back(
              {{"event", name}, {"paths", PathsOf(added ? n->GetAddedElements() : n->GetRemovedElements())}});
        },
        nullptr);
  }
  KORPtr<PELMWebSelector> selector = KORPtr<PELMWebSelector>::Adopt(new PELMWebSelector(viewer));
  // The viewer's owner hands the selector the loaded model's top-level
  // representations it does not cover yet.
  if (selector->GetManipulator() != nullptr) {
    KORViewpoint* viewpoint = viewer->IsAKindOf(KORViz3DViewer::ClassName())
                                  ? static_cast<KORViewpoint*>(viewer->GetMain3DViewpoint())
                                  : static_cast<KORViewpoint*>(viewer->GetMain2DViewpoint());
    // Representations that already have a manipulator are left alone, so none is handed over a
    // second time.
    for (KORRep* rep : viewpoint->GetRootRep()->GetChildren())
      if (rep->GetManipulators().empty()) selector->AddRepToSelector(rep);
  }
  // Joined only after the representations were handed over, and before the first select or click.
  selector->SetCSO(&cso);

  json actions = json::array();
  KORPtr<KORIWebPathElementUtils> utils = KORQuery<KORIWebPathElementUtils>(viewer);
  for (const std::string& text : options.selects) {
    KORPathElement* found = nullptr;
    if (!root) {
      fragment["error"] = "--select \"" + text + "\" names no object: no model is loaded";
      break;
    }
    // A missing interface, a failed lookup and an empty result all give the same message. The
    // action is recorded only after this test, so a name that was not found leaves no "select"
    // entry.
    if (!utils || FAILED(utils->StringToPathElement(text.c_str(), found)) || found == nullptr) {
      fragment["error"] = "--select \"" + text + "\" names no object of the loaded models (name paths start at \"" +
                          rootName + "\"; --tree lists them)";
      break;
    }
    KORPtr<KORPathElement> path = KORPtr<KORPathElement>::Adopt(found);
    actions.push_back({{"action", "select"}, {"path", text}});
    cso.Add(path.Get());
  }
  // A failed select cancels all the clicks.
  if (!fragment.contains("error")) {
    for (const std::string& text : options.clicks) {
      Click click;
      ParseClick(text, click);  // checked on the command line
      // A width of 0 or less turns the check off. For a picture of 640x480 the accepted range is 0
      // to 639 for x and 0 to 479 for y.
      if (options.width > 0 && (click.x < 0 || click.y < 0 || click.x >= options.width || click.y >= options.height)) {
        fragment["error"] = "--click " + text + " is outside the picture (" + std::to_string(options.width) + "x" +
                            std::to_string(options.height) + ", --size)";
        break;
      }
      // The target is worked out, and the beforeClick hook run, ahead of the click itself, since
      // the click may change what is shown.
      const std::string target = ClickTarget(options.picker, click.x, click.y);
      if (options.beforeClick) options.beforeClick(text);  // pictures
      // A click that fails does not stop the run: it is recorded with "received" false and the
      // next one follows.
      const HRESULT rc = driver.ClickAt(click.x, click.y, click.modifier);
      actions.push_back({{"action", "click"},
                         {"x", click.x},
                         {"y", click.y},
                         {"modifier", click.modifier},
                         {"target", target},
                         {"received", SUCCEEDED(rc)}});
    }
  }
  fragment["actions"] = actions;
  // This is a copy, so changes of the set after this point do not reach the fragment.
  fragment["events"] = events;
  fragment["statusBar"] = host.GetDocument()->GetStatusBarText().ToUTF8();
  // The list is owned here and freed on return.
  std::unique_ptr<KORListPtrKORPathElement> selected(cso.GetCurrentSelection());
  fragment["selected"] = PathsOf(*selected);
  json highlighted = json::array();
  std::vector<std::string> names;
  KORViewpoint* viewpoint = viewer->IsAKindOf(KORViz3DViewer::ClassName())
                                ? static_cast<KORViewpoint*>(viewer->GetMain3DViewpoint())
                                : static_cast<KORViewpoint*>(viewer->GetMain2DViewpoint());
  CollectHighlighted(viewpoint->GetRootRep(), names, highlighted);
  fragment["highlighted"] = highlighted;
  json bags = json::array();
  // One entry for each bag, with the primitives of its custom representations added up: children
  // with 2 and 3 give 5. Children of other types do not count.
  for (KOR3DBagRep* bag : selector->GetFeedback().GetHighlightBags()) {
    int primitives = 0;
    for (KORRep* child : bag->GetChildren())
      if (auto* custom = dynamic_cast<KOR3DCustomRep*>(child)) primitives += custom->GetGPCount();
    bags.push_back({{"primitives", primitives}});
  }
  fragment["subElementHighlights"] = bags;
  // The selector goes first: emptying the set then shows nothing more.
  selector.Reset();
  return fragment;
}

// Prints a fragment in the order things happened: surroundings, actions, events, final state and
// last the error, so the steps that worked stand above the failure.
void PrintSelection(const json& fragment) {
  // What the selection was made in: the loaded models, then the product.
  std::string among;
  // The first model brings the opening words and later ones only a comma: models A and B with
  // product P give: selection in the models "A", "B" and the product "P".
  for (const json& model : fragment.value("models", json::array()))
    among += (among.empty() ? "the models \"" : ", \"") + model.get<std::string>() + "\"";
  if (fragment.contains("product"))
    among +=
        (among.empty() ? "" : " and ") + std::string("the product \"") + fragment["product"].get<std::string>() + "\"";
  if (!among.empty()) std::printf("selection in %s\n", among.c_str());
  for (const json& a : fragment.value("actions", json::array())) {
    if (a["action"] == "select") {
      std::printf("select \"%s\"\n", a["path"].get<std::string>().c_str());
    } else {
      std::printf("click %d,%d modifier %d on %s\n", a["x"].get<int>(), a["y"].get<int>(), a["modifier"].get<int>(),
                  a["target"].get<std::string>().c_str());
    }
  }
  for (const json& e : fragment.value("events", json::array())) {
    std::string paths;
    for (const json& p : e["paths"]) paths += (paths.empty() ? "" : "; ") + p.get<std::string>();
    std::printf("selection event %s: %s\n", e["event"].get<std::string>().c_str(), paths.c_str());
  }
  if (fragment.contains("statusBar"))
    std::printf("status bar: \"%s\"\n", fragment["statusBar"].get<std::string>().c_str());
  // The key serves as the label of the line too, one line for each path, and nothing is printed
  // for an empty list.
  for (const char* list : {"selected", "highlighted"})
    for (const json& p : fragment.value(list, json::array()))
      std::printf("%s: %s\n", list, p.get<std::string>().c_str());
  for (const json& b : fragment.value("subElementHighlights", json::array()))
    std::printf("sub-element highlight: %d primitives\n", b["primitives"].get<int>());
  if (fragment.contains("error")) std::printf("selection failed: %s\n", fragment["error"].get<std::string>().c_str());
}
