// PELMWebModelFolder: the folder the translation service reads models from.
// A location is a path relative to it, walked one name at a time without
// following any symbolic link: an absolute path, a "..", an empty or "."
// name, a link or anything but a regular file at the end is refused, so
// that nothing outside the folder is ever opened.
#pragma once

#include <string>

class PELMWebModelFolder {
 public:
  // Why a location was not opened: a catalog key and an information text.
  struct Refusal {
    std::string code;
    std::string info;
  };

  explicit PELMWebModelFolder(std::string folder);
  PELMWebModelFolder(const PELMWebModelFolder&) = delete;
  PELMWebModelFolder& operator=(const PELMWebModelFolder&) = delete;
  ~PELMWebModelFolder();

  // False, with the reason, when the folder cannot be opened.
  bool Open(std::string& why);

  // A read-only descriptor (close-on-exec) of the regular file at
  // `location`, owned by the caller; -1 with `refusal` set otherwise.
  int OpenModel(const std::string& location, Refusal& refusal) const;

  const std::string& GetPath() const { return _folder; }

 private:
  std::string _folder;
  int _fd = -1;
};
