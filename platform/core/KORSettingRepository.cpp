/*
 * Keeps named sets of unsigned settings in memory, with one file behind each name. GetRepository
 * loads a repository on the first request and hands out the same object afterwards. ReadSetting
 * and WriteSetting work on the current values, Commit and Rollback copy between these and a
 * committed snapshot, and the file changes only through SaveRepository. One mutex guards the table
 * of repositories and another, in each repository, its values; the change counter rises whenever
 * the current values may have become different.
 */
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

void KORSettingRepository::Load() {
  if (_folder.empty()) return;
  const std::string path = GetFilePath();
  std::string content;
  std::string error;
  kor::SettingValues values;
  switch (kor::ReadWholeFile(path, &content, &error)) {
    case kor::ReadResult::kMissing:
      return;
    case kor::ReadResult::kFailed:
      std::fprintf(stderr, "warning: settings repository \"%s\": %s; starting empty\n", _name.c_str(), error.c_str());
      return;
    case kor::ReadResult::kRead:
      break;
  }
  if (!kor::ParseSettings(content, &values, &error)) {
    // The file stays as it is: only an explicit save replaces it, so the
    // user may still recover what it holds.
    std::fprintf(stderr, "warning: settings repository \"%s\": %s: %s; starting empty\n", _name.c_str(), path.c_str(),
                 error.c_str());
    return;
  }
  // Reading and parsing are done before the lock is taken. Both copies start out equal, so a
  // Rollback without an earlier Commit returns to the state of the file.
  std::lock_guard<std::mutex> lock(_mutex);
  _current = values;
  _committed = std::move(values);
  _changeCount.fetch_add(1, std::memory_order_release);
}

HRESULT KORSettingRepository::ReadSetting(const char* key, unsigned int* value, int count) {
  if (key == nullptr || value == nullptr || count < 1) return E_FAIL;
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _current.find(key);
  // The count must match exactly: a setting stored with three values cannot be read with count 2,
  // and `value` is then left untouched.
  if (it == _current.end() || it->second.size() != static_cast<std::size_t>(count)) return E_FAIL;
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
  // Held through the file write, so the file shows one consistent state and saves of this
  // repository follow one another. The current values are written, committed or not.
  std::lock_guard<std::mutex> lock(_mutex);
  // This text is printed only when there is no folder; a failed replacement puts its own reason
  // here.
  std::string error = "no settings folder: set KOR_SETTINGS_PATH or HOME";
  if (!_folder.empty() &&
      kor::ReplaceFileAtomically(_folder, _name + kFileSuffix, kor::FormatSettings(_current), &error))
    return S_OK;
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
