/*
 * Maps keys to caller-supplied pointers and records insertion order in _order, which the iterator
 * follows. Insert and Remove change both containers together; the pointers are not deleted here.
 */
#include "KORHashDico.h"

#include <algorithm>

KORHashDico::KORHashDico(int sizeHint) { _map.reserve(sizeHint > 0 ? static_cast<std::size_t>(sizeHint) : 1); }

HRESULT KORHashDico::Insert(const char* key, void* value) {
  // Null values are refused, so a null from Locate, Remove or Next can only mean that there is no
  // entry.
  if (key == nullptr || value == nullptr) return E_FAIL;
  auto [it, inserted] = _map.emplace(key, value);
  if (!inserted) return E_FAIL;
  _order.push_back(it->first);
  return S_OK;
}

void* KORHashDico::Locate(const char* key) const {
  if (key == nullptr) return nullptr;
  auto it = _map.find(key);
  return it == _map.end() ? nullptr : it->second;
}

void* KORHashDico::Remove(const char* key) {
  if (key == nullptr) return nullptr;
  auto it = _map.find(key);
  if (it == _map.end()) return nullptr;
  void* value = it->second;
  // This reads it->first, so it must run before the map erase invalidates the iterator.
  _order.erase(std::find(_order.begin(), _order.end(), it->first));
  _map.erase(it);
  return value;
}

void KORHashDico::RemoveAll() {
  _map.clear();
  _order.clear();
}

void* KORHashCodeIter::Next() {
  while (_next < _dico._order.size()) {
    auto it = _dico._map.find(_dico._order[_next++]);
    if (it != _dico._map.end()) return it->second;
  }
  return nullptr;
}
