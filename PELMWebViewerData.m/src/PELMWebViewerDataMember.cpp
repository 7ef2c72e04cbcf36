/*
 * Gives access to one process-wide host object along three routes: plain state is read straight
 * from its fields, properties are asked for through an interface query, and viewer requests go to
 * its main document. A toolbar look-up by name joins these routes: it obtains an XML description,
 * searches it for the path of names leading to the wanted element, then walks that path through
 * the live items from the master item down. The description and the live items must therefore
 * agree on names, or the walk fails even though the search succeeded. Item references are handed
 * from step to step and released by the last holder.
 */
#include "PELMWebViewerDataMember.h"

#include <memory>
#include <string>

#include "KORDialog.h"
#include "KORIWebCustom.h"
#include "KORIWebToolbarItem.h"
#include "KORLightXmlElement.h"
#include "KORLightXmlInputStreamBuffer.h"
#include "KORLightXmlParser.h"
#include "KORPtr.h"
#include "PELMWebCustomBase.h"
#include "PELMWebDlgDocument.h"
#include "PELMWebViewerTools.h"

KOR_IMPLEMENT_CLASS(PELMWebViewerDataMember, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")

namespace {

// The pointer is borrowed and may be null, so every use below tests it first. The one-line
// accessors call this twice, once to test and once to read, and rely on the instance staying in
// place between the two calls.
PELMWebCustomBase* Custom() { return PELMWebCustomBase::staticInstance; }

PELMWebDlgDocument* Document() {
  PELMWebCustomBase* custom = Custom();
  return custom ? custom->_mainDocument : nullptr;
}

// A null result covers both a missing host object and one that does not answer the interface, so
// callers need a single test.
KORPtr<KORIWebCustom> CustomInterface() {
  PELMWebCustomBase* custom = Custom();
  return custom ? KORQuery<KORIWebCustom>(custom) : KORPtr<KORIWebCustom>();
}

// The toolbar description given as text: the XML itself when the text
// begins with "<", otherwise the path of the file holding it. Parsed into
// `description`; E_FAIL when the text, the file or the XML is missing or bad.
HRESULT ParseToolbarText(KORLightXmlElement& description) {
  KORUnicodeString text;
  if (FAILED(PELMWebViewerDataMember::GetPELMARWebProperty("PELMARWebViewerToolbars", text))) return E_FAIL;
  std::string inlineXml;
  std::unique_ptr<unsigned char[]> content;
  int size = 0;
  // Only the first character decides: XML with a blank before "<" is taken as a file path.
  if (text.SubString(0, 1) == "<") {
    inlineXml = text.ToUTF8();
    size = static_cast<int>(inlineXml.size());
  } else {
    unsigned char* read = nullptr;
    if (FAILED(PELMWebViewerTools::GetFileContent(text, read, size)) || read == nullptr) return E_FAIL;
    // Takes over the buffer at once, so it is freed with delete[] on every later return.
    content.reset(read);
  }
  // A null `content` marks the inline case. Both possible owners are declared outside the
  // branches, so the bytes stay valid until parsing ends.
  const void* bytes = content ? static_cast<const void*>(content.get()) : inlineXml.data();
  KORLightXmlInputStreamBuffer input(bytes, size);
  // The parser reports success as non-zero, the reverse of S_OK being 0, hence the translation.
  return KORLightXmlParser::Parse(input, description) != 0 ? S_OK : E_FAIL;
}

}  // namespace

int PELMWebViewerDataMember::IsActiveX() { return Custom() ? Custom()->_activeX : 1; }
int PELMWebViewerDataMember::IsEmbeded() { return Custom() ? Custom()->_embedded : 1; }
int PELMWebViewerDataMember::IsConnectedToContainer() { return Custom() ? Custom()->_connectedToContainer : 1; }
int PELMWebViewerDataMember::IsActivatePS() { return Custom() ? Custom()->_activatePS : 1; }
int PELMWebViewerDataMember::IsFullyInstalled() { return Custom() ? Custom()->_fullyInstalled : 0; }
int PELMWebViewerDataMember::IsIntegrated() { return Custom() ? Custom()->_integrated : 0; }
int PELMWebViewerDataMember::IsNomad() { return Custom() ? Custom()->_nomadMode : 0; }
int PELMWebViewerDataMember::IsRZV() { return Custom() ? Custom()->_rzvMode : 0; }
int PELMWebViewerDataMember::IsTallowen() { return Custom() ? Custom()->_tallowenMode : 0; }
int PELMWebViewerDataMember::IsZOBRA() { return Custom() ? Custom()->_zobraMode : 0; }
int PELMWebViewerDataMember::IsUpdateBmpNeeded() { return Custom() ? Custom()->_updateBmpNeeded : 0; }
int PELMWebViewerDataMember::GetContainerProcessID() { return Custom() ? Custom()->_containerProcessID : 0; }
int PELMWebViewerDataMember::GetSocketPortOfControl() { return Custom() ? Custom()->_socketPortOfControl : -1; }
// The fallback -1 lies outside the valid port range, so ExitApplication, which connects to this
// port, sends nothing when there is no host object.
int PELMWebViewerDataMember::GetSocketPortOfProcess() { return Custom() ? Custom()->_socketPortOfProcess : -1; }

KORUnicodeString PELMWebViewerDataMember::GetContainerUrl() {
  return Custom() ? Custom()->_containerUrl : KORUnicodeString();
}

KORUnicodeString PELMWebViewerDataMember::GetInstallFolder() {
  return Custom() ? Custom()->_installFolder : KORUnicodeString();
}

PELMWebWindowHandle PELMWebViewerDataMember::GetWindowHandleControl() {
  // The 64-bit integer is first brought to pointer width, which keeps the conversion to a pointer
  // well defined in size; where pointers have 32 bits the upper half is dropped.
  return Custom() ? reinterpret_cast<PELMWebWindowHandle>(static_cast<std::intptr_t>(Custom()->_windowHandleControl))
                  : nullptr;
}

PELMWebWindowHandle PELMWebViewerDataMember::GetWindowHandleContainer() {
  return Custom() ? reinterpret_cast<PELMWebWindowHandle>(static_cast<std::intptr_t>(Custom()->_windowHandleContainer))
                  : nullptr;
}

KORDlgDocument* PELMWebViewerDataMember::GetMainDocument() { return Document(); }

KORVizViewer* PELMWebViewerDataMember::GetCurrentViewer() {
  PELMWebDlgDocument* doc = Document();
  return doc ? doc->GetCurrentViewer() : nullptr;
}

PELMWebViewerType PELMWebViewerDataMember::GetCurrentViewerType() {
  PELMWebDlgDocument* doc = Document();
  return doc ? doc->GetCurrentViewerType() : static_cast<PELMWebViewerType>(0);
}

PELMWebCmdManager* PELMWebViewerDataMember::GetMainCmdManager() {
  PELMWebDlgDocument* doc = Document();
  return doc ? doc->GetMainCmdManager() : nullptr;
}

KORDialog* PELMWebViewerDataMember::GetDlgViewer(KORVizViewer* viewer) {
  PELMWebDlgDocument* doc = Document();
  // The document is tested before the viewer, so a null viewer yields a dialog only when a
  // document exists.
  if (doc == nullptr) return nullptr;
  if (viewer == nullptr) return doc;
  return doc->GetDlgViewer(viewer);
}

void PELMWebViewerDataMember::SetStatusBarText(const KORUnicodeString& text, KORVizViewer* viewer) {
  if (PELMWebDlgDocument* doc = Document()) doc->SetStatusBarText(text, viewer);
}

void PELMWebViewerDataMember::SetActiveX(int value) {
  if (Custom()) Custom()->_activeX = value;
}
void PELMWebViewerDataMember::SetActivatePS(int value) {
  if (Custom()) Custom()->_activatePS = value;
}
void PELMWebViewerDataMember::SetConnectedToContainer(int value) {
  if (Custom()) Custom()->_connectedToContainer = value;
}
void PELMWebViewerDataMember::SetContainerProcessID(int value) {
  if (Custom()) Custom()->_containerProcessID = value;
}
void PELMWebViewerDataMember::SetSocketPortOfControl(int value) {
  if (Custom()) Custom()->_socketPortOfControl = value;
}
void PELMWebViewerDataMember::SetContainerUrl(const KORUnicodeString& url) {
  if (Custom()) Custom()->_containerUrl = url;
}
void PELMWebViewerDataMember::SetInstallFolder(const KORUnicodeString& folder) {
  if (Custom()) Custom()->_installFolder = folder;
}
void PELMWebViewerDataMember::SetWindowHandleControl(std::int64_t handle) {
  if (Custom()) Custom()->_windowHandleControl = handle;
}
void PELMWebViewerDataMember::SetWindowHandleContainer(std::int64_t handle) {
  if (Custom()) Custom()->_windowHandleContainer = handle;
}

void PELMWebViewerDataMember::AdviseDocumentAttached() {
  if (KORPtr<KORIWebCustom> custom = CustomInterface()) custom->DocumentAttached();
}

KORUnicodeString PELMWebViewerDataMember::GetPELMARWebProperties() {
  return Custom() ? Custom()->_properties : KORUnicodeString();
}

HRESULT PELMWebViewerDataMember::GetPELMARWebProperty(const KORUnicodeString& name, KORUnicodeString& value) {
  // Emptying comes before the look-up, so no stale text survives a failure. For the same reason
  // `name` and `value` must not be the same object.
  value = KORUnicodeString();
  KORPtr<KORIWebCustom> custom = CustomInterface();
  if (!custom) return E_FAIL;
  return custom->GetPELMARWebProperty(name, value);
}

// Unlike the text form, this one does not clear its output first: without the interface, `element`
// keeps its earlier content.
HRESULT PELMWebViewerDataMember::GetPELMARWebProperty(const KORUnicodeString& name, KORLightXmlElementItf& element) {
  KORPtr<KORIWebCustom> custom = CustomInterface();
  if (!custom) return E_FAIL;
  return custom->GetPELMARWebProperty(name, element);
}

HRESULT PELMWebViewerDataMember::UpdateProperties(const KORUnicodeString& properties) {
  PELMWebCustomBase* custom = Custom();
  return custom ? custom->UpdateProperties(properties) : E_FAIL;
}

KORUnicodeString PELMWebViewerDataMember::GetTallowenKey() {
  KORUnicodeString key;
  // Returns a fresh empty text rather than `key`, which a failed look-up might have written to.
  // Callers cannot tell a failure from an empty value.
  if (FAILED(GetPELMARWebProperty("TallowenKey", key))) return KORUnicodeString();
  return key;
}

HRESULT PELMWebViewerDataMember::GetMasterToolbarItem(KORIWebToolbarItem*& item) {
  item = nullptr;
  PELMWebDlgDocument* doc = Document();
  if (doc == nullptr) return E_FAIL;
  KORPtr<KORIWebToolbarItem> master = KORQuery<KORIWebToolbarItem>(doc);
  if (!master) return E_FAIL;
  // Hands the reference gained by the query to the caller without releasing it; the caller must
  // release it.
  master.Detach(&item);
  return S_OK;
}

HRESULT PELMWebViewerDataMember::GetToolbarItem(KORListValKORUnicodeString& path, KORIWebToolbarItem*& item) {
  item = nullptr;
  KORIWebToolbarItem* master = nullptr;
  if (FAILED(GetMasterToolbarItem(master)) || master == nullptr) return E_FAIL;
  // Adopts the reference already counted for us, without adding another, so each early return
  // below releases it.
  auto current = KORPtr<KORIWebToolbarItem>::Adopt(master);
  // The list counts from 1. For an empty path the loop is skipped and the master item is returned.
  for (int i = 1; i <= path.Size(); ++i) {
    KORIWebToolbarItem* sub = nullptr;
    const HRESULT rc = current->GetSubItem(KORString(path[i]), sub);
    // The child is fetched before this assignment lets go of its parent, so the walk holds one
    // item at a time.
    current = KORPtr<KORIWebToolbarItem>::Adopt(SUCCEEDED(rc) ? sub : nullptr);
    if (FAILED(rc) || !current) {
      // A failed call that still set `sub` was not adopted above, so its reference is released
      // here.
      if (FAILED(rc) && sub) sub->Release();
      return E_FAIL;
    }
  }
  current.Detach(&item);
  return S_OK;
}

HRESULT PELMWebViewerDataMember::QueryPathToItem(const KORUnicodeString& name, KORLightXmlElementItf& description,
                                                 KORListValKORUnicodeString& path) {
  KORUnicodeString level = description.GetAttributeValue("name");
  // The comparison uses the plain attribute, before any suffix is added, and an element is tested
  // before its children. With duplicate names, the first in document order wins.
  if (level == name) {
    path.Append(name);
    return S_OK;
  }
  // An empty path means no named ancestor, so a nameless root does not count as a level. With such
  // a root, searching "Zoom" inside toolbar "View" gives the path "View_Toolbar", "Zoom".
  if (!level.IsEmpty() && path.Size() == 0) level += "_Toolbar";  // a first-level toolbar
  KORLightXmlPosition position = description.GetChildren();
  if (position == nullptr) return E_FAIL;
  while (KORLightXmlElementItf* child = description.GetChild(position)) {
    // Each child gets its own copy, so names from a failed branch are dropped and `path` changes
    // only on success.
    KORListValKORUnicodeString copy = path;
    if (!level.IsEmpty()) copy.Append(level);
    if (SUCCEEDED(QueryPathToItem(name, *child, copy))) {
      path = copy;
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT PELMWebViewerDataMember::GetToolbarItem(const KORUnicodeString& name, KORDialog*& dialog) {
  KORLightXmlElement description;
  // The text form is tried only when the element form fails, and it fills the same `description`.
  if (FAILED(GetPELMARWebProperty("PELMARWebViewerToolbars", description)) && FAILED(ParseToolbarText(description))) {
    return E_FAIL;
  }
  KORListValKORUnicodeString path;
  if (FAILED(QueryPathToItem(name, description, path))) return E_FAIL;
  KORIWebToolbarItem* found = nullptr;
  if (FAILED(GetToolbarItem(path, found)) || found == nullptr) return E_FAIL;
  // Releases the item on every return, so the dialog handed out below carries no reference of its
  // own and the caller must not release it.
  auto item = KORPtr<KORIWebToolbarItem>::Adopt(found);
  KORBaseUnknown* impl = item->GetImpl(0);
  if (impl == nullptr || !impl->IsAKindOf(KORDialog::ClassName())) return E_FAIL;
  // The class-name test above uses the framework's own type information; this cast gives the
  // correctly adjusted C++ pointer, or null if the two disagree.
  auto* itemDialog = dynamic_cast<KORDialog*>(impl);
  if (itemDialog == nullptr) return E_FAIL;
  dialog = itemDialog;
  return S_OK;
}
