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
#include "PELMWebNoFileIOSystem.h"
#include "PELMWebPLYCheck.h"
#include "PELMWebSTLCheck.h"

unsigned int PELMWebMeshImport::ParserFlags() { return aiProcess_Triangulate; }

namespace {

HRESULT Parse(const char* data, std::size_t size, const char* hint, KORPtr<KORSurfacicRep>& rep, std::string& error) {
  const bool stl = std::strcmp(hint, "stl") == 0;
  std::size_t parseSize = size;
  if (stl && !PELMWebSTLCheck::Check(data, size, parseSize, error)) return E_FAIL;
  if (std::strcmp(hint, "ply") == 0 && !PELMWebPLYCheck::Check(data, size, error)) return E_FAIL;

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
    return E_FAIL;
  }
  const auto normals =
      stl ? PELMWebMeshSceneConverter::Normals::kFromWinding : PELMWebMeshSceneConverter::Normals::kFromFileVertices;
  // The scene becomes ours, so that its arrays may be taken over.
  std::unique_ptr<aiScene> owned(importer.GetOrphanedScene());
  if (!owned) {
    error = "the data cannot be read";
    return E_FAIL;
  }
  KORPtr<KORTriangleSet> set = PELMWebMeshSceneConverter::Convert(*owned, facts, normals, error);
  if (!set) return E_FAIL;
  KORPtr<KORSurfacicRep> made = KORPtr<KORSurfacicRep>::Adopt(new KORSurfacicRep());
  made->AddFace(set.Get());
  rep = std::move(made);
  return S_OK;
}

}  // namespace

HRESULT PELMWebMeshImport::FromBuffer(const char* data, std::size_t size, const char* hint, KORPtr<KORSurfacicRep>& rep,
                                      std::string& error) {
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
  // No exception leaves a component: the parser's own and a failed
  // allocation become the reason.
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
  try {
    return Parse(data, size, hint == nullptr ? "" : hint, rep, error);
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
                                    std::string& error) {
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
    return FromBuffer(bytes.data(), bytes.size(), hint, rep, error);
  } catch (const std::bad_alloc&) {
    error = "not enough memory to read the file \"" + path + "\"";
  }
  return E_FAIL;
}
