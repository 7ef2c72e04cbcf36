// PELMWebTranslationCache: the translation service's results on disk, by
// the MD5 of the input and the options, in a folder several service
// instances may share:
//   entries/KEY.glb and entries/KEY.json (the result and what is known of
//     it); an entry is written under a temporary name in tmp/ and renamed,
//     the description first and the result last, so that a reader never
//     sees half an entry (an entry counts only when its result is there);
//   handout/TOKEN: the per-request files of download answers (links to an
//     entry, or copies of passed-through models), removed by a download
//     that says MustDelete, or when an hour old;
//   tmp/: files being written.
// The results' total size is bounded: a store that passes the bound evicts
// the entries used longest ago (a hit renews an entry's time). Safe for use
// from several threads and processes at once.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

class PELMWebTranslationCache {
 public:
  PELMWebTranslationCache(std::string folder, long long maxBytes);

  // Makes the folders; false with the reason when it cannot.
  bool Open(std::string& why);

  // The description of the entry KEY when its result is there.
  bool Lookup(const std::string& key, nlohmann::json& description);
  // A new file in tmp/ (opened for writing, close-on-exec), and its path.
  int NewTemporary(std::string& path);
  // Makes the temporary file at `path` the result of KEY with its
  // description, then evicts down to the bound.
  bool Store(const std::string& key, const std::string& path, const nlohmann::json& description, std::string& why);
  // A per-request file for the entry KEY; gives its token ("KEY-RANDOM.glb").
  bool HandOutEntry(const std::string& key, std::string& token);
  // A per-request file holding a copy of the descriptor's file, with the
  // extension `extension` (lower case, letters and digits only).
  bool HandOutCopy(int fd, const std::string& extension, std::string& token);
  // Opens the per-request file of `token` (a token this cache could have
  // made, else -1); `remove` unlinks it at once (the descriptor still reads
  // it).
  int OpenHandOut(const std::string& token, bool remove);
  // Opens the result of KEY given as "KEY.glb".
  int OpenEntry(const std::string& name);

  const std::string& GetFolder() const { return _folder; }
  // Removes old per-request and temporary files and evicts entries down to
  // the bound.
  void Sweep();

  static bool IsKey(const std::string& text);
  // 16 random hexadecimal digits.
  static std::string RandomHex();

 private:
  std::string _folder;
  long long _maxBytes;
  std::mutex _sweeping;
};
