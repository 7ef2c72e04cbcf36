#include "PELMWebMeshImport.h"

#include <sys/stat.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <new>
#include <vector>

#include "PELMWebGLTFCheck.h"
#include "PELMWebMeshFormatCheck.h"
#include "PELMWebMeshReaderProcess.h"
#include "PELMWebMeshReaderRep.h"
#include "PELMWebMeshReaders.h"
#include "PELMWebOBJStructure.h"

namespace {

// Runs `read` with the failures (a failed allocation, an exception of the
// code it calls) turned into the reason: no exception leaves a component.
template <class Read>
HRESULT Guarded(std::string& error, Read&& read) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    error = "not enough memory to read the model";
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "the data cannot be read";
  }
  return E_FAIL;
}

// Checks the size of the data and that it is of its type; false with the
// reason. `parseSize`: the leading bytes a parser is to see.
bool CheckData(const char* data, std::size_t size, const std::string& type, std::size_t& parseSize,
               std::string& error) {
  if (data == nullptr || size == 0) {
    error = "the data is empty";
    return false;
  }
  if (size > PELMWebMeshImport::kMaxModelBytes) {
    error = "the model has " + std::to_string(size) + " bytes, more than the limit of " +
            std::to_string(PELMWebMeshImport::kMaxModelBytes) + " bytes";
    return false;
  }
  return PELMWebMeshFormatCheck::Check(type, data, size, parseSize, error);
}

// The product of data that our own readers did not take: its glTF node graph
// checked here, then parsed in a reader process pinned to the format.
HRESULT ReadInReader(const char* data, std::size_t parseSize, const std::string& type,
                     const PELMWebMeshImport::KeepGoing& keepGoing, PELMWebMeshReaderProcess::Result& result,
                     std::string& error) {
  if ((type == "gltf" || type == "glb") && !PELMWebGLTFCheck::Check(data, parseSize, error)) return E_FAIL;
  return PELMWebMeshReaderProcess::Read(data, parseSize, type, PELMWebMeshReaderProcess::CurrentLimits(), keepGoing,
                                        result, error);
}

}  // namespace

HRESULT PELMWebMeshImport::FromBuffer(const char* data, std::size_t size, const char* hint, KORPtr<KORSurfacicRep>& rep,
                                      std::string& error, const KeepGoing& keepGoing) {
  rep.Reset();
  error.clear();
  const std::string type = hint == nullptr ? "" : hint;
  std::size_t parseSize = size;
  if (!CheckData(data, size, type, parseSize, error)) return E_FAIL;
  const HRESULT rc = Guarded(error, [&] {
    // Our own readers first; the parser (in its process) only for what they
    // do not read.
    switch (PELMWebMeshReaders::Read(data, size, type.c_str(), rep, error)) {
      case PELMWebMeshReaders::Result::kRead:
        return S_OK;
      case PELMWebMeshReaders::Result::kBad:
        return E_FAIL;
      case PELMWebMeshReaders::Result::kNotOurs:
        error.clear();
        break;
    }
    PELMWebMeshReaderProcess::Result result;
    if (FAILED(ReadInReader(data, parseSize, type, keepGoing, result, error))) return E_FAIL;
    return PELMWebMeshReaderRep::Make(result, rep, error) ? S_OK : E_FAIL;
  });
  if (FAILED(rc)) rep.Reset();
  return rc;
}

HRESULT PELMWebMeshImport::ProductFromBuffer(const char* data, std::size_t size, const char* hint,
                                             PELMWebMeshProduct& product, std::string& error,
                                             const KeepGoing& keepGoing) {
  product = PELMWebMeshProduct();
  error.clear();
  const std::string type = hint == nullptr ? "" : hint;
  std::size_t parseSize = size;
  if (!CheckData(data, size, type, parseSize, error)) return E_FAIL;
  const HRESULT rc = Guarded(error, [&] {
    switch (PELMWebMeshReaders::ReadProduct(data, size, type.c_str(), product, error)) {
      case PELMWebMeshReaders::Result::kRead:
        return S_OK;
      case PELMWebMeshReaders::Result::kBad:
        return E_FAIL;
      case PELMWebMeshReaders::Result::kNotOurs:
        product = PELMWebMeshProduct();
        error.clear();
        break;
    }
    PELMWebMeshReaderProcess::Result result;
    if (FAILED(ReadInReader(data, parseSize, type, keepGoing, result, error))) return E_FAIL;
    product = result.TakeProduct();
    if (type == "obj") PELMWebOBJStructure::Nest(PELMWebOBJStructure::Scan(data, parseSize), product);
    return S_OK;
  });
  if (FAILED(rc)) product = PELMWebMeshProduct();
  return rc;
}

HRESULT PELMWebMeshImport::ReadFile(const std::string& path, std::vector<char>& bytes, std::string& error) {
  bytes.clear();
  error.clear();
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    error = "the file \"" + path + "\" cannot be opened";
    return E_FAIL;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "\"" + path + "\" is not a regular file";
    return E_FAIL;
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxModelBytes) {
    error = "the file \"" + path + "\" has " + std::to_string(st.st_size) + " bytes, more than the limit of " +
            std::to_string(kMaxModelBytes) + " bytes";
    return E_FAIL;
  }
  try {
    std::ifstream in(path, std::ios::binary);
    bytes.resize(static_cast<std::size_t>(st.st_size));
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
      bytes.clear();
      error = "the file \"" + path + "\" cannot be read";
      return E_FAIL;
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    bytes = std::vector<char>();
    error = "not enough memory to read the file \"" + path + "\"";
  }
  return E_FAIL;
}

HRESULT PELMWebMeshImport::FromFile(const std::string& path, const char* hint, KORPtr<KORSurfacicRep>& rep,
                                    std::string& error, const KeepGoing& keepGoing) {
  rep.Reset();
  std::vector<char> bytes;
  if (FAILED(ReadFile(path, bytes, error))) return E_FAIL;
  return FromBuffer(bytes.data(), bytes.size(), hint, rep, error, keepGoing);
}
