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
#include "PELMWebMeshProduct.h"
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
  // The product structure of the model in the file at `path` / in the
  // `size` bytes at `data`: `root` (one reference for the caller) is the
  // root's model object (PELMWebProductNode.h, as
  // PELMWebMeshProductBuilder::MakeTree makes it), its bag placed by
  // `matrix` (twelve numbers: rotation by rows, then translation; null for
  // none); what the reader left out is in its notes. A model whose file
  // names no top node is named after the file (its file name), or
  // "model" from a buffer. OBJ's material libraries are read only from the
  // model's own folder, by a plain file name (PELMWebMTLLibrary.h), and
  // never from a buffer. E_FAIL with `root` null (and the reason kept for
  // GetLastError) as GetRepFromFile / GetRepFromBuffer fail.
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
  // The assembly of `size` bytes at `data`; `file` is the model's path, or
  // empty for a buffer.
  HRESULT MakeAssembly(const char* data, std::size_t size, const std::string& file, const float* matrix,
                       KORIWebPSNode_var& root);
  // The assembly of a product read from the `size` bytes at `data` (null
  // when the model was read in blocks and its bytes not kept).
  HRESULT FinishAssembly(PELMWebMeshProduct& product, const char* data, std::size_t size, const std::string& file,
                         const float* matrix, KORIWebPSNode_var& root);

  const std::string _type;
  std::string _upperType;
  bool _typeAccepted = true;
  KORVizViewer* _viewer = nullptr;
  KORWorkCallback _workCallback;
  std::string _lastError;
};
