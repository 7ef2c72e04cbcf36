// What the tests of the mesh document type plug-ins share: loading a plug-in
// the way the viewer does once the container has answered (the library
// names of its .plugin file, loaded by plain name from the container's
// plug-in folder), making a component by class name, and reading the
// triangle set of a representation. Not thread-safe (changes the
// environment while loading).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KORComponent.h"
#include "KORIWebDocType.h"
#include "KORIWebLastError.h"
#include "KORPtr.h"
#include "KORRep.h"
#include "KORSurfacicRep.h"
#include "KORTriangleSet.h"
#include "TestEnvironment.h"

namespace pelmweb_test {

inline const std::string kContainerPluginDir = PELMWEB_TEST_CONTAINER_PLUGIN_DIR;
inline const std::string kExampleModelDir = std::string(PELMWEB_TEST_SOURCE_DIR) + "/examples/models";

// The library file names listed in <plugin>.plugin ('#' comments, blank
// lines and the "program" lines of programs skipped); empty when the file is
// missing.
inline std::vector<std::string> PluginLibraries(const std::string& plugin) {
  std::vector<std::string> names;
  std::ifstream in(kContainerPluginDir + "/" + plugin + ".plugin");
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty() && line[0] != '#' && line.rfind("program ", 0) != 0) names.push_back(line);
  }
  return names;
}

// Loads every library of `plugin` with KORGetEntryPoint, the container's
// folder on KOR_PLUGIN_PATH; false when there is none or one does not load.
inline bool LoadPlugin(const std::string& plugin) {
  ScopedEnv path("KOR_PLUGIN_PATH", kContainerPluginDir.c_str());
  const std::vector<std::string> libraries = PluginLibraries(plugin);
  for (const std::string& library : libraries)
    if (KORGetEntryPoint(library.c_str()) == nullptr) return false;
  return !libraries.empty();
}

// The component of `className` (its plug-in loaded first), or null.
inline KORPtr<KORIWebDocType> MakeDocType(const std::string& plugin, const std::string& className) {
  KORPtr<KORIWebDocType> docType;
  if (!LoadPlugin(plugin)) return docType;
  KORInstantiateComponent(className.c_str(), KORIWebDocType::ClassId(), docType.OutVoid());
  return docType;
}

// What the component says of its last failure ("" when it says nothing).
inline std::string LastError(const KORPtr<KORIWebDocType>& docType) {
  KORUnicodeString text;
  if (KORPtr<KORIWebLastError> last = docType.TryAs<KORIWebLastError>()) last->GetLastError(text);
  return text.ToUTF8();
}

// The one triangle set of a representation made by a mesh component, or
// null when the representation is not of that shape.
inline const KORTriangleSet* TriangleSetOf(KORRep* rep) {
  const auto* surfacic = dynamic_cast<KORSurfacicRep*>(rep);
  if (surfacic == nullptr || surfacic->GetFaceCount() != 1) return nullptr;
  return dynamic_cast<const KORTriangleSet*>(surfacic->GetFace(0));
}

inline std::string FileBytes(const std::string& path) { return ReadTextFile(path).value_or(std::string()); }

}  // namespace pelmweb_test
