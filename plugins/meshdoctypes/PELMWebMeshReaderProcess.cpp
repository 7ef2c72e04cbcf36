#include "PELMWebMeshReaderProcess.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "PELMWebMeshReaderChild.h"
#include "PELMWebMeshReaderExit.h"
#include "PELMWebMeshReaderSpares.h"

namespace {

constexpr const char* kProgram = "pelmweb-mesh-reader";
constexpr const char* kCouldNotRead = "the model could not be read: ";
std::uint64_t PositiveFromEnv(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || text[0] == '-') return 0;
  return value;
}

// The model's memory file holding the `size` bytes at `data` (in the pages
// the reader may have given it while it waited) and sealed: the reader can
// neither change nor resize it.
bool FillSealed(int fd, const char* data, std::size_t size, std::string& error) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::string("cannot hand the model to the reader: ") + std::strerror(errno);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0 ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    error = std::string("cannot seal the model for the reader: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Maps the result file the reader filled (it has ended: nobody changes it
// any more) and decodes it.
bool TakeResult(int fd, std::uint64_t maxBytes, PELMWebMeshReaderProcess::Result& result, std::string& error) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size <= 0) {
    error = std::string(kCouldNotRead) + "the reader gave no result";
    return false;
  }
  // Sealed by the reader before it said it was done: nobody can change the
  // result while it is checked and used.
  constexpr int kSealed = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK;
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & kSealed) != kSealed) {
    error = std::string(kCouldNotRead) + "the reader's result is not sealed";
    return false;
  }
  const std::size_t size = static_cast<std::size_t>(info.st_size);
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    error = std::string(kCouldNotRead) + "the reader's result is larger than its memory";
    return false;
  }
  // Shared and read-only (the seals allow nothing else), its pages mapped
  // as they are first read.
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    error = std::string(kCouldNotRead) + "the reader's result cannot be mapped: " + std::strerror(errno);
    return false;
  }
  result.block = std::shared_ptr<const void>(mapped, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
  std::string why;
  if (!PELMWebMeshProductCodec::Decode(static_cast<const unsigned char*>(mapped), size, result.decoded, why)) {
    error = std::string(kCouldNotRead) + why;
    result = PELMWebMeshReaderProcess::Result();
    return false;
  }
  if (result.decoded.kind == PELMWebMeshProductCodec::Kind::kRefusal) {
    error = result.decoded.refusal.empty() ? std::string("the data cannot be read") : result.decoded.refusal;
    result = PELMWebMeshReaderProcess::Result();
    return false;
  }
  return true;
}

std::string Seconds(double seconds) { return std::to_string(static_cast<long long>(seconds + 0.5)); }

}  // namespace

PELMWebMeshProduct PELMWebMeshReaderProcess::Result::TakeProduct() {
  PELMWebMeshProduct product = std::move(decoded.product);
  for (std::size_t m = 0; m < product.meshes.size() && m < decoded.arrays.size(); ++m) {
    const PELMWebMeshProductCodec::MeshArrays& arrays = decoded.arrays[m];
    PELMWebMeshProduct::Mesh& mesh = product.meshes[m];
    mesh.positions.assign(arrays.positions.begin(), arrays.positions.end());
    mesh.indices.assign(arrays.indices.begin(), arrays.indices.end());
    mesh.normals.assign(arrays.normals.begin(), arrays.normals.end());
    mesh.vertexColors.assign(arrays.vertexColors.begin(), arrays.vertexColors.end());
  }
  *this = Result();
  return product;
}

PELMWebMeshReaderProcess::Limits PELMWebMeshReaderProcess::CurrentLimits() {
  Limits limits;
  const std::uint64_t cpu = PositiveFromEnv("PELMWEB_MESH_READER_CPU_SECONDS");
  if (cpu > 0 && cpu <= 24 * 3600) limits.cpuSeconds = static_cast<unsigned>(cpu);
  const std::uint64_t bytes = PositiveFromEnv("PELMWEB_MESH_READER_MAX_BYTES");
  if (bytes > 0) limits.addressSpaceBytes = bytes;
  limits.wallSeconds = 2 * limits.cpuSeconds + 5;
  if (const char* warm = std::getenv("PELMWEB_MESH_READER_WARM_BYTES"); warm != nullptr && std::strcmp(warm, "0") == 0)
    limits.warmBytes = 0;
  else if (const std::uint64_t value = PositiveFromEnv("PELMWEB_MESH_READER_WARM_BYTES"); value > 0)
    limits.warmBytes = value;
  const char* spare = std::getenv("PELMWEB_MESH_READER_SPARE");
  limits.spare = spare == nullptr || std::strcmp(spare, "0") != 0;
  return limits;
}

void PELMWebMeshReaderProcess::Prepare() {
  const Limits limits = CurrentLimits();
  if (limits.spare) PELMWebMeshReaderSpares::Get().Refill(limits);
}

