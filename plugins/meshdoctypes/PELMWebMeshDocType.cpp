/*
 * Turns a mesh model, from a file or from memory, into either one surfacic representation or a
 * tree of product nodes. Both representation requests go through MakeRep; both assembly requests
 * end in FinishAssembly, which names the root, colours OBJ materials and builds the tree. The
 * parsing itself is done by PELMWebMeshImport, which is handed the stored work callback.
 * SetDocumentType decides whether later reads are accepted at all. Failures are kept in _lastError
 * until a later operation clears it, so GetLastError has to be asked before the next request.
 */
#include "PELMWebMeshDocType.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>
#include <utility>

#include "KORPtr.h"
#include "KORRep.h"
#include "KORSurfacicRep.h"
#include "PELMWebMTLLibrary.h"
#include "PELMWebMeshImport.h"
#include "PELMWebMeshProductBuilder.h"
#include "PELMWebMeshReaderProcess.h"
#include "PELMWebMeshSceneConverter.h"

namespace {

std::string Lower(std::string text) {
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char can hold for UTF-8 bytes.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

// No reader process is readied here: our own readers read STL, PLY, OBJ and
// most glTF, and a model they leave to the parser starts its reader when it
// comes.
PELMWebMeshDocType::PELMWebMeshDocType(const char* type) : _type(type), _upperType(Upper(type)) {}

// Only the argument is lowered, so this relies on _type being lower case already.
bool PELMWebMeshDocType::IsOwnType(const std::string& type) const { return Lower(type) == _type; }

// Returns E_FAIL itself so that callers can record the reason and leave in one statement.
HRESULT PELMWebMeshDocType::Fail(const std::string& reason) {
  _lastError = "cannot read the " + _upperType + " model: " + reason;
  return E_FAIL;
}

// Both sources share this path and differ only in the import call passed as `read`. The output and
// the old error are cleared first, so an early exit leaves rep null and a fresh reason.
template <class Read>
HRESULT PELMWebMeshDocType::MakeRep(Read&& read, KORRep*& rep) {
  rep = nullptr;
  _lastError.clear();
  if (!_typeAccepted) return Fail("the document type set is not " + _type);
  KORPtr<KORSurfacicRep> made;
  std::string reason;
  // A read that reports success but yields no representation is a failure too; the general text
  // stands in when the reader gave no reason.
  if (FAILED(read(made, reason)) || !made) return Fail(reason.empty() ? "the data cannot be read" : reason);
  // Detach gives up the smart pointer's reference without releasing it, so that reference now
  // belongs to the caller.
  rep = made.Detach();
  return S_OK;
}

HRESULT PELMWebMeshDocType::GetRepFromFile(const KORUnicodeString& path, KORRep*& rep) {
  const std::string file = path.ToUTF8();
  return MakeRep(
      [&](KORPtr<KORSurfacicRep>& made, std::string& reason) {
        return PELMWebMeshImport::FromFile(file, _type.c_str(), made, reason, _workCallback);
      },
      rep);
}

HRESULT PELMWebMeshDocType::GetRepFromBuffer(const char* data, std::int32_t size, KORRep*& rep) {
  // Checked before the cast to size_t, which would turn -1 into a huge size. MakeRep is not
  // reached on this path, so rep is cleared here.
  if (size < 0) {
    rep = nullptr;
    return Fail("the data size " + std::to_string(size) + " is negative");
  }
  return MakeRep(
      [&](KORPtr<KORSurfacicRep>& made, std::string& reason) {
        return PELMWebMeshImport::FromBuffer(data, static_cast<std::size_t>(size), _type.c_str(), made, reason,
                                             _workCallback);
      },
      rep);
}

HRESULT PELMWebMeshDocType::SetDocumentType(const KORString& type) {
  _lastError.clear();
  // A refusal lasts: reads keep failing until this is called again with the component's own type
  // or an empty one.
  _typeAccepted = type.IsEmpty() || IsOwnType(type.Str());
  if (!_typeAccepted) {
    _lastError = "the document type \"" + type.Str() + "\" is not " + _type;
    return E_FAIL;
  }
  return S_OK;
}

HRESULT PELMWebMeshDocType::MakeAssembly(const char* data, std::size_t size, const std::string& file,
                                         const float* matrix, KORIWebPSNode_var& root) {
  PELMWebMeshProduct product;
  std::string reason;
  if (FAILED(PELMWebMeshImport::ProductFromBuffer(data, size, _type.c_str(), product, reason, _workCallback)))
    return Fail(reason.empty() ? "the data cannot be read" : reason);
  return FinishAssembly(product, data, size, file, matrix, root);
}

HRESULT PELMWebMeshDocType::FinishAssembly(PELMWebMeshProduct& product, const char* data, std::size_t size,
                                           const std::string& file, const float* matrix, KORIWebPSNode_var& root) {
  std::string reason;
  // Needs a product with at least one node. This is a reference, so the new name goes into the
  // product that MakeTree reads below.
  std::string& name = product.nodes[0].name;
  // The placeholder name counts as no name: a model at /a/chair.obj becomes "chair.obj", while one
  // from a buffer gets the placeholder.
  if (name.empty() || name == PELMWebMeshSceneConverter::kUnnamedModel)
    name = file.empty() ? std::string(PELMWebMeshSceneConverter::kUnnamedModel)
                        : std::filesystem::path(file).filename().string();
  // Has to come before MakeTree, since it changes the materials and the mesh indices the tree is
  // made from. Without the text in memory there are no mtllib lines to look for, and the step is
  // passed over.
  if (_type == "obj" && data != nullptr) PELMWebMTLLibrary::Apply(data, size, file, product);
  KORPtr<PELMWebProductNode> top;
  try {
    if (FAILED(PELMWebMeshProductBuilder::MakeTree(product, matrix, top, reason))) return Fail(reason);
  } catch (const std::bad_alloc&) {
    return Fail("not enough memory for the model's product structure");
  }
  // Moved only now, so that the notes added by the material library step are included.
  top->SetNotes(std::move(product.notes));
  // The sole place where root is set: both public load methods reset it first, so a failure leaves
  // it empty.
  root = KORIWebPSNode_var::Share(static_cast<KORIWebPSNode*>(top.Get()));
  return S_OK;
}

HRESULT PELMWebMeshDocType::LoadAssemblyFromFile(const KORUnicodeString& path, const float* matrix,
                                                 KORIWebPSNode_var& root) {
  root.Reset();
  _lastError.clear();
  if (!_typeAccepted) return Fail("the document type set is not " + _type);
  const std::string file = path.ToUTF8();
  // Owns the file's bytes until this method returns, because FinishAssembly may still read the OBJ
  // text through the raw pointer.
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  PELMWebMeshProduct product;
  std::string reason;
  if (FAILED(PELMWebMeshImport::ProductFromFile(file, _type.c_str(), product, bytes, size, reason, _workCallback)))
    return Fail(reason.empty() ? "the data cannot be read" : reason);
  return FinishAssembly(product, bytes.get(), size, file, matrix, root);
}

HRESULT PELMWebMeshDocType::LoadAssemblyFromBuffer(char* data, std::int32_t size, const float* matrix,
                                                   KORIWebPSNode_var& root) {
  root.Reset();
  _lastError.clear();
  if (!_typeAccepted) return Fail("the document type set is not " + _type);
  if (size < 0) return Fail("the data size " + std::to_string(size) + " is negative");
  // The empty file name tells the later steps that there is no folder: material libraries are then
  // noted instead of read.
  return MakeAssembly(data, static_cast<std::size_t>(size), std::string(), matrix, root);
}

HRESULT PELMWebMeshDocType::GetSupportedTypes(KORListValKORUnicodeString& types) {
  _lastError.clear();
  types.Append(KORUnicodeString(_type.c_str()));
  return S_OK;
}

HRESULT PELMWebMeshDocType::GetDocumentType(const KORUnicodeString& type, std::int32_t& kind) {
  _lastError.clear();
  if (IsOwnType(type.ToUTF8())) {
    kind = 2;
    return S_OK;
  }
  kind = 1;
  _lastError = "the document type \"" + type.ToUTF8() + "\" is not " + _type;
  return E_FAIL;
}

HRESULT PELMWebMeshDocType::SetViewer(KORVizViewer* viewer) {
  _lastError.clear();
  _viewer = viewer;
  return S_OK;
}

HRESULT PELMWebMeshDocType::SetWorkCallback(KORWorkCallback callback) {
  // Unlike the other setters this leaves _lastError alone, so an earlier reason can still be asked
  // for.
  _workCallback = std::move(callback);
  return S_OK;
}

HRESULT PELMWebMeshDocType::GetLastError(KORUnicodeString& text) {
  text = KORUnicodeString();
  // The stored reason is not cleared by asking, so a second call gives the same answer.
  if (_lastError.empty()) return S_FALSE;
  text.BuildFromUTF8(_lastError.data(), static_cast<int>(_lastError.size()));
  return S_OK;
}
