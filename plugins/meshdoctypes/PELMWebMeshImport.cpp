#include "PELMWebMeshImport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "PELMWebBinarySTLReader.h"
#include "PELMWebFreshPages.h"
#include "PELMWebGLTFCheck.h"
#include "PELMWebHugePages.h"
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

namespace {

// A model file opened for reading: a regular file of at most the model
// limit (checked on the open descriptor, so that what is checked is what is
// read). Closed when it goes.
class ModelFile {
 public:
  ModelFile() = default;
  ModelFile(const ModelFile&) = delete;
  ModelFile& operator=(const ModelFile&) = delete;
  ~ModelFile() {
    if (_fd >= 0) ::close(_fd);
  }

  bool Open(const std::string& path, std::string& error) {
    // Not waiting for a writer: a FIFO is refused below, not waited on.
    if (!path.empty()) _fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (_fd < 0 || ::fstat(_fd, &st) != 0) {
      error = "the file \"" + path + "\" cannot be opened";
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      error = "\"" + path + "\" is not a regular file";
      return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > PELMWebMeshImport::kMaxModelBytes) {
      error = "the file \"" + path + "\" has " + std::to_string(st.st_size) + " bytes, more than the limit of " +
              std::to_string(PELMWebMeshImport::kMaxModelBytes) + " bytes";
      return false;
    }
    _size = static_cast<std::size_t>(st.st_size);
    ::posix_fadvise(_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
  }

  std::size_t Size() const { return _size; }

  // Up to `size` bytes at the read position into `out`; the count read, 0
  // at the end, -1 on an error.
  ssize_t Read(char* out, std::size_t size) {
    for (;;) {
      const ssize_t n = ::read(_fd, out, size);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  // Exactly `size` bytes into `out`; false when the file ends first or a
  // read fails.
  bool ReadExactly(char* out, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = Read(out + done, size - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int _fd = -1;
  std::size_t _size = 0;
};

}  // namespace

HRESULT PELMWebMeshImport::ReadFile(const std::string& path, std::unique_ptr<char[]>& bytes, std::size_t& size,
                                    std::string& error) {
  bytes.reset();
  size = 0;
  error.clear();
  ModelFile file;
  if (!file.Open(path, error)) return E_FAIL;
  // Not value-initialised: every byte handed out is one that was read.
  std::unique_ptr<char[]> read(new (std::nothrow) char[std::max<std::size_t>(file.Size(), 1)]);
  if (!read) {
    error = "not enough memory to read the file \"" + path + "\"";
    return E_FAIL;
  }
  PELMWebHugePages::Advise(read.get(), file.Size());
  PELMWebFreshPages::Make(read.get(), file.Size());
  if (!file.ReadExactly(read.get(), file.Size())) {
    error = "the file \"" + path + "\" cannot be read";
    return E_FAIL;
  }
  bytes = std::move(read);
  size = file.Size();
  return S_OK;
}

HRESULT PELMWebMeshImport::ProductFromFile(const std::string& path, const char* hint, PELMWebMeshProduct& product,
                                           std::unique_ptr<char[]>& bytes, std::size_t& size, std::string& error,
                                           const KeepGoing& keepGoing) {
  product = PELMWebMeshProduct();
  bytes.reset();
  size = 0;
  error.clear();
  const std::string type = hint == nullptr ? "" : hint;
  if (type == "stl") {
    ModelFile file;
    if (!file.Open(path, error)) return E_FAIL;
    char header[PELMWebBinarySTLReader::kHeaderSize];
    // Binary STL whose count fits the size exactly is binary whatever its
    // header holds: read in blocks as they come.
    if (file.Size() >= sizeof header && file.ReadExactly(header, sizeof header) &&
        (PELMWebMeshFormatCheck::CheckExactBinarySTL(header, sizeof header, file.Size(), error) || !error.empty())) {
      if (!error.empty()) return E_FAIL;
      const HRESULT rc = Guarded(error, [&] {
        PELMWebBinarySTLReader reader;
        if (!reader.Start(header, file.Size(), error)) return E_FAIL;
        // A block that stays in the cache between the read and the reader.
        constexpr std::size_t kBlock = std::size_t{256} << 10;
        std::unique_ptr<char[]> block(new char[kBlock]);
        // What the size announced, no more: a file that grows meanwhile is
        // read as it was opened.
        for (std::size_t left = file.Size() - sizeof header; left > 0;) {
          const ssize_t n = file.Read(block.get(), std::min(kBlock, left));
          if (n == 0) break;
          if (n < 0) {
            error = "the file \"" + path + "\" cannot be read";
            return E_FAIL;
          }
          if (keepGoing && !keepGoing()) {
            error = "cancelled";
            return E_FAIL;
          }
          reader.Feed(block.get(), static_cast<std::size_t>(n));
          left -= static_cast<std::size_t>(n);
        }
        // A file that shrank while read is short of triangles: refused.
        return reader.Finish(product, error) ? S_OK : E_FAIL;
      });
      size = 0;
      if (FAILED(rc)) product = PELMWebMeshProduct();
      return rc;
    }
  }
  if (FAILED(ReadFile(path, bytes, size, error))) return E_FAIL;
  return ProductFromBuffer(bytes.get(), size, hint, product, error, keepGoing);
}

HRESULT PELMWebMeshImport::FromFile(const std::string& path, const char* hint, KORPtr<KORSurfacicRep>& rep,
                                    std::string& error, const KeepGoing& keepGoing) {
  rep.Reset();
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  if (FAILED(ReadFile(path, bytes, size, error))) return E_FAIL;
  return FromBuffer(bytes.get(), size, hint, rep, error, keepGoing);
}
