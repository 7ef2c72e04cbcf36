#include "PELMWebMeshImport.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <sys/stat.h>

#include <assimp/Importer.hpp>
#include <cstring>
#include <exception>
#include <fstream>
#include <new>
#include <vector>

#include "PELMWebMeshSceneConverter.h"
#include "PELMWebNoFileIOSystem.h"
#include "PELMWebSTLCheck.h"

unsigned int PELMWebMeshImport::ParserFlags() { return aiProcess_Triangulate; }

namespace {

HRESULT Parse(const char* data, std::size_t size, const char* hint, KORPtr<KORSurfacicRep>& rep, std::string& error) {
  const bool stl = std::strcmp(hint, "stl") == 0;
  std::size_t parseSize = size;
  if (stl && !PELMWebSTLCheck::Check(data, size, parseSize, error)) return E_FAIL;

  Assimp::Importer importer;
  // Taken over by the importer, which keeps it behind the memory buffer.
  importer.SetIOHandler(new PELMWebNoFileIOSystem());
  const aiScene* scene = importer.ReadFileFromMemory(data, parseSize, PELMWebMeshImport::ParserFlags(), hint);
  if (scene == nullptr) {
    const char* reason = importer.GetErrorString();
    error = (reason != nullptr && *reason != '\0') ? reason : "the data cannot be read";
    return E_FAIL;
  }
  const auto normals =
      stl ? PELMWebMeshSceneConverter::Normals::kFromFileFacets : PELMWebMeshSceneConverter::Normals::kFromFileVertices;
  KORPtr<KORTriangleSet> set = PELMWebMeshSceneConverter::Convert(*scene, normals, error);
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
