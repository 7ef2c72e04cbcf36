#include "PELMWebMeshDocType.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "KORPtr.h"
#include "KORRep.h"
#include "KORSurfacicRep.h"
#include "PELMWebMeshImport.h"

namespace {

std::string Lower(std::string text) {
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

PELMWebMeshDocType::PELMWebMeshDocType(const char* type) : _type(type), _upperType(Upper(type)) {}

bool PELMWebMeshDocType::IsOwnType(const std::string& type) const { return Lower(type) == _type; }

HRESULT PELMWebMeshDocType::Fail(const std::string& reason) {
  _lastError = "cannot read the " + _upperType + " model: " + reason;
  return E_FAIL;
}

template <class Read>
HRESULT PELMWebMeshDocType::MakeRep(Read&& read, KORRep*& rep) {
  rep = nullptr;
  _lastError.clear();
  if (!_typeAccepted) return Fail("the document type set is not " + _type);
  KORPtr<KORSurfacicRep> made;
  std::string reason;
  if (FAILED(read(made, reason)) || !made) return Fail(reason.empty() ? "the data cannot be read" : reason);
  rep = made.Detach();
  return S_OK;
}

HRESULT PELMWebMeshDocType::GetRepFromFile(const KORUnicodeString& path, KORRep*& rep) {
  const std::string file = path.ToUTF8();
  return MakeRep([&](KORPtr<KORSurfacicRep>& made,
                     std::string& reason) { return PELMWebMeshImport::FromFile(file, _type.c_str(), made, reason, _workCallback); },
                 rep);
}

HRESULT PELMWebMeshDocType::GetRepFromBuffer(const char* data, std::int32_t size, KORRep*& rep) {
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
  _typeAccepted = type.IsEmpty() || IsOwnType(type.Str());
  if (!_typeAccepted) {
    _lastError = "the document type \"" + type.Str() + "\" is not " + _type;
    return E_FAIL;
  }
  return S_OK;
}

HRESULT PELMWebMeshDocType::LoadAssemblyFromFile(const KORUnicodeString&, const float*, KORIWebPSNode_var& root) {
  root.Reset();
  _lastError = "a " + _upperType + " model is a single part: it has no product structure";
  return E_FAIL;
}

HRESULT PELMWebMeshDocType::LoadAssemblyFromBuffer(char*, std::int32_t, const float*, KORIWebPSNode_var& root) {
  root.Reset();
  _lastError = "a " + _upperType + " model is a single part: it has no product structure";
  return E_FAIL;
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
  _workCallback = std::move(callback);
  return S_OK;
}

HRESULT PELMWebMeshDocType::GetLastError(KORUnicodeString& text) {
  text = KORUnicodeString();
  if (_lastError.empty()) return S_FALSE;
  text.BuildFromUTF8(_lastError.data(), static_cast<int>(_lastError.size()));
  return S_OK;
}
