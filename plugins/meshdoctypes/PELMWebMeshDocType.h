// PELMWebMeshDocType: what the document type components of the mesh formats
// share. Each component reads one type (a file extension, such as "stl"),
// answers KORIWebDocType with the model as a surfacic representation holding
// one triangle set with normals, KORIWebLastError with the reason for
// its last failure, and KORIWebWorkProgress to hear of a read and stop it. The concrete classes (PELMWebSTLDocType, ...) only name
// their type. Not thread-safe: one component serves one caller.
#pragma once

#include <cstdint>
#include <string>

#include "KORBaseUnknown.h"
#include "KORIWebPSNode.h"
#include "KORIWebWorkProgress.h"
#include "KORListValKORUnicodeString.h"
#include "KORString.h"
#include "KORUnicodeString.h"

class KORRep;
class KORVizViewer;

class PELMWebMeshDocType : public KORBaseUnknown {
 public:
  // --- KORIWebDocType ---------------------------------------------------
  // The representation of the model in the file at `path` / in the `size`
  // bytes at `data`, through `rep` with one reference for the caller. E_FAIL
  // with `rep` null (and the reason kept for GetLastError) for a model that
  // cannot be read, a type other than the component's, or bad arguments.
  HRESULT GetRepFromFile(const KORUnicodeString& path, KORRep*& rep);
  HRESULT GetRepFromBuffer(const char* data, std::int32_t size, KORRep*& rep);
  // The type of the data to come. S_OK for the component's own type (in any
  // case) or the empty type (which means it); E_FAIL for another, which the
  // next representation requests then refuse.
  HRESULT SetDocumentType(const KORString& type);
  // A mesh model is a single part: no product structure is made. E_FAIL,
  // `root` null.
  HRESULT LoadAssemblyFromFile(const KORUnicodeString& path, const float* matrix, KORIWebPSNode_var& root);
  HRESULT LoadAssemblyFromBuffer(char* data, std::int32_t size, const float* matrix, KORIWebPSNode_var& root);
  // Appends the component's type. S_OK.
  HRESULT GetSupportedTypes(KORListValKORUnicodeString& types);
  // Kind 2 (a single part) and S_OK for the component's type (in any case);
  // kind 1 and E_FAIL for another.
  HRESULT GetDocumentType(const KORUnicodeString& type, std::int32_t& kind);
  // Kept, not owned, not used for reading. S_OK.
  HRESULT SetViewer(KORVizViewer* viewer);

  // --- KORIWebWorkProgress -----------------------------------------------
  // Called while a model is read (the reader process runs); false ends the
  // read at once, which fails with "cancelled". S_OK.
  HRESULT SetWorkCallback(KORWorkCallback callback);

  // --- KORIWebLastError -------------------------------------------------
  // The reason for the failure of the last operation; S_FALSE and empty
  // when it succeeded.
  HRESULT GetLastError(KORUnicodeString& text);

 protected:
  // `type`: the component's type, in lower case ("stl"); also the parser's
  // name for the format.
  explicit PELMWebMeshDocType(const char* type);
  ~PELMWebMeshDocType() override = default;

  // The viewer last given to SetViewer (null at first).
  KORVizViewer* GetViewer() const { return _viewer; }

 private:
  bool IsOwnType(const std::string& type) const;
  // Records `reason` for GetLastError, prefixed with what failed. E_FAIL.
  HRESULT Fail(const std::string& reason);
  // Reads the model with `read` (a call of PELMWebMeshImport) and hands the
  // representation out through `rep`.
  template <class Read>
  HRESULT MakeRep(Read&& read, KORRep*& rep);

  const std::string _type;
  std::string _upperType;
  bool _typeAccepted = true;
  KORVizViewer* _viewer = nullptr;
  KORWorkCallback _workCallback;
  std::string _lastError;
};
