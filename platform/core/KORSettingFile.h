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
// which lines, when `content` does not follow the format; `*out` then holds
// what could still be read: the settings of the lines that follow the
// format (the first of a key given twice), nothing when the header is not
// the format's. So a file cut short (mid-line, or before its closing line)
// keeps every whole line before the cut.
bool ParseSettings(std::string_view content, SettingValues* out, std::string* error);

// The largest settings file read.
inline constexpr long long kMaxSettingsFileBytes = 16ll << 20;

enum class ReadResult { kRead, kMissing, kFailed };
// Reads the whole file at `path` into `*content`. kMissing when there is no
// such file; kFailed, with `*error` set, when it exists but cannot be read,
// is a symbolic link or anything but a regular file (a FIFO is refused, not
// waited on), or is larger than kMaxSettingsFileBytes.
ReadResult ReadWholeFile(const std::string& path, std::string* content, std::string* error,
                         long long maxBytes = kMaxSettingsFileBytes);

// The lock of the file `folder`/`fileName` that every save of it holds from
// before it reads the file again to after its rename: a lock on the file
// ".<fileName>.lock" beside it (made when missing, never through a link),
// so that two saves, of one process or of two, never overlap. Acquire makes
// the folder when missing and waits for another holder at most
// kLockWaitSeconds; it gives false, with `*error` set, when the lock cannot
// be had.
class FileLock final {
 public:
  static constexpr int kLockWaitSeconds = 30;
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();
  bool Acquire(const std::string& folder, const std::string& fileName, std::string* error);

 private:
  int _fd = -1;
};

// Replaces `folder`/`fileName` by a file holding `content`, making `folder`
// and its parents when missing. The content goes to a new temporary file of
// a random name in the same folder (made exclusively, never through a link),
// which is flushed to the disk and renamed over the old file; the folder is
// flushed afterwards. A crash at any moment leaves the old file or the new
// one, whole (and possibly a stray temporary file, which the next save of
// the same file removes). The temporary file stays locked until it is
// renamed. Saves that may run at the same time hold the file's FileLock
// around the call; without it, the call takes the lock itself. Gives false,
// with `*error` set and the old file untouched, on failure.
bool ReplaceFileAtomically(const std::string& folder, const std::string& fileName, std::string_view content,
                           std::string* error, bool lockHeld = false);

}  // namespace kor
