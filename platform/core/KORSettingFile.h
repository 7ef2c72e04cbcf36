// The file side of KORSettingRepository: where the files live, their text
// form (described in framework/KORSettingRepository.h), and the crash-safe
// replacement of a file. Plain functions without shared state.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kor {

using SettingValues = std::map<std::string, std::vector<unsigned int>>;

// The settings folder named by the environment: KOR_SETTINGS_PATH, else
// $XDG_CONFIG_HOME/pelmweb (when absolute), else $HOME/.config/pelmweb; empty
// when none of them is set.
std::string SettingsFolder();

// True for a usable key: not empty, without line break or "=".
bool IsValidSettingKey(std::string_view key);

// The text form of `values`.
std::string FormatSettings(const SettingValues& values);
// Reads the text form. Gives false, and sets `*error` to what is wrong and on
// which line, when `content` does not follow the format; `*out` is then
// unspecified.
bool ParseSettings(std::string_view content, SettingValues* out, std::string* error);

// The largest settings file read.
inline constexpr long long kMaxSettingsFileBytes = 16ll << 20;

enum class ReadResult { kRead, kMissing, kFailed };
// Reads the whole file at `path` into `*content`. kMissing when there is no
// such file; kFailed, with `*error` set, when it exists but cannot be read,
// is a symbolic link or anything but a regular file (a FIFO is refused, not
// waited on), or is larger than kMaxSettingsFileBytes.
ReadResult ReadWholeFile(const std::string& path, std::string* content, std::string* error);

// Replaces `folder`/`fileName` by a file holding `content`, making `folder`
// and its parents when missing. The content goes to a new temporary file of
// a random name in the same folder (made exclusively, never through a link),
// which is flushed to the disk and renamed over the old file; the folder is
// flushed afterwards. A crash at any moment leaves the old file or the new
// one, whole (and possibly a stray temporary file, which the next save of
// the same file removes). Gives false, with `*error` set and the old file
// untouched, on failure.
bool ReplaceFileAtomically(const std::string& folder, const std::string& fileName, std::string_view content,
                           std::string* error);

}  // namespace kor
