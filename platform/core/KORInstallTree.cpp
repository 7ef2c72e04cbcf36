/*
 * Finds a folder by its path relative to the library this code was loaded from; the result is
 * empty when there is none.
 */
#include "KORInstallTree.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

std::string KORInstalledFolder(const char* relative) {
  if (relative == nullptr || *relative == '\0') return "";
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&KORInstalledFolder), &info) == 0 || info.dli_fname == nullptr) return "";
  std::error_code code;
  const std::filesystem::path library = std::filesystem::absolute(info.dli_fname, code);
  if (code) return "";
  const std::filesystem::path folder = (library.parent_path() / relative).lexically_normal();
  if (!std::filesystem::is_directory(folder, code)) return "";
  std::string text = folder.string();
  // Normalising keeps a trailing slash, as in "/opt/x/"; the root stays "/".
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}
