/*
 * Maps text keys to heap records and deletes a record when it is replaced, removed or left at the
 * end. Get lends a pointer that is valid only until one of these happens to its key.
 */
#include "PELMWebTSDataManager.h"

#include <vector>

PELMWebTSDataManager::PELMWebTSDataManager() : _dico(10) {}

PELMWebTSDataManager::~PELMWebTSDataManager() {
  // The pointers are gathered first, so that the dictionary is emptied before the records it
  // points to are deleted.
  std::vector<PELMWebTSDataContainer*> records;
  KORHashCodeIter it(_dico);
  while (void* record = it.Next()) records.push_back(static_cast<PELMWebTSDataContainer*>(record));
  _dico.RemoveAll();
  for (PELMWebTSDataContainer* record : records) delete record;
}

void PELMWebTSDataManager::Add(const KORUnicodeString& key, PELMWebTSDataContainer*& record) {
  // Adding the record already held under this key must do nothing: the next line would delete it,
  // and the dead pointer would be stored again.
  if (record == nullptr || _dico.Locate(key.ConvertToChar()) == record) return;
  delete static_cast<PELMWebTSDataContainer*>(_dico.Remove(key.ConvertToChar()));
  _dico.Insert(key.ConvertToChar(), record);
}

void PELMWebTSDataManager::Add(const KORUnicodeString& key, int native, int is3D) {
  PELMWebTSDataContainer* record = new PELMWebTSDataContainer(KORUnicodeString(), native, is3D, PELMWebTSCallPending);
  Add(key, record);
}

HRESULT PELMWebTSDataManager::Get(const KORUnicodeString& key, PELMWebTSDataContainer*& record) const {
  void* found = _dico.Locate(key.ConvertToChar());
  if (found == nullptr) return E_FAIL;
  record = static_cast<PELMWebTSDataContainer*>(found);
  return S_OK;
}

HRESULT PELMWebTSDataManager::Remove(const KORUnicodeString& key) {
  void* found = _dico.Remove(key.ConvertToChar());
  if (found == nullptr) return E_FAIL;
  delete static_cast<PELMWebTSDataContainer*>(found);
  return S_OK;
}
