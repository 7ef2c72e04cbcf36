/*
 * Opens the library, resolves each entry point by name and only then initialises it; the first
 * failure stops the work and leaves its text for LoadError.
 */
#include "KORCurlLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// The library's run-time name; its interface has kept this name since 2006.
constexpr const char* kLibraryName = "libcurl.so.4";

// Written only during the one load, so read it after Get has returned.
std::string& Error() {
  static std::string error;
  return error;
}

// F is deduced from the pointer being filled, so the symbol takes that declared signature; dlsym
// cannot check that they agree.
template <typename F>
bool Resolve(void* library, const char* name, F& entry, std::string& error) {
  void* symbol = ::dlsym(library, name);
  if (!symbol) {
    error = std::string("the transfer library has no ") + name;
    return false;
  }
  entry = reinterpret_cast<F>(symbol);
  return true;
}

}  // namespace

const std::string& KORCurlLibrary::LoadError() { return Error(); }

const KORCurlLibrary* KORCurlLibrary::Get() {
  static std::once_flag once;
  static KORCurlLibrary* library = nullptr;
  std::call_once(once, [] {
    static KORCurlLibrary loaded;
    // The pointer is set only after a complete load, so callers do not see a partly filled table.
    // A failed load also uses up the once flag: later calls give null without trying again.
    if (loaded.Load(Error())) library = &loaded;
  });
  return library;
}

bool KORCurlLibrary::Load(std::string& error) {
  // Never closed: handles and the global state live until the process ends.
  void* handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // The reason may be null, which must not be appended to a string, so the library's name stands
    // in.
    const char* why = ::dlerror();
    error = std::string("the transfer library could not be loaded: ") + (why ? why : kLibraryName);
    return false;
  }
  CURLcode (*globalInit)(long) = nullptr;
  if (!Resolve(handle, "curl_global_init", globalInit, error) || !Resolve(handle, "curl_easy_init", easyInit, error) ||
      !Resolve(handle, "curl_easy_cleanup", easyCleanup, error) ||
      !Resolve(handle, "curl_easy_setopt", easySetopt, error) ||
      !Resolve(handle, "curl_easy_perform", easyPerform, error) ||
      !Resolve(handle, "curl_easy_getinfo", easyGetinfo, error) ||
      !Resolve(handle, "curl_easy_strerror", easyStrerror, error) ||
      !Resolve(handle, "curl_slist_append", slistAppend, error) ||
      !Resolve(handle, "curl_slist_free_all", slistFreeAll, error))
    return false;
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    error = "the transfer library could not be initialised";
    return false;
  }
  return true;
}
