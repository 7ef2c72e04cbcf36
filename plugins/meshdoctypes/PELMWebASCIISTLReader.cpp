/*
 * Reads the text form of an STL model in one forward pass: the opening word is tested first, then
 * each facet is checked word by word and its corner coordinates are appended to one flat array.
 * The first mismatch ends the read with an error that names the line. The facets of several solids
 * run together into one mesh, under one root node. The caller's product is replaced only after the
 * whole text has been accepted, so a refused text leaves it as it was.
 */
#include "PELMWebASCIISTLReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Only `word` is folded to lower case, so `keyword` must be given in lower case: "FACET" matches
// "facet" because 'F' (70) + 32 is 'f' (102).
bool SameWord(std::string_view word, std::string_view keyword) {
  return word.size() == keyword.size() && std::equal(word.begin(), word.end(), keyword.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a) == b;
         });
}

// Walks the text word by word.
class Words {
 public:
  Words(const char* data, std::size_t size) : _begin(data), _at(data), _end(data + size) {}

  // The next word, empty at the end.
  std::string_view Next() {
    while (_at < _end && IsSpace(*_at)) ++_at;
    const char* start = _at;
    while (_at < _end && !IsSpace(*_at)) ++_at;
    // Also set at the end of the text, so an error about a missing word reports the last line.
    _last = start;
    return {start, static_cast<std::size_t>(_at - start)};
  }

  bool Expect(std::string_view keyword) { return SameWord(Next(), keyword); }

  // The whole word must be consumed, so "1.5x" fails, and so does a value outside the range of
  // float. The leading '+' is removed because std::from_chars does not accept one.
  bool Number(float& value) {
    std::string_view word = Next();
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && end == word.data() + word.size() && !word.empty();
  }

  // Skips the rest of the current line.
  void SkipLine() {
    while (_at < _end && *_at != '\n') ++_at;
  }

  std::string RestOfLine() {
    while (_at < _end && (*_at == ' ' || *_at == '\t')) ++_at;
    const char* start = _at;
    SkipLine();
    const char* stop = _at;
    while (stop > start && IsSpace(stop[-1])) --stop;
    // Trailing white space, including the '\r' of a "\r\n" line end, is already trimmed; the cap
    // keeps at most 256 bytes of an overlong line.
    return std::string(start, static_cast<std::size_t>(std::min<std::ptrdiff_t>(stop - start, 256)));
  }

  // The line of the last word read, from 1.
  std::size_t Line() const { return 1 + static_cast<std::size_t>(std::count(_begin, _last, '\n')); }

 private:
  const char* _begin;
  const char* _at;
  const char* _end;
  // Null until the first Next(), which must therefore come before Line().
  const char* _last = nullptr;
};

bool Fail(const Words& words, const std::string& what, std::string& error) {
  error = "line " + std::to_string(words.Line()) + ": " + what;
  return false;
}

}  // namespace

bool PELMWebASCIISTLReader::OpensAsText(const char* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size && IsSpace(data[i])) ++i;
  // Tests just five characters, so a name joined to the keyword passes here as it does in Read().
  return size - i >= 5 && SameWord(std::string_view(data + i, 5), "solid");
}

bool PELMWebASCIISTLReader::Read(const char* data, std::size_t size, PELMWebMeshProduct& product,
                                 std::string& error) {
  if (data == nullptr || !OpensAsText(data, size)) {
    error = "the data does not open with \"solid\"";
    return false;
  }
  Words words(data, size);
  std::vector<float> positions;
  // A facet takes some 250 bytes of text: room for what the size suggests.
  positions.reserve(9 * (size / 256 + 1));
  std::string name;
  bool inSolid = false;
  for (std::string_view word = words.Next(); !word.empty(); word = words.Next()) {
    if (!inSolid) {
      // The name may follow "solid" without a space.
      if (word.size() < 5 || !SameWord(word.substr(0, 5), "solid")) return Fail(words, "expected \"solid\"", error);
      std::string solidName = std::string(word.substr(5)) + words.RestOfLine();
      // The first solid with a name that is not empty names the root node.
      if (name.empty()) name = std::move(solidName);
      inSolid = true;
      continue;
    }
    if (SameWord(word, "endsolid")) {
      words.SkipLine();
      inSolid = false;
      continue;
    }
    if (!SameWord(word, "facet")) return Fail(words, "expected \"facet\" or \"endsolid\"", error);
    // Normals are parsed to validate the text, then dropped.
    float ignored = 0.f;
    if (!words.Expect("normal")) return Fail(words, "expected \"normal\" after \"facet\"", error);
    for (int i = 0; i < 3; ++i)
      if (!words.Number(ignored)) return Fail(words, "the facet normal has a value that is not a number", error);
    if (!words.Expect("outer") || !words.Expect("loop")) return Fail(words, "expected \"outer loop\"", error);
    int corners = 0;
    // Needs no end test: at the end of the text the word is empty, matches neither keyword and
    // fails as a missing "vertex".
    for (std::string_view next = words.Next();; next = words.Next()) {
      if (SameWord(next, "endloop")) break;
      if (!SameWord(next, "vertex")) return Fail(words, "expected \"vertex\" or \"endloop\"", error);
      if (++corners > 3) return Fail(words, "a facet has more than three corners", error);
      float xyz[3];
      for (float& value : xyz)
        if (!words.Number(value)) return Fail(words, "a vertex has a coordinate that is not a number", error);
      positions.insert(positions.end(), xyz, xyz + 3);
    }
    if (corners != 3) return Fail(words, "a facet has " + std::to_string(corners) + " corners, not three", error);
    if (!words.Expect("endfacet")) return Fail(words, "expected \"endfacet\"", error);
  }
  // Reached by a text such as "solid a" followed by "endsolid a", which is well formed but has
  // nothing to show.
  if (positions.empty()) {
    error = "the model holds no facet";
    return false;
  }
  product = PELMWebMeshProduct();
  PELMWebMeshProduct::Mesh mesh;
  mesh.positions = std::move(positions);
  mesh.binding = KORTriangleSet::NormalBinding::kPerTriangle;
  product.meshes.push_back(std::move(mesh));
  PELMWebMeshProduct::Node root;
  root.name = std::move(name);
  // Index of the mesh pushed above.
  root.meshes.push_back(0);
  product.nodes.push_back(std::move(root));
  return true;
}
