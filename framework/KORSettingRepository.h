// KORSettingRepository: a named store of settings that outlives the process.
// Each key holds one or more unsigned 32-bit values.
//
// Transactions: WriteSetting changes the values in memory; SaveRepository
// writes the values in memory to the repository's file; Commit marks the
// values in memory as the state that Rollback returns to. A repository starts
// with its file's values, which are then also the committed state.
//
// Storage: one file per repository, "<name>.settings", in the settings folder:
// the environment variable KOR_SETTINGS_PATH when set, else
// "$XDG_CONFIG_HOME/pelmweb", else "$HOME/.config/pelmweb" (the folder is
// resolved when the repository is first opened, and made when saving). The
// file is UTF-8 text:
//
//   KORSettingRepository 1
//   unitLength = 2
//   window%20size = 800 600
//   end
//
// a header line with the format version, one "<key> = <values>" line per key
// in key order (values in decimal, separated by one blank; in the key, bytes
// up to the blank, DEL and "%" are written as "%" and two hex digits), and a
// closing "end" line. A save writes a new file beside the old one and renames
// it over the old one, so that a crash at any moment leaves one of the two
// whole. A missing file gives an empty repository. A file that cannot be read
// gives an empty repository, and one that does not follow the format (cut
// short, a line that is not a setting) the settings of the lines that could
// be read, each with one warning on the standard error stream that says what
// could not be read; the file is left as it is until the next save.
//
// Saves of several processes at once: a save holds a lock beside the file
// (".<name>.settings.lock") while it reads the file again, puts into it the
// keys this process changed since it last read or wrote it, and replaces
// it; so no save fails or is lost because another runs, and the repository
// then also holds what the others saved.
//
// Thread-safe: every member may be called from any thread.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KORTypes.h"

class KOR_EXPORT KORSettingRepository final {
 public:
  KORSettingRepository(const KORSettingRepository&) = delete;
  KORSettingRepository& operator=(const KORSettingRepository&) = delete;

  // The process-wide repository `name`, made (and its file read) on the first
  // call; the object lives as long as the process and must not be deleted.
  // Null when `name` is null, empty or not a plain file name (holds "/" or
  // ".."). `reserved`, `accessType` and `controller` are accepted for the
  // framework's callers (0, 1 and null) and change nothing: every repository
  // can be read and written.
  static KORSettingRepository* GetRepository(const char* name, int reserved = 0, int accessType = 1,
                                             void* controller = nullptr);

  // Copies the `count` values of `key` into `value`. Gives S_OK; or E_FAIL,
  // with `value` unchanged, when the key is absent or invalid, holds another
  // number of values, `value` is null or `count` is below 1. For an absent
  // key, the values `value` holds are taken as the default the caller reads
  // it as (a save does not count that value, written back, as a change).
  HRESULT ReadSetting(const char* key, unsigned int* value, int count = 1);
  // Sets `key` to the `count` values at `value`, in memory. `flag` is
  // reserved (0). Gives S_OK; or E_FAIL, changing nothing, when `value` is
  // null, `count` is below 1, or the key is empty or holds a line break or
  // "=".
  HRESULT WriteSetting(const char* key, const unsigned int* value, int count = 1, int flag = 0);
  // Writes the values in memory to the repository's file (those changed
  // since the file was last read or written; the file's other values, which
  // another process may have saved, are kept and read in). Gives S_OK; or
  // E_FAIL, with a warning on the standard error stream and the old file left
  // as it was, when the folder or the file cannot be written.
  HRESULT SaveRepository();
  // Marks the values in memory as the state that Rollback returns to.
  // `flag` is reserved (0). Always S_OK.
  HRESULT Commit(int flag = 0);
  // Puts back the values of the last Commit (or those read from the file when
  // there was none). Does not touch the file. Always S_OK.
  HRESULT Rollback();

  // The repository's name.
  const std::string& GetName() const { return _name; }
  // The file the repository is saved to ("<folder>/<name>.settings"); empty
  // when no settings folder could be named.
  std::string GetFilePath() const;

  // A number that grows each time the values in memory may have changed (a
  // write, a rollback): a reader that caches values compares it with the
  // number it cached them at. Lock-free; never goes back.
  unsigned long long GetChangeCount() const { return _changeCount.load(std::memory_order_acquire); }

 private:
  using Values = std::map<std::string, std::vector<unsigned int>>;

  KORSettingRepository(std::string name, std::string folder);
  ~KORSettingRepository() = default;
  void Load();

  const std::string _name;
  const std::string _folder;  // empty when no settings folder could be named
  std::mutex _mutex;
  Values _current;    // guarded by _mutex
  Values _committed;  // guarded by _mutex
  Values _onDisk;     // guarded by _mutex: the file's values when last read or written
  Values _defaults;   // guarded by _mutex: what readers took a key missing from memory for
  std::atomic<unsigned long long> _changeCount{0};
};
