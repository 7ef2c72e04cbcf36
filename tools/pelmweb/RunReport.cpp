/*
 * Turns the JSON report of a run into lines on the standard output, and builds the camera objects
 * that such a report holds. PrintText goes through the report in a fixed order: script and
 * commands, notes, container, first camera, events, then the final state with selection, pictures
 * and exit code. Load events, exchanges and cameras go to helpers of their own, which print or
 * return one piece each. Optional parts are tested before they are read, while keys such as
 * "script", "events" and "redraws" must be present. Nothing is kept between calls.
 */
#include "RunReport.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "KOR2DViewpoint.h"
#include "KOR3DViewpoint.h"
#include "KORVizViewer.h"
#include "RunModels.h"
#include "RunScriptChecks.h"
#include "RunSelection.h"  // selection
#include "RunSnapshots.h"

namespace pelmweb_run {

namespace {

// "%g" writes at most six significant digits and drops trailing zeros: 0.5 gives "0.5", 1234567
// gives "1.23457e+06". The longest such text fits well within the 32 bytes.
std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

}  // namespace

json Camera(KORVizViewer* viewer, bool is3D) {
  // Starts as an object, not as null, so without the wanted viewpoint CameraText finds no items
  // and returns an empty text.
  json camera = json::object();
  if (is3D) {
    if (const KOR3DViewpoint* v = viewer->GetMain3DViewpoint()) {
      // A braced list of plain numbers becomes a JSON array, and that is how CameraText later
      // tells a vector from a single number.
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

// Writes the fields in the order Camera set them, which the ordered JSON type keeps. A 2D camera
// with eye 1, 2 and zoom 0.5 gives "eye=(1,2) zoom=0.5".
static std::string CameraText(const json& camera) {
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

namespace {

// A string is taken out as it is because dump() would put quotes around it; other values go
// through dump(), so the number 200 gives "200".
std::string Text(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// The caller must pass an array of at least three numbers: indexing a const JSON array does not
// check the bounds.
std::string Point(const json& p) {
  return "(" + Number(p[0].get<float>()) + "," + Number(p[1].get<float>()) + "," + Number(p[2].get<float>()) + ")";
}

// A stream address names memory of this run: "stream://SIZE|<memory>|MODEL"
// in the text, so that two runs of one script print the same text.
std::string StableAddress(const std::string& address) {
  // rfind with position 0 can match only at the start, so this is a prefix test. Addresses of
  // other kinds are left to ShownAddress.
  if (address.rfind("stream://", 0) != 0) return ShownAddress(address);
  const std::size_t first = address.find('|');
  // A missing first bar is passed on as npos, because npos + 1 would wrap round to 0. With fewer
  // than two bars the address is returned whole.
  const std::size_t second = first == std::string::npos ? first : address.find('|', first + 1);
  if (second == std::string::npos) return address;
  return address.substr(0, first + 1) + "<memory>" + address.substr(second);
}

// A native model's translation: "  translated by S: query "L", status X,
// conversion C, assembly yes, cache hit no, T s" (the seconds change from
// run to run; --json keeps them).
void PrintTranslation(const json& t) {
  std::printf("  translated by the %s service: query \"%s\", status %s", t.value("service", "").c_str(),
              t.value("query", "").c_str(), t.value("status", "").c_str());
  if (t.contains("errorCode")) std::printf(" (%s)", t["errorCode"].get<std::string>().c_str());
  // The three conversion facts are printed together or not at all: "conversionType" decides, and a
  // missing "assembly" or "cacheHit" then reads as "no".
  if (t.contains("conversionType"))
    std::printf(", conversion %s, assembly %s, cache hit %s", t["conversionType"].get<std::string>().c_str(),
                t.value("assembly", false) ? "yes" : "no", t.value("cacheHit", false) ? "yes" : "no");
  std::printf(", %.2f s\n", t.value("seconds", 0.0));
}

void PrintLoad(const json& e) {
  // A derived key comes from the address whose memory part is hidden below, so a fixed phrase
  // stands for it. The "key" field is read only when the key was not derived.
  const std::string key =
      e.value("keyDerived", false) ? "<derived from the stream address>" : e["key"].get<std::string>();
  std::printf("load \"%s\" placement \"%s\" key \"%s\"\n", StableAddress(e["address"]).c_str(),
              e["placement"].get<std::string>().c_str(), key.c_str());
  if (e.contains("translation")) PrintTranslation(e["translation"]);
  // A failed load ends here, so its event needs no "bytes", "source" or "type", which are read
  // below without a test.
  if (e.contains("error")) {
    std::printf("  failed: %s\n", e["error"].get<std::string>().c_str());
    return;
  }
  const std::string digest = e.contains("md5") ? ", md5 " + e["md5"].get<std::string>() : std::string();
  std::printf("  received %d bytes from the %s%s, type %s\n", e["bytes"].get<int>(),
              e["source"].get<std::string>().c_str(), digest.c_str(), e["type"].get<std::string>().c_str());
  // A representation has three forms: an error, a triangle count with its box, or a triangle count
  // alone. A note may follow each of them.
  if (e.contains("representation")) {
    const json& r = e["representation"];
    if (r.contains("error")) {
      std::printf("  not shown: %s\n", r["error"].get<std::string>().c_str());
    } else if (r.contains("boundingBox")) {
      // A placed model: where the scene shows it, then its own box.
      std::string own;
      if (r.contains("modelBoundingBox"))
        own = " (placed by its Matrix; the model's own box " + Point(r["modelBoundingBox"]["min"]) + "-" +
              Point(r["modelBoundingBox"]["max"]) + ")";
      std::printf("  shown by %s: %zu triangles in %s-%s%s\n", r["documentType"].get<std::string>().c_str(),
                  r["triangles"].get<std::size_t>(), Point(r["boundingBox"]["min"]).c_str(),
                  Point(r["boundingBox"]["max"]).c_str(), own.c_str());
    } else {
      std::printf("  shown by %s: %zu triangles\n", r["documentType"].get<std::string>().c_str(),
                  r["triangles"].get<std::size_t>());
    }
    if (r.contains("note")) std::printf("  note: %s\n", r["note"].get<std::string>().c_str());
  }
}

void PrintExchange(const json& x) {
  // The default is wrapped as JSON so that value() returns JSON and Text can take a port given as
  // a number or as a string.
  std::string line = "exchange " + Text(x.value("port", json("?"))) + " port";
  if (x.contains("request")) line += ", request " + Text(x["request"]);
  if (x.contains("plugin")) line += ", plug-in " + Text(x["plugin"]);
  if (x.contains("status")) line += ", status " + Text(x["status"]);
  // An empty list prints "libraries none", while a missing list prints nothing, so the two cases
  // stay apart in the text.
  if (x.contains("libraries")) {
    std::string names;
    for (const json& l : x["libraries"]) names += (names.empty() ? "" : " ") + l.get<std::string>();
    line += ", libraries " + (names.empty() ? std::string("none") : names);
  }
  if (x.contains("error")) line += ", error: " + Text(x["error"]);
  std::printf("%s\n", line.c_str());
}

}  // namespace

void PrintText(const json& report) {
  std::printf("script %s on a %s viewer\n", report["script"].get<std::string>().c_str(),
              report["viewer"].get<std::string>().c_str());
  for (const json& c : report["commands"])
    std::printf("command %s%s\n", c["name"].get<std::string>().c_str(), c["recognised"].get<bool>() ? "" : ": skipped");
  std::string names;
  for (const json& name : report["properties"]) names += (names.empty() ? "" : ", ") + name.get<std::string>();
  std::printf("properties: %s\n", names.c_str());
  // Notes on what an element did are told under that element's event.
  std::vector<std::string> told;
  // Collected before the notes are printed, since the events come later in the output. The match
  // is on the whole text: a note equal to an event's note is left out of the general list.
  for (const json& e : report["events"])
    if (e.contains("note")) told.push_back(e["note"].get<std::string>());
  for (const json& note : report.value("notes", json::array()))
    if (std::find(told.begin(), told.end(), note.get<std::string>()) == told.end())
      std::printf("note: %s\n", note.get<std::string>().c_str());
  if (report.contains("container")) {
    const json& c = report["container"];
    const std::string mode = c["mode"].get<std::string>();
    // An embedded container listens on ports chosen for the run: the text
    // names them "<port>", so that two runs of one script print the same
    // text (--json keeps the numbers).
    if (mode == "embedded")
      std::printf("container embedded: control port <port>, process port <port>\n");
    else
      std::printf("container %s: control port %d, process port %d\n", mode.c_str(), c["controlPort"].get<int>(),
                  c["processPort"].get<int>());
  }
  std::printf("camera before: %s\n", CameraText(report["cameraBefore"]).c_str());
  for (const json& e : report["events"]) {
    // Each kind needs its own fields. An event that is neither "load" nor "command" is taken as a
    // shown message and must have "title" and "message".
    const std::string kind = e["event"];
    if (kind == "load") {
      PrintLoad(e);
    } else if (kind == "command") {
      // A numeric result is put into words by ResultText; a result of another type is printed as
      // it stands.
      std::printf("command %s %s (result %s)\n", e["command"].get<std::string>().c_str(),
                  e["what"].get<std::string>().c_str(),
                  e["result"].is_number() ? ResultText(e["result"].get<long>()).c_str() : Text(e["result"]).c_str());
    } else {
      std::printf("shown \"%s\": %s\n", e["title"].get<std::string>().c_str(), e["message"].get<std::string>().c_str());
    }
    if (e.contains("note")) std::printf("  note: %s\n", e["note"].get<std::string>().c_str());
  }
  // The count must be there even when it is 0, but a line appears only above 0: 1 gives "1 Load
  // command", 2 gives "2 Load commands".
  if (const int refused = report["loadsRefused"].get<int>(); refused > 0)
    std::printf("refused %d Load command%s: nothing was handed to the loader\n", refused, refused == 1 ? "" : "s");
  if (report.contains("exchanges"))
    for (const json& x : report["exchanges"]) PrintExchange(x);
  // Boxes whose selected text is empty are passed over.
  if (report.contains("toolbar"))
    for (const auto& [box, selected] : report["toolbar"].items())
      if (!selected.get<std::string>().empty())
        std::printf("toolbar %s: %s\n", box.c_str(), selected.get<std::string>().c_str());
  if (report.contains("renderStyle"))
    std::printf("render style %s\n", report["renderStyle"].get<std::string>().c_str());
  std::printf("redraws %d\n", report["redraws"].get<int>());
  std::printf("camera after: %s\n", CameraText(report["cameraAfter"]).c_str());
  // The selection was made before the last picture, which shows it.
  if (report.contains("selection")) PrintSelection(report["selection"]);  // selection
  if (report.contains("pictures")) PrintSnapshots(report["pictures"]);
  // The order of the tests matters: "requested" is read only if there is an "exit" object, and
  // "code" only if an exit was requested.
  if (report.contains("exit") && report["exit"]["requested"].get<bool>())
    std::printf("exit requested: the container ended the viewer with code %d\n", report["exit"]["code"].get<int>());
}

}  // namespace pelmweb_run
