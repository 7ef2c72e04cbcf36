#include "KORComponent.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "KORComponentRegistry.h"
#include "KORICreateInstance.h"
#include "KORInstallTree.h"
#include "KORPtr.h"

#ifndef KOR_PLUGIN_DIR_FROM_LIB
#define KOR_PLUGIN_DIR_FROM_LIB ""
#endif
#ifndef KOR_INSTALL_PLUGIN_DIR
#define KOR_INSTALL_PLUGIN_DIR "/usr/local/lib/pelmweb/plugins"
#endif

HRESULT KORInstantiateComponent(const char* className, const KORIID& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  for (KORTieCreator creator : KORComponentRegistry::Instance().FactoriesOf(className, KORICreateInstance::ClassId())) {
    // A factory belongs to no object, so its creator gets null. One that gives no factory is
    // skipped; once a factory exists, its outcome is final and later entries are not tried.
    auto factory = KORPtr<KORICreateInstance>::Adopt(static_cast<KORICreateInstance*>(creator(nullptr)));
    if (!factory) continue;
    void* made = nullptr;
    if (FAILED(factory->CreateInstance(&made)) || made == nullptr) return E_FAIL;
    // The cast from void* is right only if the factory stored exactly a KORBaseUnknown pointer;
    // another base's address would be misread.
    auto object = KORPtr<KORBaseUnknown>::Adopt(static_cast<KORBaseUnknown*>(made));
    const HRESULT rc = object->QueryInterface(iid, out);
    // A success code with a null pointer is turned into E_NOINTERFACE, so callers that see success
    // have a usable pointer.
    if (SUCCEEDED(rc) && *out != nullptr) return rc;
    *out = nullptr;
    return FAILED(rc) ? rc : E_NOINTERFACE;
  }
  return E_FAIL;
}

namespace {

// Keeps the joined path directly inside a plugin folder. Two dots are refused anywhere, so "a..b"
// fails too.
bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
  if (name.find("..") != std::string_view::npos) return false;
  return name.find('\0') == std::string_view::npos;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> PluginFolders() {
  std::vector<std::string> folders;
  if (const char* env = std::getenv("KOR_PLUGIN_PATH")) {
    std::string_view rest(env);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const std::string_view part = rest.substr(0, colon);
      if (!part.empty()) folders.emplace_back(part);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // The installed tree's plug-in folder, found beside the library wherever
  // the tree was moved; else the one it was installed with.
  std::string installed = KORInstalledFolder(KOR_PLUGIN_DIR_FROM_LIB);
  folders.push_back(installed.empty() ? std::string(KOR_INSTALL_PLUGIN_DIR) : installed);
  return folders;
}

}  // namespace

// Returns the library's handle, not a function's address, and ignores the unnamed arguments. For
// "foo" each folder is tried with "foo", "libfoo.so" and "foo.so" before the next folder, so an
// earlier folder wins whatever the form of the name.
void* KORGetEntryPoint(const char* libraryName, const char*, const char*, int, int, int) {
  if (libraryName == nullptr || !IsPlainFileName(libraryName)) return nullptr;
  const std::string name(libraryName);
  const std::string candidates[] = {name, "lib" + name + ".so", name + ".so"};
  for (const std::string& folder : PluginFolders()) {
    for (const std::string& file : candidates) {
      const std::string path = folder + "/" + file;
      if (!IsRegularFile(path)) continue;
      // RTLD_NODELETE: a component library stays for the life of the process,
      // since its meta classes and creation entries are in the registry.
      void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
      if (handle != nullptr) return handle;
      // Not a loadable library (or its dependencies are missing): say why,
      // and go on with the next candidate.
      std::fprintf(stderr, "KORGetEntryPoint: %s\n", ::dlerror());
    }
  }
  return nullptr;
}
