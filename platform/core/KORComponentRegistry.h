// The process-wide registry behind KORMetaClass, KORFillDictionary,
// QueryInterface and KORInstantiateComponent. Guarded by one mutex; creation
// entries are always called outside it.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KORMetaClass.h"

class KORComponentRegistry {
 public:
  struct Entry {
    KORMetaClass* classMeta;
    KORMetaClass* itfMeta;
    KORTieCreator creator;
  };

  static KORComponentRegistry& Instance();

  KORMetaClass* Retrieve(const char* className, ENUMTypeOfClass kind, KORMetaClass* base, const char* extended,
                         const char* framework, std::size_t size, const KORIID& id);
  KORMetaClass* Find(const char* className);
  HRESULT Fill(KORMetaClass* classMeta, KORMetaClass* itfMeta, KORTieCreator creator);
  const KORSupportedClass* Supported(const char* interfaceName);

  // The creation entries that give interface `iid` for an object of class
  // `meta`: the entries of the class and of its bases, and of the extensions
  // of each of them, nearest class first.
  std::vector<KORTieCreator> CreatorsFor(const KORMetaClass* meta, const KORIID& iid);
  // The factory creation entries of class `className`.
  std::vector<KORTieCreator> FactoriesOf(const char* className, const KORIID& factoryIid);

 private:
  struct Node {
    std::string name;
    std::string extended;
    std::string framework;
    KORMetaClass meta;
  };
  struct Chain {
    KORSupportedClass* head = nullptr;
    KORSupportedClass* tail = nullptr;
  };

  std::mutex _mutex;
  std::map<std::string, Node*, std::less<>> _classes;
  std::deque<Node> _nodes;  // stable addresses
  std::vector<Entry> _entries;
  std::map<std::string, Chain, std::less<>> _chains;
  std::deque<KORSupportedClass> _chainNodes;
};