std::string PELMWebMeshReaderProcess::ReaderPath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&PELMWebMeshReaderProcess::ReaderPath), &info) == 0 ||
      info.dli_fname == nullptr)
    return kProgram;
  std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + kProgram;
}

HRESULT PELMWebMeshReaderProcess::Read(const char* data, std::size_t size, const std::string& format,
                                       const Limits& limits, const KeepGoing& keepGoing, Result& result,
                                       std::string& error) {
  result = Result();
  error.clear();
  char request[16] = {};
  if (format.empty() || format.size() >= 8) {
    error = "no mesh reader reads the format \"" + format + "\"";
    return E_FAIL;
  }
  const std::uint64_t length = size;
  std::memcpy(request, &length, sizeof length);
  std::memcpy(request + 8, format.data(), format.size());
  // Whatever becomes of this read, a spare waits for the next one.
  struct RefillOnExit {
    const Limits& limits;
    ~RefillOnExit() {
      if (limits.spare) PELMWebMeshReaderSpares::Get().Refill(limits);
    }
  } refill{limits};

  // A spare, or a reader that starts while the model is copied; either
  // waits for the request, sent once the copy is sealed, and says it has
  // it before it looks at the model. A spare that ends before it says so
  // died waiting (its thread, a signal), never of the model: the model
  // then goes to a fresh reader. (Without spares, one still waiting is
  // ended.)
  std::unique_ptr<PELMWebMeshReaderChild> reader = PELMWebMeshReaderSpares::Get().Take(limits);
  if (!limits.spare) reader.reset();
  PELMWebMeshReaderChild::Stop stop = PELMWebMeshReaderChild::Stop::kEnded;
  bool finished = false;
  auto started = std::chrono::steady_clock::now();
  for (bool fresh = !reader;; fresh = true) {
    if (fresh) reader = PELMWebMeshReaderChild::Launch(limits, PELMWebMeshReaderChild::Warmth(), error);
    if (!reader) return E_FAIL;
    started = std::chrono::steady_clock::now();
    if (!FillSealed(reader->Input(), data, size, error) ||
        ::send(reader->Channel(), request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) {
      if (!fresh) continue;
      if (error.empty()) error = "cannot hand the model to the reader";
      return E_FAIL;  // the reader is ended and waited for on the way out
    }
    bool acknowledged = false;
    for (;;) {
      stop = reader->Await(started + std::chrono::seconds(limits.wallSeconds), keepGoing);
      if (stop != PELMWebMeshReaderChild::Stop::kEnded) break;
      char byte = 0;
      const bool got = ::recv(reader->Channel(), &byte, 1, MSG_DONTWAIT) == 1;
      if (got && byte == PELMWebMeshReaderExit::kRequestByte && !acknowledged) {
        acknowledged = true;
        continue;
      }
      finished = got && acknowledged && byte == PELMWebMeshReaderExit::kDoneByte;
      break;
    }
    if (finished || fresh || acknowledged || stop != PELMWebMeshReaderChild::Stop::kEnded) break;
    reader.reset();  // the dead spare, waited for
  }
  PELMWebMeshReaderChild& child = *reader;
  if (finished) {
    // The result is whole and sealed: the reader has nothing more to do,
    // and gives its memory back while the result is decoded; it is waited
    // for before the read returns.
    child.Kill();
    struct stat info {};
    const std::uint64_t resultBytes =
        ::fstat(reader->Output(), &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    const bool took = TakeResult(reader->Output(), limits.addressSpaceBytes, result, error);
    if (limits.spare) PELMWebMeshReaderSpares::Get().Remember(size, resultBytes);
    child.Wait();
    return took ? S_OK : E_FAIL;
  }
  if (stop != PELMWebMeshReaderChild::Stop::kEnded) child.Kill();
  double cpu = 0;
  const int status = child.Wait(&cpu);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  if (stop == PELMWebMeshReaderChild::Stop::kCancelled) {
    error = "cancelled";
    return E_FAIL;
  }
  if (stop == PELMWebMeshReaderChild::Stop::kTimedOut) {
    error = std::string(kCouldNotRead) + "the reader stopped after " + Seconds(wall) + " s";
    return E_FAIL;
  }
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    // SIGXCPU at the soft CPU limit, SIGKILL at the hard one.
    if (signal == SIGXCPU || (signal == SIGKILL && cpu + 0.5 >= limits.cpuSeconds))
      error = std::string(kCouldNotRead) + "the reader stopped after " + std::to_string(limits.cpuSeconds) + " s";
    else
      error = std::string(kCouldNotRead) + "the reader crashed";
    return E_FAIL;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == PELMWebMeshReaderExit::kOutOfMemory) {
    error = std::string(kCouldNotRead) + "the reader ran out of memory";
    return E_FAIL;
  }
  if (code == PELMWebMeshReaderExit::kSetup) {
    error = std::string(kCouldNotRead) + "the reader could not start (see the standard error)";
    return E_FAIL;
  }
  // Ended without saying it was done.
  error = std::string(kCouldNotRead) + "the reader crashed";
  return E_FAIL;
}
