#include "PELMWebScriptableViewer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "KOR2DViewpoint.h"
#include "KOR3DViewpoint.h"
#include "KORDlgIconBox.h"
#include "KORIWebLetter.h"
#include "KORIWebToolbarItem.h"
#include "KORLightXmlElementItf.h"
#include "KORPtr.h"
#include "KORVizViewer.h"
#include "PELMWebCmdManager.h"
#include "PELMWebMD5.h"
#include "PELMWebMemoryBufferRegistry.h"
#include "PELMWebViewerBase64.h"
#include "PELMWebViewerDataMember.h"

KOR_IMPLEMENT_CLASS(PELMWebScriptableViewer, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
KOR_DEFINE_TIE_ENTRY(KORIWebScript, PELMWebScriptableViewer, KORTiePlain)

namespace {

// The environment is read on each call and nothing is cached. A variable that is set but empty
// counts as unset.
KORUnicodeString Setting(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return KORUnicodeString(value && *value ? value : fallback);
}

// Compares two digests in time independent of where they differ.
bool SameDigest(const std::string& a, const std::string& b) {
  // Also keeps the loop within `b`, since it runs to the size of `a`.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Gathers every differing bit without leaving early, so `diff` ends at 0 only when all bytes
  // agree.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Reads attribute `name` as "%le"; 0 when absent or unreadable.
float Number(const KORLightXmlElementItf& element, const char* name) {
  double value = 0.0;
  element.GetAttributeValue(name).ConvertToNum(&value, "%le");
  return static_cast<float>(value);
}

// A positive Compare result is the match here, unlike strcmp, where 0 means equal.
bool Named(const KORUnicodeString& name, const char* wanted) { return name.Compare(KORUnicodeString(wanted)) > 0; }

// True when no number attribute of the camera elements under `command`
// reads as an infinity or as not-a-number (in single precision): a camera
// must never hold such a value.
bool AllFinite(const KORLightXmlElementItf& command) {
  // Looks at all four attributes of every child, whatever its name, so a bad "x" on an element
  // that Viewpoint would skip still refuses the command.
  KORLightXmlPosition position = command.GetChildren();
  while (const KORLightXmlElementItf* child = command.GetChild(position))
    for (const char* name : {"x", "y", "z", "value"}) {
      double value = 0.0;
      child->GetAttributeValue(name).ConvertToNum(&value, "%le");
      // The second test is needed because Number narrows to float: 1e39 is finite as a double but
      // beyond the float range of about 3.4e38.
      if (!std::isfinite(value) || !std::isfinite(static_cast<float>(value))) return false;
    }
  return true;
}

}  // namespace

KORUnicodeString PELMWebScriptableViewer::BufferSalt() { return Setting("PELMWEB_BUFFER_SALT", "PELMWebBufferSalt"); }

KORUnicodeString PELMWebScriptableViewer::StreamSalt() {
  return Setting("PELMWEB_STREAM_SALT", "PELMWebStreamKeySalt2026");
}

namespace {
PELMWebScriptableViewer::StepObserver& StepObserverSlot() {
  static PELMWebScriptableViewer::StepObserver observer;
  return observer;
}
}  // namespace

PELMWebScriptableViewer::StepObserver PELMWebScriptableViewer::SetStepObserver(StepObserver observer) {
  StepObserver previous = std::move(StepObserverSlot());
  StepObserverSlot() = std::move(observer);
  return previous;
}

HRESULT PELMWebScriptableViewer::RunScript(KORVizViewer* viewer, const KORLightXmlElementItf& script) {
  if (viewer == nullptr) return E_FAIL;
  KORLightXmlPosition position = script.GetChildren();
  while (const KORLightXmlElementItf* child = script.GetChild(position)) {
    const KORUnicodeString name = child->GetName();
    HRESULT result = S_OK;
    bool ran = true;
    if (name == "Load") {
      result = Load(viewer, *child);
    } else if (name == "Rendering") {
      result = Rendering(viewer, *child);
    } else if (name == "PredefinedViews") {
      result = PredefinedViews(viewer, *child);
    } else if (name == "StartCommand") {
      result = StartCommand(viewer, *child);
    } else if (name.Compare("VIEWPOINT") > 0) {
      result = Viewpoint(viewer, *child);
    } else {
      ran = false;
    }
    if (ran && StepObserverSlot()) StepObserverSlot()(viewer, *child, result);
  }
  viewer->Redraw();
  return S_OK;
}

// Picks one source for the document: a non-empty Base64Buffer wins over MemoryBuffer, and the
// element's text alone is used when both are empty. With either buffer, the text still goes along
// as the last part of the stream address. The result of LoadDocument is not looked at, so S_OK
// means that the load was requested, not that it succeeded.
HRESULT PELMWebScriptableViewer::Load(KORVizViewer* viewer, const KORLightXmlElementItf& command) {
  if (viewer == nullptr) return E_FAIL;
  KORPtr<KORIWebLetter> letter = KORQuery<KORIWebLetter>(viewer);
  if (!letter) return E_FAIL;

  const KORUnicodeString matrix = command.GetAttributeValue("Matrix");
  KORUnicodeString key = command.GetAttributeValue("TallowenKey");
  const KORUnicodeString base64 = command.GetAttributeValue("Base64Buffer");
  const KORUnicodeString memory = command.GetAttributeValue("MemoryBuffer");
  const KORUnicodeString memorySize = command.GetAttributeValue("MemoryBufferSize");
  KORUnicodeString model = command.GetValue();
  // A leading "." marks a path relative to the container. The two texts are joined as they are,
  // with no separator added.
  if (model.SubString(0, 1) == ".") model = PELMWebViewerDataMember::GetContainerUrl() + model;

  if (!base64.IsEmpty()) {
    const std::string text = base64.ToUTF8();
    char* decoded = nullptr;
    std::int32_t length = 0;
    PELMWebViewerBase64::decode(text.data(), static_cast<std::int32_t>(text.size()), decoded, length);
    // Owns the decoded bytes from here, so each return below frees them. They must stay alive
    // until Unregister has run, or the registry would name freed memory.
    std::unique_ptr<char[]> bytes(decoded);
    // The bytes are named in the stream address only while the load runs.
    const KORUnicodeString address =
        PELMWebMemoryBufferRegistry::Register(reinterpret_cast<unsigned char*>(bytes.get()), length, false);
    // Not registered (no memory, or a stale entry at that address): the
    // loader could not read these bytes, so nothing is loaded.
    if (address.IsEmpty()) return E_FAIL;
    KORUnicodeString size;
    size.BuildFromNum(static_cast<int>(length), "%d");
    const KORUnicodeString load = "stream://" + size + "|" + address + "|" + model;
    const KORUnicodeString zobra = command.GetAttributeValue("ZOBRAKey");
    if (!zobra.IsEmpty()) {
      const KORUnicodeString digest = PELMWebMD5::ComputeMD5Key(base64 + BufferSalt());
      // The digest covers the Base64 text as received plus the buffer salt. On a match, the key
      // from TallowenKey is replaced by one computed over the full stream address, so it changes
      // with size, address and model. Without a match the load goes on with the key from
      // TallowenKey.
      if (SameDigest(digest.ToUTF8(), zobra.ToUTF8())) key = PELMWebMD5::ComputeMD5Key(load + StreamSalt());
    }
    // LoadDocument has to be done with the bytes when it returns: the address is withdrawn next,
    // and the memory is freed at the end of this block.
    letter->LoadDocument(load, matrix, key);
    PELMWebMemoryBufferRegistry::Unregister(address);
    return S_OK;
  }

  if (!memory.IsEmpty()) {
    // Only a buffer that the process registered for scripts may be named,
    // and not with a size beyond its own.
    int size = 0;
    const unsigned char* bytes = nullptr;
    // The order matters: Lookup checks `size` against the registered buffer, so it may run only
    // once ParseSize has filled it. `bytes` merely receives the answer, as the loader gets the
    // buffer by its address text.
    if (!PELMWebMemoryBufferRegistry::ParseSize(memorySize, size) ||
        !PELMWebMemoryBufferRegistry::Lookup(memory, size, bytes))
      return E_FAIL;
    letter->LoadDocument("stream://" + memorySize + "|" + memory + "|" + model, matrix, key);
    // Comes after the load, which still needs the entry. A refused request returns above without
    // releasing anything.
    PELMWebMemoryBufferRegistry::Release(memory);
    return S_OK;
  }

  letter->LoadDocument(model, matrix, key);
  return S_OK;
}

// Applies the camera children in document order, so when one is repeated the last wins. Children
// that are missing leave their part of the viewpoint alone, but a missing coordinate within a
// child reads as 0: an Eye with only "x" also sets y and z to 0.
HRESULT PELMWebScriptableViewer::Viewpoint(KORVizViewer* viewer, const KORLightXmlElementItf& command) {
  if (viewer == nullptr) return E_FAIL;
  // A value that is not finite refuses the whole element: nothing of it is
  // applied.
  if (!AllFinite(command)) return E_FAIL;
  // An exact comparison: any other type, an absent one included, takes the 2D path below.
  const bool is3D = command.GetAttributeValue("type") == "3D";
  KORLightXmlPosition position = command.GetChildren();
  if (is3D) {
    KOR3DViewpoint* viewpoint = viewer->GetMain3DViewpoint();
    if (viewpoint == nullptr) return E_FAIL;
    while (const KORLightXmlElementItf* child = command.GetChild(position)) {
      const KORUnicodeString name = child->GetName();
      if (Named(name, "Projection")) {
        // Read, but nothing reaches the viewpoint from it.
        int projection = 1;
        child->GetAttributeValue("type").ConvertToNum(&projection, "%d");
      } else if (Named(name, "Eye")) {
        viewpoint->SetEye(KORMathPointf(Number(*child, "x"), Number(*child, "y"), Number(*child, "z")));
      } else if (Named(name, "Sight")) {
        viewpoint->SetSight(KORMathDirectionf(Number(*child, "x"), Number(*child, "y"), Number(*child, "z")));
      } else if (Named(name, "Up")) {
        viewpoint->SetUp(KORMathDirectionf(Number(*child, "x"), Number(*child, "y"), Number(*child, "z")));
      } else if (Named(name, "Focus")) {
        const float value = Number(*child, "value");
        viewpoint->SetFocus(value);
      } else if (Named(name, "Angle")) {
        const float value = Number(*child, "value");
        viewpoint->SetAngle(value);
      } else if (Named(name, "Zoom")) {
        const float value = Number(*child, "value");
        viewpoint->SetZoom(value);
      }
    }
    return S_OK;
  }
  KOR2DViewpoint* viewpoint = viewer->GetMain2DViewpoint();
  if (viewpoint == nullptr) return E_FAIL;
  // Only Eye and Zoom have a meaning in 2D; other children are skipped, and Eye ignores "z".
  while (const KORLightXmlElementItf* child = command.GetChild(position)) {
    const KORUnicodeString name = child->GetName();
    if (Named(name, "Eye")) {
      viewpoint->SetEye(KORMathPoint2Df(Number(*child, "x"), Number(*child, "y")));
    } else if (Named(name, "Zoom")) {
      const float value = Number(*child, "value");
      viewpoint->SetZoom(value);
    }
  }
  return S_OK;
}

// The command elements hand their work to the viewer's command manager.
HRESULT PELMWebScriptableViewer::StartCommand(KORVizViewer* viewer, const KORLightXmlElementItf& command) {
  KORPtr<KORIWebLetter> letter = KORQuery<KORIWebLetter>(viewer);
  if (!letter) return E_FAIL;
  PELMWebCmdManager* manager = nullptr;
  if (FAILED(letter->GetCmdManager(manager)) || manager == nullptr) return E_FAIL;
  return manager->StartCommand(viewer, command.GetValue(), command.GetAttributeValue("arguments"),
                               command.GetAttributeValue("archive"));
}

HRESULT PELMWebScriptableViewer::Rendering(KORVizViewer* viewer, const KORLightXmlElementItf& command) {
  return StartViewCommand(viewer, command, "Rendering");
}

HRESULT PELMWebScriptableViewer::PredefinedViews(KORVizViewer* viewer, const KORLightXmlElementItf& command) {
  return StartViewCommand(viewer, command, "PredefinedViews");
}

// `word` serves twice: as the prefix of the command's argument and as the name of the toolbar item
// to update. Only a viewer without a KORIWebLetter gives E_FAIL; after that, each step that cannot
// be done ends the work quietly with S_OK.
HRESULT PELMWebScriptableViewer::StartViewCommand(KORVizViewer* viewer, const KORLightXmlElementItf& command,
                                                  const char* word) {
  KORPtr<KORIWebLetter> letter = KORQuery<KORIWebLetter>(viewer);
  if (!letter) return E_FAIL;
  const KORUnicodeString value = command.GetValue();
  PELMWebCmdManager* manager = nullptr;
  if (FAILED(letter->GetCmdManager(manager)) || manager == nullptr) return S_OK;
  // For `word` "Rendering" and the text "Abc" the argument is "RenderingAbc". The toolbar is
  // touched only after this succeeds, so it does not show a choice that was refused.
  if (FAILED(manager->StartCommand(viewer, "PELMWebViewCmd", KORUnicodeString(word) + value, KORUnicodeString())))
    return S_OK;

  // The toolbar shows the choice: master item, the view toolbar, the box W.
  KORPtr<KORIWebToolbarItem> master;
  if (FAILED(PELMWebViewerDataMember::GetMasterToolbarItem(*master.Out())) || !master) return S_OK;
  KORPtr<KORIWebToolbarItem> toolbar;
  if (FAILED(master->GetSubItem("PELMARWebView_Toolbar", *toolbar.Out())) || !toolbar) return S_OK;
  KORPtr<KORIWebToolbarItem> item;
  if (FAILED(toolbar->GetSubItem(word, *item.Out())) || !item) return S_OK;
  // The selection is made on the dialog object behind the item's interface, so its kind is checked
  // before the cast to KORDlgIconBox.
  KORBaseUnknown* dialog = item->GetImpl(0);
  if (dialog == nullptr || !dialog->IsAKindOf(KORDlgIconBox::ClassName())) return S_OK;
  if (auto* box = dynamic_cast<KORDlgIconBox*>(dialog)) box->SetSelect(KORString(value.ToUTF8().c_str()), 1);
  return S_OK;
}
