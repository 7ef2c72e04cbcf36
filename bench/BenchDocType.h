// The benchmarks that load a mesh document type the way the viewer does:
// its plug-in library from the container's plug-in folder, one component
// made per load.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "KORComponent.h"
#include "KORIWebDocType.h"
#include "KORPtr.h"
#include "KORRep.h"
#include "KORString.h"
#include "KORSurfacicRep.h"

namespace bench_doctype {

// The document type `className` of the plug-in library `library`, set to
// `type`; null when it cannot be had.
inline KORPtr<KORIWebDocType> Make(const char* library, const char* className, const char* type) {
  KORPtr<KORIWebDocType> docType;
  if (KORGetEntryPoint(library) == nullptr) return docType;
  if (FAILED(KORInstantiateComponent(className, KORIWebDocType::ClassId(), docType.OutVoid()))) return docType;
  docType->SetDocumentType(KORString(type));
  return docType;
}

// The triangles of the representation that document type makes of `bytes`;
// 0 when it makes none.
inline std::size_t RepTriangles(const char* library, const char* className, const char* type,
                                const std::string& bytes) {
  KORPtr<KORIWebDocType> docType = Make(library, className, type);
  if (!docType) return 0;
  KORRep* rep = nullptr;
  if (FAILED(docType->GetRepFromBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), rep))) return 0;
  KORPtr<KORRep> held = KORPtr<KORRep>::Adopt(rep);
  const auto* surfacic = dynamic_cast<KORSurfacicRep*>(held.Get());
  return surfacic ? surfacic->GetTriangleCount() : 0;
}

// Points the viewer at the container's plug-in folder (where it loads what
// it names) and runs the registered benchmarks; false for an argument
// Google Benchmark does not know.
inline bool RunBenchmarks(int& argc, char** argv) {
  ::setenv("KOR_PLUGIN_PATH", PELMWEB_BUILD_CONTAINER_PLUGIN_DIR, 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return true;
}

}  // namespace bench_doctype
