/*
 * Gives callers the settings folder as a framework string and replaces whole files, turning the
 * bool result of kor::ReplaceFileAtomically into an HRESULT.
 */
#include "KORUserFiles.h"

#include <cstring>
#include <string>
#include <string_view>

#include "KORSettingFile.h"

KORUnicodeString KORGetSettingsFolder() { return KORUnicodeString(kor::SettingsFolder().c_str()); }

HRESULT KORReplaceFile(const char* folder, const char* fileName, const void* bytes, long long count) {
  if (folder == nullptr || fileName == nullptr || *fileName == '\0' || std::strchr(fileName, '/') != nullptr ||
      count < 0 || (bytes == nullptr && count > 0))
    return E_INVALIDARG;
  std::string error;
  // A null pointer gets here only with a count of 0 and gives an empty view, so the new content is
  // empty.
  const std::string_view content(static_cast<const char*>(bytes), bytes ? static_cast<std::size_t>(count) : 0);
  // An empty folder means the current directory.
  return kor::ReplaceFileAtomically(*folder ? folder : ".", fileName, content, &error) ? S_OK : E_FAIL;
}
