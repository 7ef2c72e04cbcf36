#include "PELMWebMeshImport.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <sys/stat.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <new>
#include <vector>

#include "PELMWebMeshReaders.h"
#include "PELMWebMeshSceneConverter.h"
#include "PELMWebGLTFCheck.h"
#include "PELMWebNoFileIOSystem.h"
#include "PELMWebPLYCheck.h"
#include "PELMWebSTLCheck.h"

unsigned int PELMWebMeshImport::ParserFlags() { return aiProcess_Triangulate; }

namespace {

// Parses the bytes (checked first for the formats that need it) and hands
// the checked scene and its facts to `use`.
template <class Use>
HRESULT Parse(const char* data, std::size_t size, const char* hint, std::string& error, Use&& use) {
  const bool stl = std::strcmp(hint, "stl") == 0;
  std::size_t parseSize = size;
  if (stl && !PELMWebSTLCheck::Check(data, size, parseSize, error)) return E_FAIL;
  if (std::strcmp(hint, "ply") == 0 && !PELMWebPLYCheck::Check(data, size, error)) return E_FAIL;
  const bool gltf = std::strcmp(hint, "gltf") == 0 || std::strcmp(hint, "glb") == 0;
  if (gltf && !PELMWebGLTFCheck::Check(data, size, error)) return E_FAIL;

  Assimp::Importer importer;
  // Taken over by the importer, which keeps it behind the memory buffer.
  importer.SetIOHandler(new PELMWebNoFileIOSystem());
  // Parsed first, checked, and only then post-processed: the
  // post-processing trusts the parser's indices. Meshes of triangles alone
  // (all of binary STL) have nothing to post-process.
  std::vector<PELMWebMeshSceneConverter::MeshFacts> facts;
  const aiScene* scene = importer.ReadFileFromMemory(data, parseSize, 0, hint);
  if (scene != nullptr && !PELMWebMeshSceneConverter::CheckMeshes(*scene, facts, error)) return E_FAIL;
  const bool polygons = std::any_of(facts.begin(), facts.end(), [](const auto& fact) { return fact.polygons; });
  if (scene != nullptr && polygons) {
    scene = importer.ApplyPostProcessing(PELMWebMeshImport::ParserFlags());
    if (scene != nullptr && !PELMWebMeshSceneConverter::CheckMeshes(*scene, facts, error)) return E_FAIL;
  }
  if (scene == nullptr) {
    const char* reason = importer.GetErrorString();
    error = (reason != nullptr && *reason != '\0') ? reason : "the data cannot be read";
    // The mesh library names the bytes in memory by a file name of its own,
    // which the user never gave: say what it means instead.
    if (error.find("$$$___magic___$$$") != std::string::npos)
      error = std::string("its bytes are damaged, cut short or of another format: no reader of the mesh library "
                          "accepts them as ") +
              hint;
    return E_FAIL;
  }
  // The scene becomes ours, so that its arrays may be taken over.
  std::unique_ptr<aiScene> owned(importer.GetOrphanedScene());
  if (!owned) {
    error = "the data cannot be read";
    return E_FAIL;
  }
  return use(*owned, facts);
}

HRESULT ParseRep(const char* data, std::size_t size, const char* hint, KORPtr<KORSurfacicRep>& rep,
                 std::string& error) {
  return Parse(data, size, hint, error, [&](aiScene& scene, const auto& facts) {
    const auto normals = std::strcmp(hint, "stl") == 0 ? PELMWebMeshSceneConverter::Normals::kFromWinding
                                                       : PELMWebMeshSceneConverter::Normals::kFromFileVertices;
    KORPtr<KORTriangleSet> set = PELMWebMeshSceneConverter::Convert(scene, facts, normals, error);
    if (!set) return E_FAIL;
    KORPtr<KORSurfacicRep> made = KORPtr<KORSurfacicRep>::Adopt(new KORSurfacicRep());
    made->AddFace(set.Get());
    rep = std::move(made);
    return S_OK;
  });
}

// Runs `read` with the failures of the parser (its exceptions, a failed
// allocation) turned into the reason.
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

// Checks the size of the data; false with the reason.
bool CheckSize(const char* data, std::size_t size, std::string& error) {
  if (data == nullptr || size == 0) {
    error = "the data is empty";
    return false;
  }
  if (size > PELMWebMeshImport::kMaxModelBytes) {
    error = "the model has " + std::to_string(size) + " bytes, more than the limit of " +
            std::to_string(PELMWebMeshImport::kMaxModelBytes) + " bytes";
    return false;
  }
  return true;
}

}  // namespace

HRESULT PELMWebMeshImport::FromBuffer(const char* data, std::size_t size, const char* hint, KORPtr<KORSurfacicRep>& rep,
                                      std::string& error) {
  rep.Reset();
  error.clear();
  if (!CheckSize(data, size, error)) return E_FAIL;
  // Our own readers first; the parser only for what they do not read.
  switch (PELMWebMeshReaders::Read(data, size, hint, rep, error)) {
    case PELMWebMeshReaders::Result::kRead:
      return S_OK;
    case PELMWebMeshReaders::Result::kBad:
      return E_FAIL;
    case PELMWebMeshReaders::Result::kNotOurs:
      error.clear();
      break;
  }
  // No exception leaves a component.
  const HRESULT rc = Guarded(error, [&] { return ParseRep(data, size, hint == nullptr ? "" : hint, rep, error); });
  if (FAILED(rc)) rep.Reset();
  return rc;
}

HRESULT PELMWebMeshImport::ProductFromBuffer(const char* data, std::size_t size, const char* hint,
                                             PELMWebMeshProduct& product, std::string& error) {
  product = PELMWebMeshProduct();
  error.clear();
  if (!CheckSize(data, size, error)) return E_FAIL;
  const char* format = hint == nullptr ? "" : hint;
  switch (PELMWebMeshReaders::ReadProduct(data, size, format, product, error)) {
    case PELMWebMeshReaders::Result::kRead:
      return S_OK;
    case PELMWebMeshReaders::Result::kBad:
      product = PELMWebMeshProduct();
      return E_FAIL;
    case PELMWebMeshReaders::Result::kNotOurs:
      product = PELMWebMeshProduct();
      error.clear();
      break;
  }
  const HRESULT rc = Guarded(error, [&] {
    return Parse(data, size, format, error, [&](aiScene& scene, const auto& facts) {
      return PELMWebMeshSceneConverter::ToProduct(scene, facts, format, product, error) ? S_OK : E_FAIL;
    });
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
                                    std::string& error) {
  rep.Reset();
  std::vector<char> bytes;
  if (FAILED(ReadFile(path, bytes, error))) return E_FAIL;
  return FromBuffer(bytes.data(), bytes.size(), hint, rep, error);
}
