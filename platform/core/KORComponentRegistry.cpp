/*
 * Keeps the process-wide tables of meta classes, of the creators that tie a class to an interface,
 * and of the chain of classes supporting each interface. Retrieve and Fill add to them and the
 * other methods look things up. Creator lists are returned as copies, so callers run creators
 * after the lock is released. Nothing is removed, and nodes and links sit in deques that only grow
 * at the end, so pointers handed out stay valid.
 */
#include "KORComponentRegistry.h"

#include <cstring>

KORComponentRegistry& KORComponentRegistry::Instance() {
  // Never destroyed: meta classes outlive every static object that may use
  // them during process exit.
  static KORComponentRegistry* const registry = new KORComponentRegistry();
  return *registry;
}

// The first registration of a name wins: a later call gets the existing meta class, and its other
// arguments are ignored.
KORMetaClass* KORComponentRegistry::Retrieve(const char* className, ENUMTypeOfClass kind, KORMetaClass* base,
                                             const char* extended, const char* framework, std::size_t size,
                                             const KORIID& id) {
  if (className == nullptr || *className == '\0') return nullptr;
  std::lock_guard lock(_mutex);
  if (auto it = _classes.find(std::string_view(className)); it != _classes.end()) return &it->second->meta;
  Node& node = _nodes.emplace_back();
  node.name = className;
  node.extended = extended ? extended : "KORNull";
  node.framework = framework ? framework : "";
  KORMetaClass& m = node.meta;
  // These pointers look into the node's own strings, which must therefore be set before this and
  // not changed afterwards.
  m._name = node.name.c_str();
  m._extended = node.extended.c_str();
  m._framework = node.framework.c_str();
  m._base = base;
  m._kind = kind;
  m._size = size;
  m._id = (id == KORIID{}) ? KORIID::FromName(className) : id;
  _classes.emplace(node.name, &node);
  return &m;
}

KORMetaClass* KORComponentRegistry::Find(const char* className) {
  if (className == nullptr) return nullptr;
  std::lock_guard lock(_mutex);
  auto it = _classes.find(std::string_view(className));
  return it == _classes.end() ? nullptr : &it->second->meta;
}

HRESULT KORComponentRegistry::Fill(KORMetaClass* classMeta, KORMetaClass* itfMeta, KORTieCreator creator) {
  if (classMeta == nullptr || itfMeta == nullptr || creator == nullptr) return E_FAIL;
  std::lock_guard lock(_mutex);
  // A pair already tied keeps its first creator, and S_FALSE tells the caller that nothing was
  // added.
  for (const Entry& e : _entries)
    if (e.classMeta == classMeta && e.itfMeta == itfMeta) return S_FALSE;
  _entries.push_back(Entry{classMeta, itfMeta, creator});
  KORSupportedClass& link = _chainNodes.emplace_back();
  link._className = classMeta->GetClassName();
  Chain& chain = _chains[itfMeta->GetClassName()];
  if (chain.tail) {
    // Supported hands out the head and the chain is then walked without the lock. The release
    // store makes the new link visible only after its class name is set.
    chain.tail->_next.store(&link, std::memory_order_release);
  } else {
    chain.head = &link;
  }
  chain.tail = &link;
  return S_OK;
}

const KORSupportedClass* KORComponentRegistry::Supported(const char* interfaceName) {
  if (interfaceName == nullptr) return nullptr;
  std::lock_guard lock(_mutex);
  auto it = _chains.find(std::string_view(interfaceName));
  return it == _chains.end() ? nullptr : it->second.head;
}

std::vector<KORTieCreator> KORComponentRegistry::CreatorsFor(const KORMetaClass* meta, const KORIID& iid) {
  std::vector<KORTieCreator> found;
  std::lock_guard lock(_mutex);
  // Walks from the object's class to its bases, so a derived class's creators precede those of its
  // base. Within one class the order is that of registration. The mutex is not recursive, so
  // nothing called in this loop may come back to the registry.
  for (const KORMetaClass* c = meta; c != nullptr; c = c->GetBaseMetaClass()) {
    for (const Entry& e : _entries) {
      if (e.itfMeta->GetClassId() != iid) continue;
      const bool own = e.classMeta == c;
      // An extension is matched by the name of the class it extends, not by a pointer to its meta
      // class.
      const bool extends =
          e.classMeta->IsExtension() && std::strcmp(e.classMeta->GetExtendedClassName(), c->GetClassName()) == 0;
      if (own || extends) found.push_back(e.creator);
    }
  }
  return found;
}

// Matches the exact class name and does not walk the bases, so a class without a factory of its
// own is not created through its base's.
std::vector<KORTieCreator> KORComponentRegistry::FactoriesOf(const char* className, const KORIID& factoryIid) {
  std::vector<KORTieCreator> found;
  if (className == nullptr) return found;
  std::lock_guard lock(_mutex);
  for (const Entry& e : _entries) {
    if (e.itfMeta->GetClassId() == factoryIid && e.classMeta->IsExtension() &&
        std::strcmp(e.classMeta->GetExtendedClassName(), className) == 0)
      found.push_back(e.creator);
  }
  return found;
}
