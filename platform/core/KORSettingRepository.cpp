#include "KORSettingRepository.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "KORSettingFile.h"

namespace {

constexpr const char* kFileSuffix = ".settings";

// The name becomes part of a file path, so it must not lead out of the settings folder. The test
// is broad: "a..b" is refused too.
bool IsPlainFileName(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  const std::string_view n(name);
  return n.find('/') == std::string_view::npos && n.find("..") == std::string_view::npos;
}

}  // namespace

KORSettingRepository* KORSettingRepository::GetRepository(const char* name, int reserved, int accessType,
                                                          void* controller) {
  if (!IsPlainFileName(name)) return nullptr;
  // The repositories live as long as the process: callers keep the pointer
  // without a reference, and nothing tells them when the process ends.
  static std::mutex* mutex = new std::mutex;
  // std::less<> lets find take a string_view without building a string first.
  static auto* repositories = new std::map<std::string, KORSettingRepository*, std::less<>>;
  std::lock_guard<std::mutex> lock(*mutex);
  auto it = repositories->find(std::string_view(name));
  if (it != repositories->end()) return it->second;
  auto* repository = new KORSettingRepository(name, kor::SettingsFolder());
  // Runs under the table lock, so a second thread asking for the same name waits and gets a loaded
  // repository. One whose file could not be read is registered empty and is not loaded again.
  repository->Load();
  repositories->emplace(name, repository);
  return repository;
}

KORSettingRepository::KORSettingRepository(std::string name, std::string folder)
    : _name(std::move(name)), _folder(std::move(folder)) {}

std::string KORSettingRepository::GetFilePath() const {
  return _folder.empty() ? std::string() : _folder + "/" + _name + kFileSuffix;
}

namespace {

// The values of the file at `path`: false when there are none to build on
// (no file, or one that cannot be read), with `*error` set for the latter.
// A file that does not follow the format gives what could be read of it,
// and says in `*error` what could not.
bool ReadValues(const std::string& path, kor::SettingValues* values, std::string* error) {
  values->clear();
  error->clear();
  std::string content;
  switch (kor::ReadWholeFile(path, &content, error)) {
    case kor::ReadResult::kMissing:
      return false;
    case kor::ReadResult::kFailed:
      return false;
    case kor::ReadResult::kRead:
      break;
  }
  if (!kor::ParseSettings(content, values, error)) *error = path + ": " + *error;
  return true;
}

}  // namespace

void KORSettingRepository::Load() {
  if (_folder.empty()) return;
  kor::SettingValues values;
  std::string error;
  const bool read = ReadValues(GetFilePath(), &values, &error);
  if (!error.empty()) {
    // The file stays as it is until a save, which keeps what could be read.
    if (read)
      std::fprintf(stderr, "warning: settings repository \"%s\": %s; kept the %zu settings that could be read\n",
                   _name.c_str(), error.c_str(), values.size());
    else
      std::fprintf(stderr, "warning: settings repository \"%s\": %s; starting empty\n", _name.c_str(),
                   error.c_str());
  }
  std::lock_guard<std::mutex> lock(_mutex);
  _current = values;
  _committed = values;
  _onDisk = std::move(values);
  _changeCount.fetch_add(1, std::memory_order_release);
}

HRESULT KORSettingRepository::ReadSetting(const char* key, unsigned int* value, int count) {
  if (key == nullptr || value == nullptr || count < 1) return E_FAIL;
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _current.find(key);
  if (it == _current.end()) {
    // The caller's variable holds the default it reads a missing key as:
    // writing that value back later changes nothing another process saved.
    _defaults.emplace(key, std::vector<unsigned int>(value, value + count));
    return E_FAIL;
  }
  if (it->second.size() != static_cast<std::size_t>(count)) return E_FAIL;
  std::copy(it->second.begin(), it->second.end(), value);
  return S_OK;
}

HRESULT KORSettingRepository::WriteSetting(const char* key, const unsigned int* value, int count, int flag) {
  if (key == nullptr || value == nullptr || count < 1 || !kor::IsValidSettingKey(key)) return E_FAIL;
  // Copied before the lock is taken, to hold it only briefly.
  std::vector<unsigned int> values(value, value + count);
  std::lock_guard<std::mutex> lock(_mutex);
  _current[key] = std::move(values);
  _changeCount.fetch_add(1, std::memory_order_release);
  return S_OK;
}

HRESULT KORSettingRepository::SaveRepository() {
  std::lock_guard<std::mutex> lock(_mutex);
  std::string error = "no settings folder: set KOR_SETTINGS_PATH or HOME";
  if (!_folder.empty()) {
    // Another process may have saved since this one read the file: under the
    // file's lock, the file is read again and only the keys this process
    // changed are put into it, so that no save loses another's.
    kor::FileLock fileLock;
    if (fileLock.Acquire(_folder, _name + kFileSuffix, &error)) {
      kor::SettingValues merged;
      std::string readError;
      (void)ReadValues(GetFilePath(), &merged, &readError);
      for (const auto& [key, values] : _current) {
        // Changed here: other than the file held, or than the default read
        // for a key the file did not hold.
        auto before = _onDisk.find(key);
        auto seen = _defaults.find(key);
        const bool changed = before != _onDisk.end() ? before->second != values
                                                     : seen == _defaults.end() || seen->second != values;
        if (changed)
          merged[key] = values;
        else
          merged.emplace(key, values);  // what the file lacks is kept too
      }
      // Keys this process no longer holds (a rollback) go, unless another
      // process saved them anew.
      for (const auto& [key, values] : _onDisk) {
        auto now = merged.find(key);
        if (_current.count(key) == 0 && now != merged.end() && now->second == values) merged.erase(now);
      }
      if (kor::ReplaceFileAtomically(_folder, _name + kFileSuffix, kor::FormatSettings(merged), &error, true)) {
        if (merged != _current) _changeCount.fetch_add(1, std::memory_order_release);
        _current = merged;
        _onDisk = std::move(merged);
        return S_OK;
      }
    }
  }
  std::fprintf(stderr, "warning: settings repository \"%s\" not saved: %s\n", _name.c_str(), error.c_str());
  return E_FAIL;
}

// Works in memory only. The current values stay the same, so the change counter does not move.
HRESULT KORSettingRepository::Commit(int flag) {
  std::lock_guard<std::mutex> lock(_mutex);
  _committed = _current;
  return S_OK;
}

HRESULT KORSettingRepository::Rollback() {
  std::lock_guard<std::mutex> lock(_mutex);
  _current = _committed;
  _changeCount.fetch_add(1, std::memory_order_release);
  return S_OK;
}
