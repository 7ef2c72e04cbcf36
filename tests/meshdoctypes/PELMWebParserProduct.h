// The mesh product the model parser's path makes of some bytes, in the test
// process: the parser pinned to no file, the converter's mesh check and
// product, as the reader process runs them (for models made by the tests
// only: the hostile ones go to the reader process).
#pragma once

#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <string>
#include <vector>

#include "PELMWebMeshProduct.h"
#include "PELMWebMeshSceneConverter.h"
#include "PELMWebNoFileIOSystem.h"

namespace pelmweb_test {

// The product of `text` read as `format`; false with the reason.
inline bool ParserProduct(const std::string& text, const char* format, PELMWebMeshProduct& product,
                          std::string& error) {
  Assimp::Importer importer;
  importer.SetIOHandler(new PELMWebNoFileIOSystem());
  const aiScene* scene = importer.ReadFileFromMemory(text.data(), text.size(), 0, format);
  if (scene == nullptr) {
    error = importer.GetErrorString();
    return false;
  }
  std::vector<PELMWebMeshSceneConverter::MeshFacts> facts;
  return PELMWebMeshSceneConverter::CheckMeshes(*scene, facts, error) &&
         PELMWebMeshSceneConverter::ToProduct(*scene, facts, format, product, error);
}

}  // namespace pelmweb_test
