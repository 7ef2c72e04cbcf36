/*
 * Finds the script elements that failed in a run and words the reason for each. ElementFailures
 * works in two passes: the first goes over the script's children and asks ViewpointRefusal, the
 * second goes over the events and finds each one's element through its index. A sentence about an
 * event is written into that event as well as into the notes, so the events must be complete and
 * carry their indexes before the call. Loads with an unused key get a sentence but no failure
 * entry.
 */
#include "RunScriptChecks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "PELMWebViewCmd.h"

namespace pelmweb_run {

namespace {

std::string List(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

bool Knows(const std::vector<std::string>& names, const KORUnicodeString& value) {
  for (const std::string& name : names)
    if (value.Compare(KORUnicodeString(name.c_str())) != 0) return true;
  return false;
}

// The child at `index` of `script`; null when there is none.
const KORLightXmlElementItf* Child(const KORLightXmlElementItf& script, int index) {
  // Walks from the first child on each call, so the cost grows with the index. An index past the
  // end gives null.
  KORLightXmlPosition position = script.GetChildren();
  int at = 0;
  while (const KORLightXmlElementItf* child = script.GetChild(position))
    if (at++ == index) return child;
  return nullptr;
}

// Why the command of `element` failed, from the event that said so.
std::string Why(const KORLightXmlElementItf& element, const json& event, bool is3D) {
  // The wording depends on the element's name. Whatever is neither Rendering nor PredefinedViews
  // is treated as StartCommand, which holds because ElementFailures lets only these three names
  // through.
  const std::string name = element.GetName().ToUTF8();
  const KORUnicodeString value = element.GetValue();
  const std::string text = value.ToUTF8();
  if (name == "Rendering") {
    if (!Knows(PELMWebViewCmd::StyleNames(), value))
      return "the view command knows no style \"" + text + "\"; the styles are " + List(PELMWebViewCmd::StyleNames());
    return "the view command could not apply the style";
  }
  if (name == "PredefinedViews") {
    if (!Knows(PELMWebViewCmd::ViewNames(), value))
      return "the view command knows no view \"" + text + "\"; the views are " + List(PELMWebViewCmd::ViewNames());
    if (!is3D) return "a 2d viewer has no 3D camera for a predefined view (run with --viewer 3d)";
    return "the view command could not place the camera";
  }
  // StartCommand
  if (event.value("what", "") == "refused") {
    // A refused command has three wordings: the plug-in could not be had (a reason and an
    // archive), no plug-in was named, or the plug-in was named but no reason was given.
    const std::string archive = element.GetAttributeValue("archive").ToUTF8();
    if (event.contains("reason") && !archive.empty())
      return "the plug-in \"" + archive + "\" could not be had: " + event["reason"].get<std::string>();
    if (archive.empty())
      return "no command class \"" + text +
             "\" is registered, and the element names no plug-in (attribute \"archive\") that has it";
    return "no command class \"" + text + "\" is registered, not even once the plug-in \"" + archive + "\" was loaded";
  }
  // Reached when the event says something other than "refused", that is, when the command was
  // started and returned a failing result.
  return "the command " + text + " failed to start";
}

// Why the VIEWPOINT `element` is refused by the script target; empty when
// it is not.
std::string ViewpointRefusal(const KORLightXmlElementItf& element, bool is3D) {
  // Any type other than "3D", a missing one included, counts as 2D. On a 3D viewer such an element
  // is therefore reported as a 2D camera.
  const bool wants3D = element.GetAttributeValue("type") == "3D";
  if (wants3D != is3D)
    return std::string("a ") + (wants3D ? "3D" : "2D") + " camera on a " + (is3D ? "3d" : "2d") +
           " viewer, which has no such viewpoint (run with --viewer " + (wants3D ? "3d" : "2d") + ")";
  KORLightXmlPosition inner = element.GetChildren();
  while (const KORLightXmlElementItf* child = element.GetChild(inner)) {
    for (const char* name : {"x", "y", "z", "value"}) {
      const std::string text = child->GetAttributeValue(name).ToUTF8();
      if (text.empty()) continue;
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      // Only text that strtod can read as a number is judged, so "abc" passes here. The second
      // test is for the narrower float: "1e39" is finite as a double but not as a float.
      if (end != text.c_str() && (!std::isfinite(value) || !std::isfinite(static_cast<float>(value))))
        return child->GetName().ToUTF8() + " " + name + "=\"" + text +
               "\" is not a finite number, which refuses the whole VIEWPOINT";
    }
  }
  return "";
}

}  // namespace

std::string ResultText(long result) {
  switch (result) {
    case S_OK:
      return "S_OK";
    case S_FALSE:
      return "S_FALSE";
    case E_FAIL:
      return "E_FAIL: unspecified failure";
    case E_NOINTERFACE:
      return "E_NOINTERFACE: no such interface";
    case E_NOTIMPL:
      return "E_NOTIMPL: not implemented";
    case E_INVALIDARG:
      return "E_INVALIDARG: an invalid argument";
    case E_OUTOFMEMORY:
      return "E_OUTOFMEMORY: out of memory";
    default:
      break;
  }
  char text[32];
  // The mask keeps the low 32 bits. Where long has 64 bits, a negative code would otherwise print
  // with sixteen digits; -2 gives 0xFFFFFFFE.
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result) & 0xFFFFFFFFul);
  return text;
}

