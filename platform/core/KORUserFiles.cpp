/*
 * Puts an HRESULT face on the kor file helpers: arguments are checked here, the reading and
 * writing is done there. The helpers' error texts are dropped, so a caller learns only the kind of
 * outcome.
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
  const std::string_view content(static_cast<const char*>(bytes), bytes ? static_cast<std::size_t>(count) : 0);
  return kor::ReplaceFileAtomically(*folder ? folder : ".", fileName, content, &error) ? S_OK : E_FAIL;
}

HRESULT KORReadSettingsFile(const char* path, long long maxBytes, std::string& content) {
  content.clear();
  if (path == nullptr || *path == '\0') return E_FAIL;
  std::string error;
  switch (kor::ReadWholeFile(path, &content, &error, maxBytes)) {
    case kor::ReadResult::kRead:
      return S_OK;
    // S_FALSE passes SUCCEEDED, so a caller that must tell a missing file from an empty one has to
    // compare with S_OK.
    case kor::ReadResult::kMissing:
      return S_FALSE;
    case kor::ReadResult::kFailed:
      break;
  }
  content.clear();
  return E_FAIL;
}
