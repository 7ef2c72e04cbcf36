// pelmweb-mesh-reader: the process in which the model parser reads one mesh
// model for the viewer (PELMWebMeshReaderProcess starts it; see
// docs/mesh-reader.md). Arguments: FORMAT CPU_SECONDS ADDRESS_SPACE_BYTES
// PARENT_PID. Descriptor 3 holds the model (a sealed memory file, whose
// size comes on the channel, descriptor 5, once it is whole), 4 the empty
// result file it fills and seals before it sends the done byte on the
// channel. The process ties itself to its parent, limits
// and confines itself (PELMWebMeshReaderSandbox), asks the parser for FORMAT
// and no other, and writes the product or its refusal into the result
// (PELMWebMeshProductCodec). Exit status: 0 when the result is written,
// kExitOutOfMemory when memory ran out, kExitSetup when it could not start
// (the reason on the standard error).
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <signal.h>
#include <fcntl.h>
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

// Writes `block` (already laid out) or the product into the result file.
bool WriteResult(const PELMWebMeshProduct* product, const std::string& refusal) {
  const std::string refused = product == nullptr ? PELMWebMeshProductCodec::EncodeRefusal(refusal) : std::string();
  const std::size_t size = product != nullptr ? PELMWebMeshProductCodec::EncodedSize(*product) : refused.size();
  if (::ftruncate(kResultFd, static_cast<off_t>(size)) != 0) return false;
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, kResultFd, 0);
  if (mapped == MAP_FAILED) return false;
  if (product != nullptr)
    PELMWebMeshProductCodec::Encode(*product, static_cast<unsigned char*>(mapped), size);
  else
    std::memcpy(mapped, refused.data(), size);
  ::munmap(mapped, size);
  // Nobody may change the result once the viewer is told it is done.
  return ::fcntl(kResultFd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) == 0;
}

[[noreturn]] void Finish(const PELMWebMeshProduct* product, const std::string& refusal) {
  if (!WriteResult(product, refusal)) OutOfMemory();
  const char done = PELMWebMeshReaderExit::kDoneByte;
  if (::write(kChannelFd, &done, 1) != 1) ::_exit(PELMWebMeshReaderExit::kSetup);
  ::_exit(PELMWebMeshReaderExit::kWritten);
}

// The model's size, sent by the viewer once the model is whole and sealed.
std::size_t AwaitModel() {
  std::uint64_t size = 0;
  std::size_t got = 0;
  while (got < sizeof size) {
    const ssize_t n = ::read(kChannelFd, reinterpret_cast<char*>(&size) + got, sizeof size - got);
    if (n <= 0) SetupFailed("the viewer sent no model");
    got += static_cast<std::size_t>(n);
  }
  if (size == 0) SetupFailed("the viewer sent an empty model");
  return static_cast<std::size_t>(size);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(OutOfMemory);
  // A result beyond the file-size limit fails its resize instead of killing.
  ::signal(SIGXFSZ, SIG_IGN);
  if (argc != 5) SetupFailed("usage: pelmweb-mesh-reader FORMAT CPU_SECONDS ADDRESS_SPACE_BYTES PARENT_PID");
  const std::string format = argv[1];
  const unsigned cpuSeconds = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  const std::uint64_t addressSpace = std::strtoull(argv[3], nullptr, 10);
  const pid_t parent = static_cast<pid_t>(std::strtol(argv[4], nullptr, 10));
  const char* importerName = ImporterName(format);
  std::string error;
  if (importerName == nullptr) SetupFailed("no parser for the format \"" + format + "\"");
  if (!PELMWebMeshReaderSandbox::TieToParent(parent, kChannelFd + 1, error)) SetupFailed(error);
  if (cpuSeconds == 0 || addressSpace == 0 || !PELMWebMeshReaderSandbox::Limit(cpuSeconds, addressSpace, error))
    SetupFailed(error.empty() ? "bad limits" : error);

  Assimp::Importer importer;
  importer.SetIOHandler(new PELMWebNoFileIOSystem());
  if (!PELMWebMeshReaderSandbox::Confine(kResultFd, error)) SetupFailed(error);
  if (!PinImporter(importer, importerName)) SetupFailed("the parser has no importer for " + format);
  const std::size_t size = AwaitModel();
  void* input = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, kInputFd, 0);
  if (input == MAP_FAILED) OutOfMemory();

  // From here on the model's bytes are read: nothing trusted follows.
  try {
    const aiScene* scene = importer.ReadFileFromMemory(input, size, 0, format.c_str());
    if (scene == nullptr) {
      const std::string reason = ParserError(importer.GetErrorString(), format);
      if (reason.find("bad_alloc") != std::string::npos) OutOfMemory();
      Finish(nullptr, reason);
    }
    // Checked before the post-processing, which trusts the parser's indices,
    // and again after it.
    std::vector<PELMWebMeshSceneConverter::MeshFacts> facts;
    if (!PELMWebMeshSceneConverter::CheckMeshes(*scene, facts, error)) Finish(nullptr, error);
    const bool polygons = std::any_of(facts.begin(), facts.end(), [](const auto& fact) { return fact.polygons; });
    if (polygons) {
      scene = importer.ApplyPostProcessing(aiProcess_Triangulate);
      if (scene == nullptr) Finish(nullptr, ParserError(importer.GetErrorString(), format));
      if (!PELMWebMeshSceneConverter::CheckMeshes(*scene, facts, error)) Finish(nullptr, error);
    }
    PELMWebMeshProduct product;
    if (!PELMWebMeshSceneConverter::ToProduct(*scene, facts, format.c_str(), product, error)) Finish(nullptr, error);
    Finish(&product, std::string());
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  } catch (const std::exception& e) {
    Finish(nullptr, e.what());
  }
}
