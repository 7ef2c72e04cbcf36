// PELMWebDocTypeManager: finds the document type component for a type (the
// file extension of a model), loads its plug-in when the component is not
// registered yet, makes it, attaches it to the current viewer and hands it
// the data (a file or a buffer, for one representation or a whole assembly).
// It also classifies a type into a document kind.
//
// Names, for TYPE the type in upper case ("VZM" for an empty type): the
// component class "PELMWeb" + TYPE + "DocType", the plug-in TYPE + "_plugin";
// a 2D viewer falls back to "PELMWeb2DDocType" for representations. A type
// comes from a model's address: only ASCII letters, digits and "_", up to
// kMaxTypeLength characters, are taken; any other type fails with E_FAIL
// before the container is asked for anything.
//
// Kinds: 8 for "korpslayout", "korproduct", "part_list", "kpack"; 2 for
// "vzm", "korpart"; 16 for "cgm" (any letter case); otherwise the
// component's answer, 1 when no component can be had.
//
// A plug-in load, and each model the component reads, report their progress
// as "load" work (see PELMWebProgress; the plug-in's name, or the model's
// subject given by SetProgressSubject, else its type): its start and its
// end. Cancelled work fails with the last error
// "cancelled" before the container or the component is asked; a component
// that answers KORIWebWorkProgress reports through the same work while it
// reads, and is stopped by its cancel.
//
// The diagnostic lines "theCurClass = <class>" and "oDocType = <class>" go
// to the trace (item "PELMWebDocTypeManager", priority 1), never to the
// standard output. Copyable value; the viewer's user-interface thread
// only (a plug-in load dispatches window messages).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "KORIWebPSNode.h"
#include "KORListValKORUnicodeString.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"

class KORIWebDocType;
class KORRep;
class KORVizViewer;

class PELMWEB_EXPORT PELMWebDocTypeManager {
 public:
  static constexpr int kMaxTypeLength = 64;

  // No viewer; the list of registered document type classes filled.
  PELMWebDocTypeManager();
  virtual ~PELMWebDocTypeManager();
  PELMWebDocTypeManager(const PELMWebDocTypeManager&) = default;
  PELMWebDocTypeManager& operator=(const PELMWebDocTypeManager&) = default;

  // The viewer the components work in (not owned; may be null). S_OK.
  HRESULT SetViewer(KORVizViewer* viewer);

  // `kind` is set to 1 first. 1 for a built-in type (no component made);
  // otherwise the component's result, or the failure of getting one.
  HRESULT GetDocumentType(const KORUnicodeString& type, std::int32_t& kind);
  // The representation of `size` bytes of type `type` (one reference for
  // the caller): the component's result, or the failure of getting one.
  HRESULT GetRepFromBuffer(const KORUnicodeString& type, const char* data, std::int32_t size, KORRep*& rep);
  HRESULT GetRepFromFile(const KORUnicodeString& type, const char* path, KORRep*& rep);
  // The product structure of the data, placed by `matrix` (12 floats, may be
  // null): no 2D fallback.
  HRESULT LoadAssemblyFromBuffer(const KORUnicodeString& type, char* data, std::int32_t size, const float* matrix,
                                 KORIWebPSNode_var& root);
  HRESULT LoadAssemblyFromFile(const KORUnicodeString& type, const KORUnicodeString& path, const float* matrix,
                               KORIWebPSNode_var& root);

  // What the progress of each model read names (its address or file name);
  // empty, the default: the model's type.
  void SetProgressSubject(const std::string& subject) { _progressSubject = subject; }

  // What the component said about the last failure of an operation of this
  // manager, or why no component could be had; empty after a success.
  const KORUnicodeString& GetLastError() const { return _lastError; }

 private:
  HRESULT GetDocType(const KORUnicodeString& type, KORIWebDocType*& component);
  HRESULT GetDocTypePlugin(const KORUnicodeString& type, KORUnicodeString& className);
  void InitDocTypeList();
  // The component for an assembly of `type` (no 2D fallback), with one
  // reference for the caller; never null on success.
  HRESULT GetAssemblyDocType(const KORUnicodeString& type, KORIWebDocType*& component);
  // Makes the component of `className` and hands it the viewer.
  HRESULT Create(const KORUnicodeString& className, KORIWebDocType*& component);
  // Keeps the component's own account of a failure `rc`.
  HRESULT Finish(KORIWebDocType* component, HRESULT rc);
  // Calls the component (`call`) to read a model of `type` (`size` bytes,
  // a file's size, -1 when not known) as "load" work, and keeps its
  // account as Finish does;
  // fails with "cancelled", the component released and not called, when
  // the work is stopped first.
  HRESULT Read(KORIWebDocType* component, const KORUnicodeString& type, std::int64_t size,
               const std::function<HRESULT()>& call);

  KORVizViewer* _viewer = nullptr;
  KORListValKORUnicodeString _docTypeList;
  KORUnicodeString _lastError;
  std::string _progressSubject;
};
