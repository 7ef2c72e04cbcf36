#include "PELMWebMeshImport.h"

#include <sys/stat.h>

#include <exception>
#include <fstream>
#include <new>
#include <vector>

#include "PELMWebMeshFormatCheck.h"
#include "PELMWebMeshReaderRep.h"
#include "PELMWebMeshReaders.h"

namespace {

// The model's bytes are checked against their type first. Our own readers
// take what they read; the rest is parsed in a reader process pinned to
// that format, and only the checked product comes back.
HRESULT Parse(const char* data, std::size_t size, const std::string& type,
              const PELMWebMeshImport::KeepGoing& keepGoing, KORPtr<KORSurfacicRep>& rep, std::string& error) {
  std::size_t parseSize = size;
  if (!PELMWebMeshFormatCheck::Check(type, data, size, parseSize, error)) return E_FAIL;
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
  if (FAILED(PELMWebMeshReaderProcess::Read(data, parseSize, type, PELMWebMeshReaderProcess::CurrentLimits(),
                                            keepGoing, result, error)))
    return E_FAIL;
  return PELMWebMeshReaderRep::Make(result, rep, error) ? S_OK : E_FAIL;
}

}  // namespace

HRESULT PELMWebMeshImport::FromBuffer(const char* data, std::size_t size, const char* hint, KORPtr<KORSurfacicRep>& rep,
                                      std::string& error, const KeepGoing& keepGoing) {
  rep.Reset();
  error.clear();
  if (data == nullptr || size == 0) {
    error = "the data is empty";
    return E_FAIL;
  }
  if (size > kMaxModelBytes) {
    error = "the model has " + std::to_string(size) + " bytes, more than the limit of " +
            std::to_string(kMaxModelBytes) + " bytes";
    return E_FAIL;
  }
  // No exception leaves a component: a failed allocation becomes the
  // reason.
  try {
    return Parse(data, size, hint == nullptr ? "" : hint, keepGoing, rep, error);
  } catch (const std::bad_alloc&) {
    error = "not enough memory to read the model";
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "the data cannot be read";
  }
  rep.Reset();
  return E_FAIL;
}

HRESULT PELMWebMeshImport::FromFile(const std::string& path, const char* hint, KORPtr<KORSurfacicRep>& rep,
                                    std::string& error, const KeepGoing& keepGoing) {
  rep.Reset();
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
    std::vector<char> bytes(static_cast<std::size_t>(st.st_size));
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
      error = "the file \"" + path + "\" cannot be read";
      return E_FAIL;
    }
    return FromBuffer(bytes.data(), bytes.size(), hint, rep, error, keepGoing);
  } catch (const std::bad_alloc&) {
    error = "not enough memory to read the file \"" + path + "\"";
  }
  return E_FAIL;
}
