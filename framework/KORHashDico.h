// KORHashDico: a dictionary from text keys to untyped pointers. It owns
// neither keys' pointers nor values: values are stored and given back as
// they are. Not thread-safe.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "KORTypes.h"

class KORHashCodeIter;

class KOR_EXPORT KORHashDico {
 public:
  // `sizeHint` is the expected number of entries.
  explicit KORHashDico(int sizeHint = 10);
  KORHashDico(const KORHashDico&) = delete;
  KORHashDico& operator=(const KORHashDico&) = delete;

  // Stores `value` under `key`. Gives S_OK, or E_FAIL (and stores nothing)
  // when the key is null or already present, or the value is null (a null
  // value could not be told from an absent one, and would end an iteration).
  HRESULT Insert(const char* key, void* value);
  // The value under `key`; null when absent.
  void* Locate(const char* key) const;
  // Takes the entry out; gives its value, null when absent.
  void* Remove(const char* key);
  int Size() const { return static_cast<int>(_map.size()); }
  void RemoveAll();

 private:
  friend class KORHashCodeIter;
  std::unordered_map<std::string, void*> _map;
  std::vector<std::string> _order;  // insertion order, for the iterator
};

// Gives each value of a dictionary in turn, in insertion order; null at the
// end. The dictionary must not change while an iterator walks it.
class KOR_EXPORT KORHashCodeIter {
 public:
  explicit KORHashCodeIter(const KORHashDico& dico) : _dico(dico) {}
  void* Next();
  void Reset() { _next = 0; }

 private:
  const KORHashDico& _dico;
  std::size_t _next = 0;
};
