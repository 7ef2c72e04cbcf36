/*
 * Turns a model's type name into a component class name, gets that class registered if need be,
 * makes a component and has it read the data. GetDocTypePlugin resolves the name and may load a
 * plug-in and rebuild _docTypeList; Create then makes the object and attaches _viewer, and Read
 * runs the call under a progress object. Finish ends the use of a component by setting _lastError
 * and releasing it, so the pointer must not be touched after Read or Finish. SetViewer has to come
 * before an operation, since the viewer is handed over when the component is made.
 */
#include "PELMWebDocTypeManager.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "KORComponent.h"
#include "KORIWebDocType.h"
#include "KORIWebLastError.h"
#include "KORIWebWorkProgress.h"
#include "KORMetaClass.h"
#include "KORPtr.h"
#include "KORString.h"
#include "KORViz2DViewer.h"
#include "KORVizViewer.h"
#include "PELMWebPluginLoader.h"
#include "PELMWebProgress.h"
#include "PELMWebTrace.h"

namespace {

constexpr const char* kGeneric2DClass = "PELMWeb2DDocType";

// The manager's diagnostic lines go to the trace, under its own item.
void Diagnostic(const char* line, const std::string& value) {
  PELMWebTrace::Print("PELMWebDocTypeManager", 1, "%s = %s\n", line, value.c_str());
}

// A type a class and a plug-in may be named after.
bool IsPlainType(const std::string& type) {
  // The limit counts UTF-8 bytes. An empty type passes both checks, and GetDocTypePlugin then
  // takes it as "VZM".
  if (type.size() > static_cast<std::size_t>(PELMWebDocTypeManager::kMaxTypeLength)) return false;
  for (const char c : type) {
    // Explicit ASCII ranges keep the test independent of the locale. Dots, slashes and every byte
    // of a multi-byte UTF-8 character fail it, so none of them gets into a plug-in name.
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Changes ASCII letters only. GetDocumentType calls it on a type that has not been through
// IsPlainType, and other bytes pass through unchanged.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The size of the file a model is read from, for its progress; -1 when it
// cannot be had.
std::int64_t FileSize(const std::string& path) {
  std::error_code ec;
  // The error_code overload reports a missing or unreadable file through ec instead of throwing,
  // and the read goes on with an unknown size.
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<std::int64_t>(size);
}

}  // namespace

PELMWebDocTypeManager::PELMWebDocTypeManager() { InitDocTypeList(); }

PELMWebDocTypeManager::~PELMWebDocTypeManager() {
  // The viewer is not owned, so it is only forgotten here, not released.
  _viewer = nullptr;
  _docTypeList.RemoveAll();
}

HRESULT PELMWebDocTypeManager::SetViewer(KORVizViewer* viewer) {
  _viewer = viewer;
  return S_OK;
}

void PELMWebDocTypeManager::InitDocTypeList() {
  // Emptied first because this runs again after a plug-in load, and appending to the old list
  // would repeat its classes.
  _docTypeList.RemoveAll();
  for (const KORSupportedClass* entry = KORMetaClass::ListOfSupportedClass("KORIWebDocType"); entry != nullptr;
       entry = entry->GetNext()) {
    _docTypeList.Append(KORUnicodeString(entry->GetClassName()));
    Diagnostic("theCurClass", entry->GetClassName());
  }
}

HRESULT PELMWebDocTypeManager::GetDocTypePlugin(const KORUnicodeString& type, KORUnicodeString& className) {
  const std::string text = type.ToUTF8();
  if (!IsPlainType(text)) {
    _lastError = "the document type \"" + type + "\" is not a plain name (letters, digits and _)";
    return E_FAIL;
  }
  const std::string upper = text.empty() ? "VZM" : Upper(text);
  // For example, type "korpart" gives the class "PELMWebKORPARTDocType" and the plug-in
  // "KORPART_plugin".
  className = KORUnicodeString(("PELMWeb" + upper + "DocType").c_str());
  Diagnostic("oDocType", className.ToUTF8());
  // A class already in the list needs no load, so no "load" work is reported for it.
  if (_docTypeList.Locate(className) != 0) return S_OK;
  PELMWebProgress progress("load", upper + "_plugin");
  if (!progress.Report(0)) {
    _lastError = "cancelled";
    return E_FAIL;
  }
  const HRESULT loaded = PELMWebPluginLoader::LoadPlugin(KORUnicodeString((upper + "_plugin").c_str()), 1);
  progress.Finish(SUCCEEDED(loaded));
  // Rebuilt whatever the load returned, so that the next Locate sees the classes registered by
  // now. The wanted class is not looked up again here; if it is still absent, Create is where that
  // shows.
  InitDocTypeList();
  if (FAILED(loaded)) {
    _lastError = "the plug-in " + KORUnicodeString((upper + "_plugin").c_str()) + " could not be had";
    if (const KORUnicodeString why = PELMWebPluginLoader::GetLastError(); !why.IsEmpty()) _lastError += ": " + why;
  }
  return loaded;
}

HRESULT PELMWebDocTypeManager::Create(const KORUnicodeString& className, KORIWebDocType*& component) {
  component = nullptr;
  void* made = nullptr;
  const std::string name = className.ToUTF8();
  const HRESULT rc = KORInstantiateComponent(name.c_str(), KORIWebDocType::ClassId(), &made);
  if (FAILED(rc) || made == nullptr) {
    _lastError = "no document type component " + className + " could be made";
    // A success code with no object becomes E_FAIL, so a caller that tests only the result never
    // goes on with a null component.
    return FAILED(rc) ? rc : E_FAIL;
  }
  component = static_cast<KORIWebDocType*>(made);
  component->SetViewer(_viewer);
  return rc;
}

// On success the caller holds one reference, which Finish, directly or through Read, gives back.
HRESULT PELMWebDocTypeManager::GetDocType(const KORUnicodeString& type, KORIWebDocType*& component) {
  component = nullptr;
  KORUnicodeString className;
  const HRESULT found = GetDocTypePlugin(type, className);
  if (FAILED(found)) {
    // A 2D viewer shows drawings of any type through the generic class.
    if (_viewer == nullptr || !_viewer->IsAKindOf(KORViz2DViewer::ClassName()) || !IsPlainType(type.ToUTF8()))
      return found;
    // IsPlainType is asked again above because GetDocTypePlugin fails alike for a malformed type
    // and for a plug-in that could not be loaded; only the second may end up here.
    className = kGeneric2DClass;
  }
  return Create(className, component);
}

HRESULT PELMWebDocTypeManager::Finish(KORIWebDocType* component, HRESULT rc) {
  if (SUCCEEDED(rc)) {
    _lastError = KORUnicodeString();
  } else {
    KORUnicodeString reason;
    if (KORPtr<KORIWebLastError> errors = KORQuery<KORIWebLastError>(component);
        errors && errors->GetLastError(reason) == S_OK && !reason.IsEmpty()) {
      _lastError = reason;
    } else {
      _lastError = "the document type component " + KORUnicodeString(component->IsA()) + " failed";
    }
  }
  // Released last, since the error query and IsA above still need the object. The errors pointer
  // has already gone out of scope by now.
  component->Release();
  return rc;
}

HRESULT PELMWebDocTypeManager::Read(KORIWebDocType* component, const KORUnicodeString& type, std::int64_t size,
                                    const std::function<HRESULT()>& call) {
  PELMWebProgress progress("load", _progressSubject.empty() ? type.ToUTF8() : _progressSubject, size);
  if (!progress.Report(0)) {
    // Stopped before the component was called.
    _lastError = "cancelled";
    component->Release();
    return E_FAIL;
  }
  // A component that tells of its work while it reads is stopped by the
  // same cancel as the work itself.
  KORPtr<KORIWebWorkProgress> work = KORQuery<KORIWebWorkProgress>(component);
  // The callback holds a reference to the local progress object, so it must be taken off the
  // component before this method returns.
  if (work) work->SetWorkCallback([&progress] { return progress.Report(0); });
  const HRESULT rc = call();
  if (work) work->SetWorkCallback(KORWorkCallback());
  // Drops this extra reference before Finish releases the component, so that work does not outlive
  // the caller's reference.
  work.Reset();
  const HRESULT made = Finish(component, rc);
  progress.Finish(SUCCEEDED(made));
  return made;
}

HRESULT PELMWebDocTypeManager::GetDocumentType(const KORUnicodeString& type, std::int32_t& kind) {
  kind = 1;
  const std::string lower = Lower(type.ToUTF8());
  if (lower == "korpslayout" || lower == "korproduct" || lower == "part_list" || lower == "kpack") {
    kind = 8;
    // 1 is a success code for SUCCEEDED, though not equal to S_OK, so callers should not compare
    // the result with S_OK.
    return 1;
  }
  if (lower == "vzm" || lower == "korpart") {
    kind = 2;
    return 1;
  }
  if (lower == "cgm") {
    kind = 16;
    return 1;
  }
  KORIWebDocType* component = nullptr;
  const HRESULT rc = GetDocType(type, component);
  if (FAILED(rc) || component == nullptr) return FAILED(rc) ? rc : E_FAIL;
  // The component's answer is an argument, so it is worked out before Finish runs and releases the
  // component. No progress is reported for this query.
  return Finish(component, component->GetDocumentType(type, kind));
}

HRESULT PELMWebDocTypeManager::GetRepFromBuffer(const KORUnicodeString& type, const char* data, std::int32_t size,
                                                KORRep*& rep) {
  rep = nullptr;
  KORIWebDocType* component = nullptr;
  const HRESULT rc = GetDocType(type, component);
  if (FAILED(rc) || component == nullptr) return FAILED(rc) ? rc : E_FAIL;
  component->SetDocumentType(KORString(type.ToUTF8()));
  // The lambda captures locals and rep by reference, which holds because Read calls it before
  // returning and does not keep it.
  return Read(component, type, size, [&] { return component->GetRepFromBuffer(data, size, rep); });
}

HRESULT PELMWebDocTypeManager::GetRepFromFile(const KORUnicodeString& type, const char* path, KORRep*& rep) {
  rep = nullptr;
  KORIWebDocType* component = nullptr;
  const HRESULT rc = GetDocType(type, component);
  if (FAILED(rc) || component == nullptr) return FAILED(rc) ? rc : E_FAIL;
  component->SetDocumentType(KORString(type.ToUTF8()));
  return Read(component, type, FileSize(path), [&] { return component->GetRepFromFile(KORUnicodeString(path), rep); });
}

// Goes straight to GetDocTypePlugin and Create instead of GetDocType, which is what leaves out the
// generic 2D class: here a failed plug-in load is final even with a 2D viewer.
HRESULT PELMWebDocTypeManager::GetAssemblyDocType(const KORUnicodeString& type, KORIWebDocType*& component) {
  component = nullptr;
  KORUnicodeString className;
  const HRESULT rc = GetDocTypePlugin(type, className);
  if (FAILED(rc)) return rc;
  const HRESULT made = Create(className, component);
  return FAILED(made) || component == nullptr ? (FAILED(made) ? made : E_FAIL) : made;
}

HRESULT PELMWebDocTypeManager::LoadAssemblyFromBuffer(const KORUnicodeString& type, char* data, std::int32_t size,
                                                      const float* matrix, KORIWebPSNode_var& root) {
  KORIWebDocType* component = nullptr;
  const HRESULT rc = GetAssemblyDocType(type, component);
  if (FAILED(rc)) return rc;
  // The matrix is passed on as it is, null included. Unlike the GetRep methods, the assembly loads
  // do not call SetDocumentType first.
  return Read(component, type, size, [&] { return component->LoadAssemblyFromBuffer(data, size, matrix, root); });
}

HRESULT PELMWebDocTypeManager::LoadAssemblyFromFile(const KORUnicodeString& type, const KORUnicodeString& path,
                                                    const float* matrix, KORIWebPSNode_var& root) {
  KORIWebDocType* component = nullptr;
  const HRESULT rc = GetAssemblyDocType(type, component);
  if (FAILED(rc)) return rc;
  // The size serves the progress only; when it is -1 the component is still asked to open the
  // path, and its own result decides.
  return Read(component, type, FileSize(path.ToUTF8()),
              [&] { return component->LoadAssemblyFromFile(path, matrix, root); });
}
