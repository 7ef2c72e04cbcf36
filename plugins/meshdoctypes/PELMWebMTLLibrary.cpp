/*
 * Colours the materials of an OBJ model from the MTL files its text names. Apply takes the names
 * from LibraryNames, has ReadLibrary check and load each one, and merges what Colours parses into
 * one map. It then looks up the product's materials there by name. A library that cannot be read
 * becomes a note and the loop goes on to the next name.
 */
#include "PELMWebMTLLibrary.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

// The library names of the "mtllib" lines of an OBJ text (each line may
// name several, separated by blanks).
std::vector<std::string> LibraryNames(std::string_view text) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // The blank is part of the test, so a longer word that begins with mtllib is not taken.
    if (line.substr(0, 7) != "mtllib " && line.substr(0, 7) != "mtllib\t") continue;
    std::istringstream words{std::string(line.substr(7))};
    for (std::string name; words >> name;) names.push_back(name);
  }
  return names;
}

// The colours of the materials of an MTL text, by name.
std::map<std::string, std::array<float, 4>> Colours(const std::string& text) {
  std::map<std::string, std::array<float, 4>> colours;
  std::istringstream lines(text);
  std::array<float, 4>* current = nullptr;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "newmtl") {
      std::string name;
      std::getline(words >> std::ws, name);
      while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
      // emplace keeps an existing entry, so a repeated newmtl goes on with the earlier values and
      // later lines overwrite them. The pointer stays valid because inserting into a map moves no
      // element.
      current = &colours.emplace(name, std::array<float, 4>{0.8f, 0.8f, 0.8f, 1.f}).first->second;
      continue;
    }
    if (current == nullptr) continue;
    float v[3] = {0, 0, 0};
    const auto clamp = [](float x) { return std::isfinite(x) ? std::clamp(x, 0.f, 1.f) : 1.f; };
    // A line with too few numbers fails the extraction and changes nothing. Tr counts the other
    // way from d: Tr 0.25 stores alpha 0.75. When a material has both, the later line wins.
    if (key == "Kd" && (words >> v[0] >> v[1] >> v[2])) {
      for (int k = 0; k < 3; ++k) (*current)[k] = clamp(v[k]);
    } else if (key == "d" && (words >> v[0])) {
      (*current)[3] = clamp(v[0]);
    } else if (key == "Tr" && (words >> v[0])) {
      (*current)[3] = 1.f - clamp(v[0]);
    }
  }
  return colours;
}

// The text of library `name` beside `file`; false with a note otherwise.
bool ReadLibrary(const std::string& name, const std::string& file, std::string& text, std::string& note) {
  namespace fs = std::filesystem;
  const std::string quoted = "the material library \"" + name + "\"";
  if (file.empty()) {
    note = quoted + " is not read: it did not come with the model (only a model file's own folder is read)";
    return false;
  }
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "." || name == "..") {
    note = quoted + " lies outside the model's folder: not read";
    return false;
  }
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(fs::absolute(fs::path(file).parent_path(), ec), ec);
  const fs::path target = fs::weakly_canonical(folder / name, ec);
  // Links are resolved in both paths, so a link in the folder that points elsewhere ends up with
  // another parent and is refused.
  if (ec || target.parent_path() != folder) {
    note = quoted + " lies outside the model's folder: not read";
    return false;
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    note = quoted + " is not in the model's folder: its materials have no colour";
    return false;
  }
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > PELMWebMTLLibrary::kMaxLibraryBytes) {
    note = quoted + " is not a regular file of at most " + std::to_string(PELMWebMTLLibrary::kMaxLibraryBytes) +
           " bytes: not read";
    return false;
  }
  std::ifstream in(target, std::ios::binary);
  // The size comes from stat, and read must deliver all of it: a file that has shrunk since then
  // fails here instead of leaving zero bytes at the end of the text.
  text.assign(static_cast<std::size_t>(st.st_size), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    note = quoted + " cannot be read";
    return false;
  }
  return true;
}

}  // namespace

void PELMWebMTLLibrary::Apply(const char* obj, std::size_t size, const std::string& file,
                              PELMWebMeshProduct& product) {
  std::map<std::string, std::array<float, 4>> colours;
  int read = 0;
  for (const std::string& name : LibraryNames(std::string_view(obj, size))) {
    // The count covers libraries actually read, so names that were refused or not found do not use
    // up the limit.
    if (read == kMaxLibraries) {
      product.notes.push_back("the model names more than " + std::to_string(kMaxLibraries) +
                              " material libraries: the others are not read");
      break;
    }
    std::string text, note;
    if (!ReadLibrary(name, file, text, note)) {
      product.notes.push_back(note);
      continue;
    }
    ++read;
    // merge leaves names already in the map alone: when two libraries define the same material,
    // the one read first gives the colour.
    colours.merge(Colours(text));
  }
  std::vector<bool> coloured(product.materials.size(), false);
  for (std::size_t m = 0; m < product.materials.size(); ++m) {
    auto found = colours.find(product.materials[m].name);
    if (found == colours.end()) continue;
    product.materials[m].baseColor = found->second;
    coloured[m] = true;
  }
  // A negative material is left as it is; an index past the product's materials is reset just like
  // one that found no colour.
  for (PELMWebMeshProduct::Mesh& mesh : product.meshes)
    if (mesh.material >= 0 && (static_cast<std::size_t>(mesh.material) >= coloured.size() || !coloured[static_cast<std::size_t>(mesh.material)]))
      mesh.material = -1;
}