json ElementFailures(const KORLightXmlElementItf& script, json& events, bool is3D, json& notes) {
  json failures = json::array();
  // Indexes of elements already reported by the event pass, so that only the first failing event
  // of an element gets a sentence.
  std::vector<int> failed;
  // A refused VIEWPOINT gives no event: it is told from the script.
  {
    KORLightXmlPosition position = script.GetChildren();
    int index = 0;
    while (const KORLightXmlElementItf* element = script.GetChild(position)) {
      // Counted before any of the skips below, so that the index stays the position among all
      // children, the same numbering Child uses.
      const int at = index++;
      if (element->GetName().Compare("VIEWPOINT") <= 0) continue;
      const std::string why = ViewpointRefusal(*element, is3D);
      if (why.empty()) continue;
      const std::string type = element->GetAttributeValue("type").ToUTF8();
      const std::string note = "<VIEWPOINT" + (type.empty() ? std::string() : " type=\"" + type + "\"") +
                               "> failed: " + why + " (result " + ResultText(E_FAIL) + ")";
      notes.push_back(note);
      failures.push_back({{"element", at}, {"name", "VIEWPOINT"}, {"value", type}, {"result", E_FAIL}, {"note", note}});
    }
  }
  for (json& event : events) {
    // An event without an index gets -1, finds no element and is passed over.
    const int index = event.value("element", -1);
    const KORLightXmlElementItf* element = index >= 0 ? Child(script, index) : nullptr;
    if (element == nullptr) continue;
    const std::string name = element->GetName().ToUTF8();
    const std::string kind = event.value("event", "");
    if (kind == "load" && name == "Load") {
      // The key: a ZOBRAKey that did not authenticate, or one that is never read.
      const std::string zobra = element->GetAttributeValue("ZOBRAKey").ToUTF8();
      // Without a ZOBRAKey there is nothing to explain. With one, a note arises if there is no
      // Base64Buffer, or if a stream load did not end up with a derived key.
      if (zobra.empty()) continue;
      std::string note;
      if (element->GetAttributeValue("Base64Buffer").IsEmpty())
        note = "<Load> ZOBRAKey=\"" + zobra + "\" is read only beside a Base64Buffer: it was ignored";
      else if (!event.value("keyDerived", false) && event.value("source", "") == "stream")
        note = "<Load> ZOBRAKey=\"" + zobra +
               "\" does not match its Base64Buffer (it must be the MD5 key, 32 lower-case hexadecimal digits, of "
               "the Base64 text followed by the buffer salt): the loader got the TallowenKey \"" +
               event.value("key", "") + "\" instead of a key derived from the stream address";
      if (note.empty()) continue;
      event["note"] = note;
      notes.push_back(note);
      continue;
    }
    if (kind != "command" || (name != "Rendering" && name != "PredefinedViews" && name != "StartCommand")) continue;
    const long result = event.value("result", 0L);
    const std::string what = event.value("what", "");
    // Failing result codes are negative, so S_OK and also S_FALSE, which is 1, pass without a
    // note.
    if (result >= 0 || (what != "started" && what != "refused")) continue;
    if (std::find(failed.begin(), failed.end(), index) != failed.end()) continue;
    failed.push_back(index);
    const std::string value = element->GetValue().ToUTF8();
    const std::string note = "<" + name + ">" + value + "</" + name + "> failed: " + Why(*element, event, is3D) +
                             " (result " + ResultText(result) + ")";
    event["note"] = note;
    notes.push_back(note);
    failures.push_back({{"element", index}, {"name", name}, {"value", value}, {"result", result}, {"note", note}});
  }
  // In the order of the script.
  std::stable_sort(failures.begin(), failures.end(),
                   [](const json& a, const json& b) { return a["element"].get<int>() < b["element"].get<int>(); });
  return failures;
}

}  // namespace pelmweb_run
