// The material libraries of an OBJ model read from a web address: they come
// with the model through its server, from the model's own folder there, as
// a model file's libraries come from its folder on disk. The model and the
// libraries it names by a plain file name are put in a scratch folder of
// their own, so that the document type reads them as it reads a local
// model's (PELMWebMTLLibrary.h). Used by the run subcommand only.
#pragma once

#include <string>

namespace pelmweb_run {

class WebMaterialLibraries final {
 public:
  // The most bytes one library may have.
  static constexpr long long kMaxLibraryBytes = 16ll << 20;

  // For the OBJ model of `size` bytes at `bytes` read from `address`: the
  // model written into a scratch folder as its file name, beside the
  // libraries its "mtllib" lines name by a plain file name (fetched from
  // the model's folder at the server; at most 16; one that cannot be had is
  // left out, and the document type notes it). Path() is then that model
  // file; empty when no folder could be made (the model is read from its
  // bytes then).
  WebMaterialLibraries(const std::string& address, const unsigned char* bytes, int size);
  WebMaterialLibraries(const WebMaterialLibraries&) = delete;
  WebMaterialLibraries& operator=(const WebMaterialLibraries&) = delete;
  // Removes the scratch folder and what it holds.
  ~WebMaterialLibraries();

  const std::string& Path() const { return _model; }

 private:
  std::string _folder;
  std::string _model;
};

}  // namespace pelmweb_run
