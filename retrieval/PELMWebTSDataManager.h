// PELMWebTSDataManager: translation records keyed by text; the manager owns
// every record it holds and destroys them with itself. Not copyable; not
// thread-safe.
#pragma once

#include "KORHashDico.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"
#include "PELMWebTSDataContainer.h"

class PELMWEB_EXPORT PELMWebTSDataManager {
 public:
  PELMWebTSDataManager();
  PELMWebTSDataManager(const PELMWebTSDataManager&) = delete;
  PELMWebTSDataManager& operator=(const PELMWebTSDataManager&) = delete;
  virtual ~PELMWebTSDataManager();

  // Takes ownership of `record` under `key`; a record already held under that
  // key is destroyed and replaced. A null record is ignored.
  void Add(const KORUnicodeString& key, PELMWebTSDataContainer*& record);
  // Makes a record with an empty answer, the two flags and a pending status.
  void Add(const KORUnicodeString& key, int native, int is3D);
  // S_OK with the record (still owned by the manager); E_FAIL when absent,
  // `record` untouched.
  HRESULT Get(const KORUnicodeString& key, PELMWebTSDataContainer*& record) const;
  // Takes the record out and destroys it; E_FAIL when absent.
  HRESULT Remove(const KORUnicodeString& key);

 private:
  KORHashDico _dico;
};
