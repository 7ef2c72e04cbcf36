#include "PELMWebUnitsRepository.h"

#include <cstring>

#include "KORSettingRepository.h"

using Values = PELMWebUnitsRepository::Values;

const PELMWebUnitsRepository::Key PELMWebUnitsRepository::kKeys[kKeyCount] = {
    {"unitLength", &Values::unitLength},
    {"unitAngle", &Values::unitAngle},
    {"unitArea", &Values::unitArea},
    {"trailingZeros", &Values::trailingZeros},
    {"exponentialGreater", &Values::exponentialGreater},
    {"exponentialLower", &Values::exponentialLower},
    {"sameDisplay", &Values::sameDisplay},
    {"rWNumberDisplay", &Values::rWNumberDisplay},
    {"rONumberDisplay", &Values::rONumberDisplay},
};

const PELMWebUnitsRepository::Key* PELMWebUnitsRepository::FindKey(const char* name) {
  if (name == nullptr) return nullptr;
  for (const Key& key : kKeys)
    if (std::strcmp(key.name, name) == 0) return &key;
  return nullptr;
}

KORSettingRepository* PELMWebUnitsRepository::Open() {
  // The framework keeps one repository object per name for the life of the
  // process, so the pointer can be kept too.
  static KORSettingRepository* const repository = KORSettingRepository::GetRepository(kName, 0, 1, nullptr);
  return repository;
}

Values PELMWebUnitsRepository::Read(KORSettingRepository* repository) {
  Values values;
  if (repository == nullptr) return values;
  for (const Key& key : kKeys) {
    unsigned int value = values.*key.field;
    // A failed read leaves the default in `value`.
    (void)repository->ReadSetting(key.name, &value, 1);
    values.*key.field = value;
  }
  return values;
}

const Values& PELMWebUnitsRepository::Current(unsigned long long* generation) {
  struct Cache {
    bool filled = false;
    unsigned long long changeCount = 0;
    unsigned long long generation = 0;
    Values values;
  };
  thread_local Cache cache;
  KORSettingRepository* repository = Open();
  const unsigned long long changeCount = repository ? repository->GetChangeCount() : 0;
  if (!cache.filled || cache.changeCount != changeCount) {
    // The count is taken before reading: a change made meanwhile moves it
    // again, and the next call reads once more.
    cache.values = Read(repository);
    cache.changeCount = changeCount;
    cache.filled = true;
    ++cache.generation;
  }
  if (generation) *generation = cache.generation;
  return cache.values;
}
