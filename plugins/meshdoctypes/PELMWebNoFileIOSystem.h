// PELMWebNoFileIOSystem: the file system the model parser sees behind the
// model's own bytes: it has no file at all. A model names other files (a
// material library, an external buffer) by paths taken from its data; none
// of them is opened, so a model can neither read local files nor make the
// parser wait on them. The parser owns it once given. Not thread-safe.
#pragma once

#include <assimp/IOSystem.hpp>

class PELMWebNoFileIOSystem final : public Assimp::IOSystem {
 public:
  PELMWebNoFileIOSystem() = default;

  // No file exists, none opens (null), and the separator is '/'.
  bool Exists(const char* file) const override;
  char getOsSeparator() const override;
  Assimp::IOStream* Open(const char* file, const char* mode) override;
  void Close(Assimp::IOStream* stream) override;
};
