// pelmweb-mesh-reader: the process in which the model parser reads one mesh
// model for the viewer (PELMWebMeshReaderProcess starts it; see
// docs/mesh-reader.md). Arguments: CPU_SECONDS ADDRESS_SPACE_BYTES
// WARM_HEAP_BYTES PARENT_PID. Descriptor 3 holds the model (a sealed memory
// file, whose size and format come on the channel, descriptor 5, once it is
// whole), 4 the empty result file it fills and seals before it sends the
// done byte on the channel. The process ties itself to its parent, limits
// and confines itself (PELMWebMeshReaderSandbox), makes the parser and
// readies its heap, and then waits, as long as it takes, for its one model;
// it asks the parser for the model's format and no other, and writes the
// product or its refusal into the result (PELMWebMeshProductCodec). Exit status: 0 when the result is written,
// kExitOutOfMemory when memory ran out, kExitSetup when it could not start
// (the reason on the standard error).
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <assimp/BaseImporter.h>
#include <assimp/Importer.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "PELMWebMeshProduct.h"
#include "PELMWebMeshProductCodec.h"
#include "PELMWebMeshReaderExit.h"
#include "PELMWebMeshReaderSandbox.h"
#include "PELMWebMeshSceneConverter.h"
#include "PELMWebNoFileIOSystem.h"

