// What the fuzz targets of the model document types share: the type's
// plug-in loaded once, as the viewer loads it once the container has named
// its libraries (the container's plug-in folder on KOR_PLUGIN_PATH), then
// each input read through the document type manager, exactly as a load
// does: for the mesh types that is the format check and the reader process.
// A representation, when one is made, must hold what it says. Single
// threaded, like libFuzzer's calls.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "KORComponent.h"
#include "KORPtr.h"
#include "KORRep.h"
#include "KORSurfacicRep.h"
#include "KORTriangleSet.h"
#include "KORUnicodeString.h"
#include "PELMWebDocTypeManager.h"

namespace pelmweb_fuzz {

// Loads the libraries that `plugin`.plugin lists (programs left to the
// plug-in); stops the run when one does not load.
inline void LoadContainerPlugin(const char* plugin) {
  ::setenv("PELMWEB_CATALOG_PATH", PELMWEB_FUZZ_CATALOG_DIR, 1);
  ::setenv("KOR_PLUGIN_PATH", PELMWEB_FUZZ_CONTAINER_PLUGIN_DIR, 1);
  // A reader busy for long is stopped well within libFuzzer's time-out of
  // an input (fuzz-smoke: 10 s; the reader's clock bound is 2 x 2 + 5 s).
  ::setenv("PELMWEB_MESH_READER_CPU_SECONDS", "2", 0);
  std::ifstream list(std::string(PELMWEB_FUZZ_CONTAINER_PLUGIN_DIR) + "/" + plugin + ".plugin");
  bool any = false;
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#' || line.rfind("program ", 0) == 0) continue;
    Check(KORGetEntryPoint(line.c_str()) != nullptr, "the plug-in's library loads");
    any = true;
  }
  Check(any, "the plug-in lists a library");
}

// Reads the input as a model of `type` through the document type manager.
inline int ReadModel(const char* type, const std::uint8_t* data, std::size_t size) {
  if (size > 1u << 20) return 0;
  PELMWebDocTypeManager manager;
  KORRep* made = nullptr;
  const HRESULT rc = manager.GetRepFromBuffer(KORUnicodeString(type), reinterpret_cast<const char*>(data),
                                              static_cast<std::int32_t>(size), made);
  KORPtr<KORRep> rep = KORPtr<KORRep>::Adopt(made);
  Check(SUCCEEDED(rc) == static_cast<bool>(rep), "a representation exactly on success");
  Check(SUCCEEDED(rc) || !manager.GetLastError().IsEmpty(), "a failure says why");
  if (const auto* surface = dynamic_cast<const KORSurfacicRep*>(rep.Get())) {
    for (int f = 0; f < surface->GetFaceCount(); ++f) {
      const auto* set = dynamic_cast<const KORTriangleSet*>(surface->GetFace(f));
      if (set == nullptr) continue;
      for (const std::uint32_t index : set->GetIndices()) Check(index < set->GetVertexCount(), "indices name vertices");
      Check(set->GetTriangleCount() > 0, "a triangle set holds triangles");
    }
  }
  return 0;
}

}  // namespace pelmweb_fuzz

// One fuzz target per model type: PELMWEB_MODEL_FUZZ_TARGET("stl", "STL_plugin").
#define PELMWEB_MODEL_FUZZ_TARGET(type, plugin)                                    \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {                              \
    pelmweb_fuzz::LoadContainerPlugin(plugin);                                      \
    return 0;                                                                       \
  }                                                                                 \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    return pelmweb_fuzz::ReadModel(type, data, size);                               \
  }
