/*
 * Copies an OBJ model already in memory into a new temporary folder and fetches the material
 * libraries it names from the model's own web folder, so that they lie beside it as its relative
 * names expect. The constructor does all the work and the destructor deletes the folder, so the
 * object must outlive every use of the copied files.
 */
#include "RunMaterialLibraries.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "KORUnicodeString.h"
#include "PELMWebViewerTools.h"

namespace pelmweb_run {

namespace {

// The plain file names of the "mtllib" lines of an OBJ text.
std::vector<std::string> LibraryNames(std::string_view text) {
  std::vector<std::string> names;
  std::size_t at = 0;
  // At most 16 names are taken, which bounds the fetches one model can cause.
  while (at < text.size() && names.size() < 16) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.substr(0, 7) != "mtllib " && line.substr(0, 7) != "mtllib\t") continue;
    std::istringstream words{std::string(line.substr(7))};
    for (std::string name; words >> name && names.size() < 16;) {
      // Only a bare name stays inside the folder when appended to it: "mtllib a.mtl sub/b.mtl"
      // gives a.mtl alone.
      const bool plain = name.find_first_of("/\\%?#") == std::string::npos && name != "." && name != "..";
      if (plain) names.push_back(name);
    }
  }
  return names;
}

bool Write(const std::string& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  return out.write(data, static_cast<std::streamsize>(size)).good();
}

}  // namespace

WebMaterialLibraries::WebMaterialLibraries(const std::string& address, const unsigned char* bytes, int size) {
  char pattern[] = "/tmp/pelmweb-obj-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return;
  _folder = pattern;
  // The query goes first, as it may hold a slash: "m/a.obj?v=1/2" gives the base "m/" and the name
  // "a.obj".
  std::string path = address.substr(0, address.find_first_of("?#"));
  const std::size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name.find_first_of("\\%") != std::string::npos || name == "." || name == "..")
    name = "model.obj";
  const std::string model = _folder + "/" + name;
  if (!Write(model, reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size))) return;
  const std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  for (const std::string& library : LibraryNames(text)) {
    unsigned char* content = nullptr;
    int length = 0;
    std::string reason;
    if (FAILED(PELMWebViewerTools::GetFileContent(KORUnicodeString((base + library).c_str()), content, length,
                                                  &reason, kMaxLibraryBytes)) ||
        content == nullptr)
      continue;  // not there: the document type notes it
    // Frees the fetched buffer at the end of each round.
    std::unique_ptr<unsigned char[]> held(content);
    Write(_folder + "/" + library, reinterpret_cast<const char*>(content), static_cast<std::size_t>(length));
  }
  // Set last, so it stays empty when the folder or the model's copy fails; a missing library does
  // not prevent it.
  _model = model;
}

WebMaterialLibraries::~WebMaterialLibraries() {
  std::error_code code;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  if (!_folder.empty()) std::filesystem::remove_all(_folder, code);
}

}  // namespace pelmweb_run