namespace {

constexpr int kInputFd = 3;
constexpr int kResultFd = 4;
constexpr int kChannelFd = 5;

[[noreturn]] void OutOfMemory() { ::_exit(PELMWebMeshReaderExit::kOutOfMemory); }

[[noreturn]] void SetupFailed(const std::string& why) {
  std::fprintf(stderr, "pelmweb-mesh-reader: %s\n", why.c_str());
  ::_exit(PELMWebMeshReaderExit::kSetup);
}

// The parser's importer for each of our formats, by its own name: the
// extension alone would pick the first of two glTF importers.
const char* ImporterName(const std::string& format) {
  if (format == "stl") return "Stereolithography (STL) Importer";
  if (format == "ply") return "Stanford Polygon Library (PLY) Importer";
  if (format == "obj") return "Wavefront Object Importer";
  if (format == "gltf" || format == "glb") return "glTF2 Importer";
  return nullptr;
}

// Leaves the importer of `name` alone in `importer`: the parser then cannot
// guess another format from the content.
bool PinImporter(Assimp::Importer& importer, const char* name) {
  std::vector<Assimp::BaseImporter*> others;
  bool found = false;
  for (std::size_t i = 0; i < importer.GetImporterCount(); ++i) {
    const aiImporterDesc* info = importer.GetImporterInfo(i);
    if (info != nullptr && std::strcmp(info->mName, name) == 0 && !found)
      found = true;
    else
      others.push_back(importer.GetImporter(i));
  }
  for (Assimp::BaseImporter* other : others) {
    if (importer.UnregisterLoader(other) != aiReturn_SUCCESS) return false;
    delete other;  // no longer the importer's
  }
  return found && importer.GetImporterCount() == 1;
}

// The parser's words. It names the bytes in memory by a file name of its
// own, which the user never gave: what that means is said instead.
std::string ParserError(const char* text, const std::string& format) {
  std::string error = (text != nullptr && *text != '\0') ? text : "the data cannot be read";
  if (error.find("$$$___magic___$$$") != std::string::npos)
    error = "its bytes are damaged, cut short or of another format: no reader of the mesh library accepts them as " +
            format;
  return error;
}

// Writes the `bytes` at `data` at byte `at` of the result file (already
// sized): into the pages the reader gave it while it waited, without
// mapping them.
bool PutResult(std::uint64_t at, const void* data, std::size_t bytes) {
  const char* from = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t n = ::pwrite(kResultFd, from, bytes, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    from += n;
    at += static_cast<std::uint64_t>(n);
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

// Seals the result (nobody may change it once the viewer is told it is
// done), tells the viewer and ends.
[[noreturn]] void Done() {
  if (::fcntl(kResultFd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) OutOfMemory();
  const char done = PELMWebMeshReaderExit::kDoneByte;
  if (::write(kChannelFd, &done, 1) != 1) ::_exit(PELMWebMeshReaderExit::kSetup);
  ::_exit(PELMWebMeshReaderExit::kWritten);
}

[[noreturn]] void Refuse(const std::string& reason) {
  const std::string block = PELMWebMeshProductCodec::EncodeRefusal(reason);
  if (::ftruncate(kResultFd, static_cast<off_t>(block.size())) != 0 || !PutResult(0, block.data(), block.size()))
    OutOfMemory();
  Done();
}

// Writes the product into the result: its records and names first, then
// each mesh's arrays straight from the parser's into their places (one
// pass each, no copy of the product in between).
[[noreturn]] void Deliver(const aiScene& scene, const PELMWebMeshProduct& product,
                          const std::vector<PELMWebMeshProductCodec::ArraySizes>& sizes) {
  std::string head;
  std::vector<PELMWebMeshProductCodec::ArrayOffsets> offsets;
  const std::size_t size = PELMWebMeshProductCodec::EncodeHead(product, sizes, head, offsets);
  // The file-size limit (the address space's) bounds the result.
  if (size == 0 || ::ftruncate(kResultFd, static_cast<off_t>(size)) != 0 || !PutResult(0, head.data(), head.size()))
    OutOfMemory();
  std::string error;
  for (std::size_t m = 0; m < sizes.size(); ++m) {
    const PELMWebMeshProductCodec::ArrayOffsets& at = offsets[m];
    const auto sink = [&at](PELMWebMeshSceneConverter::Array array, std::size_t offset, const void* data,
                            std::size_t bytes) {
      using Array = PELMWebMeshSceneConverter::Array;
      const std::uint64_t start = array == Array::kPositions ? at.positions
                                  : array == Array::kIndices ? at.indices
                                  : array == Array::kNormals ? at.normals
                                                             : at.vertexColors;
      return PutResult(start + offset, data, bytes);
    };
    if (!PELMWebMeshSceneConverter::WriteArrays(scene, m, sizes[m], sink, error)) Refuse(error);
  }
  Done();
}

// What the viewer sends once the model is whole and sealed: the model's
// size and its format's name (NUL-padded).
struct Request {
  std::uint64_t size = 0;
  char format[8] = {};
};
static_assert(sizeof(Request) == 16);

// Waits for the viewer's request. A reader may be started long before a
// model is there (a spare), and waits here confined, its parser made.
Request AwaitModel() {
  Request request;
  std::size_t got = 0;
  while (got < sizeof request) {
    const ssize_t n = ::read(kChannelFd, reinterpret_cast<char*>(&request) + got, sizeof request - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) SetupFailed("the viewer sent no model");
    got += static_cast<std::size_t>(n);
  }
  if (request.size == 0) SetupFailed("the viewer sent an empty model");
  const char ready = PELMWebMeshReaderExit::kRequestByte;
  if (::write(kChannelFd, &ready, 1) != 1) SetupFailed("the viewer is gone");
  request.format[sizeof request.format - 1] = '\0';
  return request;
}

// Grows the heap by `bytes` and touches it once, then keeps it: the model's
// first allocations then find memory the kernel has already given, as a
// warm process's heap does. Done while the reader waits for its model.
void WarmHeap(std::size_t bytes) {
  if (bytes == 0) return;
  // Every allocation from the one heap, which is never given back: the
  // process reads one model and ends.
  ::mallopt(M_MMAP_MAX, 0);
  ::mallopt(M_TRIM_THRESHOLD, -1);
  ::mallopt(M_TOP_PAD, 16 << 20);
  auto* block = static_cast<volatile char*>(std::malloc(bytes));
  if (block == nullptr) return;
  // In large pages where the system gives them: fewer faults now, fewer
  // misses while parsing, and a quick end.
  const std::uintptr_t huge = std::uintptr_t{2} << 20;
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(block) + huge - 1) & ~(huge - 1);
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(huge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  // Written through a volatile pointer: a plain fill of memory that is
  // freed at once is no work the compiler keeps.
  for (std::size_t at = 0; at < bytes; at += 4096) block[at] = 0;
  std::free(const_cast<char*>(block));
}

// Gives the memory file `fd` (still empty) `bytes` of memory, so that the
// viewer's copy of the model, or the result written here, finds its pages
// there. The viewer gives the model file its exact size before sealing it;
// the result is sized when written.
void WarmFile(int fd, std::uint64_t bytes) {
  if (bytes > 0) (void)::fallocate(fd, 0, 0, static_cast<off_t>(bytes));
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(OutOfMemory);
  // A result beyond the file-size limit fails its resize instead of killing.
  ::signal(SIGXFSZ, SIG_IGN);
  if (argc != 7)
    SetupFailed(
        "usage: pelmweb-mesh-reader CPU_SECONDS ADDRESS_SPACE_BYTES WARM_HEAP_BYTES WARM_MODEL_BYTES "
        "WARM_RESULT_BYTES PARENT_PID");
  const unsigned cpuSeconds = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  const std::uint64_t addressSpace = std::strtoull(argv[2], nullptr, 10);
  const std::uint64_t warmHeap = std::strtoull(argv[3], nullptr, 10);
  const std::uint64_t warmModel = std::strtoull(argv[4], nullptr, 10);
  const std::uint64_t warmResult = std::strtoull(argv[5], nullptr, 10);
  const pid_t parent = static_cast<pid_t>(std::strtol(argv[6], nullptr, 10));
  std::string error;
  if (!PELMWebMeshReaderSandbox::TieToParent(parent, kChannelFd + 1, error)) SetupFailed(error);
  if (cpuSeconds == 0 || addressSpace == 0 || !PELMWebMeshReaderSandbox::Limit(cpuSeconds, addressSpace, error))
    SetupFailed(error.empty() ? "bad limits" : error);

  // The parser with all its importers, made before any model is there; the
  // one of the model's format is kept once the request names it.
  Assimp::Importer importer;
  importer.SetIOHandler(new PELMWebNoFileIOSystem());
  // The model's and the result's memory, given while nothing waits on it.
  WarmFile(kInputFd, std::min<std::uint64_t>(warmModel, addressSpace / 4));
  WarmFile(kResultFd, std::min<std::uint64_t>(warmResult, addressSpace / 4));
  if (!PELMWebMeshReaderSandbox::Confine(kResultFd, error)) SetupFailed(error);
  WarmHeap(static_cast<std::size_t>(std::min<std::uint64_t>(warmHeap, addressSpace / 4)));
  PELMWebMeshReaderSandbox::Name("pelmweb-spare");
  const Request request = AwaitModel();
  PELMWebMeshReaderSandbox::Name("pelmweb-reader");
  const std::string format = request.format;
  const char* importerName = ImporterName(format);
  if (importerName == nullptr) SetupFailed("no parser for the format \"" + format + "\"");
  if (!PinImporter(importer, importerName)) SetupFailed("the parser has no importer for " + format);
  const std::size_t size = static_cast<std::size_t>(request.size);
  void* input = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, kInputFd, 0);
  if (input == MAP_FAILED) OutOfMemory();

  // From here on the model's bytes are read: nothing trusted follows.
  try {
    const aiScene* scene = importer.ReadFileFromMemory(input, size, 0, format.c_str());
    if (scene == nullptr) {
      const std::string reason = ParserError(importer.GetErrorString(), format);
      if (reason.find("bad_alloc") != std::string::npos) OutOfMemory();
      Refuse(reason);
    }
    // Checked before the post-processing, which trusts the parser's indices,
    // and again after it.
    std::vector<PELMWebMeshSceneConverter::MeshFacts> facts;
    if (!PELMWebMeshSceneConverter::CheckMeshes(*scene, facts, error)) Refuse(error);
    const bool polygons = std::any_of(facts.begin(), facts.end(), [](const auto& fact) { return fact.polygons; });
    if (polygons) {
      scene = importer.ApplyPostProcessing(aiProcess_Triangulate);
      if (scene == nullptr) Refuse(ParserError(importer.GetErrorString(), format));
      if (!PELMWebMeshSceneConverter::CheckMeshes(*scene, facts, error)) Refuse(error);
    }
    PELMWebMeshProduct product;
    std::vector<PELMWebMeshProductCodec::ArraySizes> sizes;
    if (!PELMWebMeshSceneConverter::ToProduct(*scene, facts, format.c_str(), product, sizes, error)) Refuse(error);
    Deliver(*scene, product, sizes);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  } catch (const std::exception& e) {
    Refuse(e.what());
  }
}
