/*
 * Small platform services without shared state: telling web addresses from local paths, naming the
 * operating system the build targets, reading the environment, and writing a fatal error to
 * stderr. KORFatalError only reports; it returns to its caller.
 */
#include "KORSystem.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

HRESULT KORPathType(const char* path, int& kind, int reserved) {
  // Set before the null check, so that a failed call leaves 0 and not an old value.
  kind = 0;
  if (!path) return E_INVALIDARG;
  const std::string_view text(path);
  kind = (StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://")) ? kKORPathWeb : kKORPathLocal;
  return S_OK;
}

HRESULT KORGetOperatingSystem(int& code) {
#if defined(_WIN32)
  code = kKOROsWindows;
#elif defined(__linux__)
  code = kKOROsLinux;
#elif defined(__APPLE__)
  code = kKOROsMacOS;
#else
  code = kKOROsOtherUnix;
#endif
  return S_OK;
}

const char* KORGetEnv(const char* name) {
  if (!name || !*name) return nullptr;
  return std::getenv(name);
}

void KORFatalError(const char* message, const char*, const char*, const char*, const char* sourceFile, int line) {
  std::string text = "KORFatalError: ";
  text += (message && *message) ? message : "(no message)";
  // A line break in the message would split the report over several lines.
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  text += " (";
  text += sourceFile ? sourceFile : "?";
  // Appended piece by piece: GCC 12 warns (-Wrestrict, a false alarm) on
  // ":" + std::to_string(line) when optimising.
  text += ':';
  text += std::to_string(line);
  text += ")\n";
  // One write, so that lines of two threads do not interleave.
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}
