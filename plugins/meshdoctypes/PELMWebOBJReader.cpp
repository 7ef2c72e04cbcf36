#include "PELMWebOBJReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "PELMWebMeshSceneConverter.h"
#include "PELMWebOBJPolygonCutter.h"
#include "PELMWebOBJStructure.h"

namespace {

using Result = PELMWebOBJReader::Result;

// The parser's names: the material every model has, and the object of the
// faces that come before any "o" or "g".
constexpr const char* kDefaultMaterial = "DefaultMaterial";
constexpr const char* kDefaultObject = "defaultobject";
// The grey of a material no library colours, as the parser gives it.
constexpr float kDefaultGrey = 0.6f;
// The parser reads models of fewer bytes as none.
constexpr std::size_t kMinBytes = 16;
constexpr std::uint32_t kNoMaterial = 0xFFFFFFFFu;
// A corner's normal: none given, or one that counts back past the first.
constexpr std::uint32_t kNoNormal = 0xFFFFFFFFu;
constexpr std::uint32_t kNormalBefore = 0xFFFFFFFEu;
// The ear search's point tests, over the whole model: a fixed allowance and
// some per corner (a convex polygon of n corners takes about n * n).
constexpr std::uint64_t kCutBudget = std::uint64_t{1} << 26;
constexpr std::uint64_t kCutBudgetPerCorner = 64;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// The bytes a line is scanned for: its end, the bytes the parser reads as
// line ends or separators of its own, and the backslash (a continuation
// when it ends a line).
struct SpecialBytes {
  bool special[256] = {};
  constexpr SpecialBytes() {
    for (unsigned char c : {'\n', '\r', '\0', '\f', '\v', '\\'}) special[c] = true;
  }
};
constexpr SpecialBytes kSpecial;

// The powers of ten the parser scales a fraction of n digits by.
constexpr double kFraction[16] = {0.0,     0.1,      0.01,      0.001,      0.0001,      0.00001,
                                  0.000001, 0.0000001, 0.00000001, 0.000000001, 0.0000000001, 0.00000000001,
                                  0.000000000001, 0.0000000000001, 0.00000000000001, 0.000000000000001};

struct Mesh {
  std::uint32_t material = kNoMaterial;
  bool normals = false;
  bool polygons = false;
  std::size_t firstFace = 0;
  std::size_t firstCorner = 0;
};

struct Object {
  std::string name;
  std::vector<std::uint32_t> meshes;
};

class Reader {
 public:
  Reader(const char* data, std::size_t size) : _at(data), _end(data + size), _size(size) {}

  Result Run(PELMWebMeshProduct& product, std::string& error);

 private:
  Result NotOurs(std::string why) {
    _error = "line " + std::to_string(_line) + ": " + std::move(why);
    return Result::kNotOurs;
  }
  Result Bad(std::string why) {
    _error = "line " + std::to_string(_line) + ": " + std::move(why);
    return Result::kBad;
  }

  bool SkipRest(const char*& p);
  bool EndOfStatement(const char*& p);
  bool Real(const char*& p, float& out);
  bool Rest(const char*& p, std::string_view& text);
  Result Statement();
  Result Numbers(std::vector<float>* into, int least, int most, std::size_t& count);
  Result Face();
  void UseMaterial(std::string_view name);
  void Group(std::string_view name);
  void ObjectNamed(std::string_view name);
  void MakeObject(std::string_view name);
  void MakeMesh();
  void ScanEntry(std::string_view name, bool group);
  Result Build(PELMWebMeshProduct& product);

  const char* _at;
  const char* _end;
  std::size_t _size;
  std::size_t _line = 1;
  std::string _error;

  std::vector<float> _vertices;
  std::vector<float> _normals;
  std::size_t _texCoords = 0;
  // Per corner, in the order the faces give them.
  std::vector<std::uint32_t> _cornerVertex;
  std::vector<std::uint32_t> _cornerNormal;  // empty until a face gives a normal
  bool _anyNormals = false;
  std::vector<std::uint32_t> _faceCorners;
  std::vector<std::uint32_t> _faceNormals;  // scratch: the normals of the face at hand

  std::vector<Mesh> _meshes;
  std::vector<Object> _objects;
  std::unordered_map<std::string, std::uint32_t> _objectByName;  // the first of each name
  std::vector<std::string> _materials{kDefaultMaterial};
  std::unordered_map<std::string, std::uint32_t> _materialByName{{kDefaultMaterial, 0}};
  std::int64_t _material = -1;
  std::int64_t _object = -1;
  std::int64_t _mesh = -1;
  std::string _activeGroup;

  // The entries PELMWebOBJStructure::Scan finds in the same text.
  std::vector<PELMWebOBJStructure::Entry> _entries;
  std::unordered_map<std::string, std::size_t> _entryByName;
  std::int64_t _entryObject = -1;
  std::string _entryGroup;
  bool _entriesOver = false;
};

// Moves `p` to the end of its line (its line end, or the end); false on a
// byte the parser reads its own way there.
bool Reader::SkipRest(const char*& p) {
  for (;;) {
    while (p < _end && !kSpecial.special[static_cast<unsigned char>(*p)]) ++p;
    if (p == _end || IsLineEnd(*p)) return true;
    if (*p != '\\') return false;
    ++p;
    if (p == _end || IsLineEnd(*p)) return false;  // a continuation
  }
}

// After a statement's last argument: blanks, perhaps a comment, the line's
// end.
bool Reader::EndOfStatement(const char*& p) {
  while (p < _end && IsBlank(*p)) ++p;
  if (p == _end || IsLineEnd(*p)) return true;
  if (*p != '#') return false;
  return SkipRest(p);
}

// A number as the parser reads it: the integer part converted to single
// precision, plus the first 15 digits of the fraction scaled in double and
// rounded to single, times ten to the power of the exponent in single
// precision. Forms it reads otherwise (a decimal comma, "nan", a number
// glued to other text, digits enough to overflow) are refused.
bool Reader::Real(const char*& p, float& out) {
  const char* c = p;
  bool negative = false;
  if (c < _end && (*c == '-' || *c == '+')) negative = *c++ == '-';
  float value = 0;
  const bool fractionFirst = c + 1 < _end && *c == '.' && IsDigit(c[1]);
  if (c < _end && IsDigit(*c)) {
    std::uint64_t whole = 0;
    int digits = 0;
    for (; c < _end && IsDigit(*c); ++c) {
      if (++digits > 19) return false;
      whole = whole * 10 + static_cast<std::uint64_t>(*c - '0');
    }
    value = static_cast<float>(whole);
  } else if (!fractionFirst) {
    return false;
  }
  if (c + 1 < _end && *c == '.' && IsDigit(c[1])) {
    ++c;
    std::uint64_t fraction = 0;
    unsigned digits = 0;
    for (; c < _end && IsDigit(*c); ++c) {
      if (digits == 15) continue;
      fraction = fraction * 10 + static_cast<std::uint64_t>(*c - '0');
      ++digits;
    }
    value += static_cast<float>(static_cast<double>(fraction) * kFraction[digits]);
  } else if (c < _end && *c == '.') {
    ++c;
  }
  if (c < _end && (*c == 'e' || *c == 'E')) {
    ++c;
    bool negativeExponent = false;
    if (c < _end && (*c == '-' || *c == '+')) negativeExponent = *c++ == '-';
    if (c == _end || !IsDigit(*c)) return false;
    std::uint64_t exponent = 0;
    int digits = 0;
    for (; c < _end && IsDigit(*c); ++c) {
      if (++digits > 19) return false;
      exponent = exponent * 10 + static_cast<std::uint64_t>(*c - '0');
    }
    float power = static_cast<float>(exponent);
    if (negativeExponent) power = -power;
    value *= std::pow(10.0f, power);
  }
  if (c < _end && !IsBlank(*c) && !IsLineEnd(*c)) return false;
  out = negative ? -value : value;
  p = c;
  return true;
}

// The text after a statement's keyword and its blanks, to the end of the
// line (a group's name keeps its trailing blanks, as the parser keeps them).
bool Reader::Rest(const char*& p, std::string_view& text) {
  while (p < _end && IsBlank(*p)) ++p;
  const char* start = p;
  if (!SkipRest(p)) return false;
  text = std::string_view(start, static_cast<std::size_t>(p - start));
  return true;
}

std::string_view UpToBlank(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && !IsBlank(text[n])) ++n;
  return text.substr(0, n);
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Up to `most` numbers of a "v", "vt" or "vn" line, at least `least`, into
// `into` (null: counted only).
Result Reader::Numbers(std::vector<float>* into, int least, int most, std::size_t& count) {
  const char* p = _at;
  float values[3];
  int n = 0;
  for (;;) {
    while (p < _end && IsBlank(*p)) ++p;
    if (p == _end || IsLineEnd(*p)) break;
    // The parser counts the numbers of a comment after them too.
    if (*p == '#') return NotOurs("a comment after the numbers");
    // The parser counts only numbers opening with a digit or a sign.
    if (n == most || !(IsDigit(*p) || *p == '-' || *p == '+')) return NotOurs("a statement the parser reads its own way");
    if (!Real(p, values[n])) return NotOurs("a number the parser reads its own way");
    ++n;
  }
  if (n < least || !EndOfStatement(p)) return NotOurs("a statement the parser reads its own way");
  if (into != nullptr) into->insert(into->end(), values, values + n);
  ++count;
  _at = p;
  return Result::kRead;
}

void Reader::MakeMesh() {
  Mesh mesh;
  mesh.firstFace = _faceCorners.size();
  mesh.firstCorner = _cornerVertex.size();
  _mesh = static_cast<std::int64_t>(_meshes.size());
  if (_object >= 0) _objects[static_cast<std::size_t>(_object)].meshes.push_back(static_cast<std::uint32_t>(_mesh));
  _meshes.push_back(mesh);
}

void Reader::MakeObject(std::string_view name) {
  _object = static_cast<std::int64_t>(_objects.size());
  _objects.push_back(Object{std::string(name), {}});
  _objectByName.try_emplace(std::string(name), static_cast<std::uint32_t>(_object));
  MakeMesh();
  if (_material >= 0) _meshes.back().material = static_cast<std::uint32_t>(_material);
}

void Reader::ObjectNamed(std::string_view name) {
  // An object named before is taken up again (its faces go on in the mesh
  // at hand, as the parser has it).
  const auto found = _objectByName.find(std::string(name));
  if (found != _objectByName.end())
    _object = found->second;
  else
    MakeObject(name);
}

void Reader::Group(std::string_view name) {
  if (name == _activeGroup) return;
  // Each change of group is an object of its own, even under a name seen
  // before.
  MakeObject(name);
  _activeGroup = std::string(name);
}

void Reader::UseMaterial(std::string_view name) {
  if (_material >= 0 && _materials[static_cast<std::size_t>(_material)] == name) return;
  const auto found = _materialByName.try_emplace(std::string(name), static_cast<std::uint32_t>(_materials.size()));
  if (found.second) _materials.emplace_back(name);
  const std::uint32_t index = found.first->second;
  _material = index;
  // A mesh has one material: faces already in one of another get a new one.
  const bool fresh = _mesh < 0 || (_meshes[static_cast<std::size_t>(_mesh)].material != kNoMaterial &&
                                   _meshes[static_cast<std::size_t>(_mesh)].material != index &&
                                   _meshes[static_cast<std::size_t>(_mesh)].firstFace != _faceCorners.size());
  if (fresh) MakeMesh();
  _meshes[static_cast<std::size_t>(_mesh)].material = index;
}

// As PELMWebOBJStructure::Scan takes the line.
void Reader::ScanEntry(std::string_view name, bool group) {
  if (_entriesOver || name.empty()) return;
  std::string key(name);
  if (group) {
    if (key == _entryGroup) return;
    _entryGroup = key;
  } else if (const auto seen = _entryByName.find(key); seen != _entryByName.end()) {
    _entryObject = _entries[seen->second].group ? -1 : static_cast<std::int64_t>(seen->second);
    return;
  }
  if (_entries.size() >= PELMWebOBJStructure::kMaxEntries) {
    _entriesOver = true;
    _entries.clear();
    return;
  }
  const std::size_t index = _entries.size();
  _entryByName.try_emplace(key, index);
  _entries.push_back(PELMWebOBJStructure::Entry{std::move(key), group, group ? _entryObject : -1});
  if (!group) _entryObject = static_cast<std::int64_t>(index);
}

Result Reader::Face() {
  const char* p = _at;
  const std::size_t firstCorner = _cornerVertex.size();
  const auto vertices = static_cast<std::int64_t>(_vertices.size() / 3);
  const auto normals = static_cast<std::int64_t>(_normals.size() / 3);
  _faceNormals.clear();
  bool hasNormal = false;
  int slot = 0;
  while (p < _end && !IsLineEnd(*p)) {
    const char c = *p;
    // The parser reads a comment after a face as a bad index.
    if (c == '#') return NotOurs("a comment after a face");
    if (c == '/') {
      ++slot;
      ++p;
      continue;
    }
    if (IsBlank(c)) {
      slot = 0;
      ++p;
      continue;
    }
    if (c == '+' || c == '\v' || c == '\f' || c == '\0') return NotOurs("a face the parser reads its own way");
    if (c == '\\' && (p + 1 == _end || IsLineEnd(p[1]))) return NotOurs("a line continued on the next");
    const bool negative = c == '-';
    const char* digits = negative ? p + 1 : p;
    if (digits == _end || !IsDigit(*digits))
      return Bad("a face holds \"" + std::string(1, c) + "\", which is not an index");
    // "007" or "-07": the parser reads each digit on its own.
    if (*digits == '0' && digits + 1 < _end && IsDigit(digits[1])) return NotOurs("an index with leading zeros");
    std::uint64_t value = 0;
    const char* q = digits;
    for (; q < _end && IsDigit(*q); ++q) {
      value = value * 10 + static_cast<std::uint64_t>(*q - '0');
      if (value > (std::uint64_t{1} << 31)) return Bad("a face holds an index out of range");
    }
    if (value == 0) return Bad("an index of 0 names nothing: OBJ counts from 1");
    if (!negative && value > 0x7FFFFFFFu) return Bad("a face holds an index out of range");
    p = q;
    // Without texture coordinates, "v/n" gives a normal.
    if (slot == 1 && _texCoords == 0 && normals > 0) slot = 2;
    if (slot > 2) return NotOurs("a corner of more than three indices");
    const std::int64_t index = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    if (slot == 0) {
      const std::int64_t vertex = negative ? vertices + index : index - 1;
      if (vertex < 0) return Bad("the index " + std::to_string(index) + " counts back past the first vertex");
      if (_cornerVertex.size() == PELMWebOBJReader::kMaxCorners)
        return Bad("the model has more than " + std::to_string(PELMWebOBJReader::kMaxCorners) + " face corners");
      _cornerVertex.push_back(static_cast<std::uint32_t>(vertex));
    } else if (slot == 2) {
      hasNormal = true;
      const std::int64_t normal = negative ? normals + index : index - 1;
      _faceNormals.push_back(normal < 0 ? kNormalBefore : static_cast<std::uint32_t>(normal));
    }
  }
  _at = p;
  const std::size_t corners = _cornerVertex.size() - firstCorner;
  if (corners == 0) return Result::kRead;  // the parser ignores an empty face
  if (corners < 3) return NotOurs("a face of fewer than three corners");
  if (_object < 0) {
    MakeObject(kDefaultObject);
    _meshes.back().firstCorner = firstCorner;  // this face's corners are in
  }
  Mesh& mesh = _meshes[static_cast<std::size_t>(_mesh)];
  mesh.normals = mesh.normals || hasNormal;
  mesh.polygons = mesh.polygons || corners > 3;
  _faceCorners.push_back(static_cast<std::uint32_t>(corners));
  // The k-th normal of a face goes to its k-th corner, whichever corner
  // gave it.
  _anyNormals = _anyNormals || !_faceNormals.empty();
  if (_anyNormals) {
    _cornerNormal.resize(_cornerVertex.size(), kNoNormal);
    for (std::size_t k = 0; k < _faceNormals.size() && k < corners; ++k) _cornerNormal[firstCorner + k] = _faceNormals[k];
  }
  return Result::kRead;
}

Result Reader::Statement() {
  const char* p = _at;
  const char* word = p;
  while (p < _end && !IsBlank(*p) && !kSpecial.special[static_cast<unsigned char>(*p)]) ++p;
  const std::string_view keyword(word, static_cast<std::size_t>(p - word));
  const bool argument = p < _end && IsBlank(*p);
  if (!argument) return NotOurs("a statement \"" + std::string(keyword.substr(0, 32)) + "\" the parser reads its own way");
  _at = p;
  if (keyword == "v") {
    std::size_t unused = 0;
    return Numbers(&_vertices, 3, 3, unused);
  }
  if (keyword == "f") return Face();
  if (keyword == "vt") {
    std::size_t unused = 0;
    const Result r = Numbers(nullptr, 2, 3, unused);
    _texCoords += unused;
    return r;
  }
  if (keyword == "vn") {
    std::size_t unused = 0;
    return Numbers(&_normals, 3, 3, unused);
  }
  if (keyword == "s" || keyword == "mtllib") {
    // Smoothing groups, and libraries the parser cannot open (the model's
    // colours come from PELMWebMTLLibrary).
    if (!SkipRest(p)) return NotOurs("a byte the parser reads its own way");
    _at = p;
    return Result::kRead;
  }
  const bool object = keyword == "o", group = keyword == "g";
  if (object || group || keyword == "usemtl") {
    std::string_view rest;
    if (!Rest(p, rest)) return NotOurs("a byte the parser reads its own way");
    // An object's name ends at a blank, a material's is trimmed; a group's
    // is the whole rest of the line (the structure's scan trims it).
    const std::string_view name = object ? UpToBlank(rest) : group ? rest : Trimmed(rest);
    if (Trimmed(name).empty()) return NotOurs("a statement without its name");
    _at = p;
    if (object)
      ObjectNamed(name);
    else if (group)
      Group(name);
    else
      UseMaterial(name);
    if (object || group) ScanEntry(Trimmed(name), group);
    return Result::kRead;
  }
  return NotOurs("the statement \"" + std::string(keyword.substr(0, 32)) + "\" is left to the model parser");
}

Result Reader::Run(PELMWebMeshProduct& product, std::string& error) {
  if (_size < kMinBytes) {
    error = "the model is too small for our reader";
    return Result::kNotOurs;
  }
  Result result = Result::kRead;
  while (_at < _end) {
    const char c = *_at;
    if (c == '\n') {
      ++_line;
      ++_at;
      continue;
    }
    if (c == '\r') {
      ++_at;
      continue;
    }
    if (c == '#') {
      if (!SkipRest(_at)) {
        result = NotOurs("a byte the parser reads its own way");
        break;
      }
      continue;
    }
    if (IsBlank(c)) {
      // A blank line, or a statement the parser would not see.
      const char* p = _at;
      while (p < _end && IsBlank(*p)) ++p;
      if (p < _end && !IsLineEnd(*p)) {
        result = NotOurs("an indented statement");
        break;
      }
      _at = p;
      continue;
    }
    result = Statement();
    if (result != Result::kRead) break;
    if (_at < _end && !IsLineEnd(*_at)) {
      result = NotOurs("a statement the parser reads its own way");
      break;
    }
  }
  if (result == Result::kRead) result = Build(product);
  if (result != Result::kRead) {
    product = PELMWebMeshProduct();
    error = std::move(_error);
  }
  return result;
}

// A normal of the file at unit length, as the reader process gives it.
void Unit(const float* in, float* out) {
  const float squared = in[0] * in[0] + in[1] * in[1] + in[2] * in[2];
  if (squared > 0.9999f && squared < 1.0001f) {
    out[0] = in[0], out[1] = in[1], out[2] = in[2];
    return;
  }
  const float length = std::sqrt(squared);
  if (!(length > 0.f) || !std::isfinite(length)) {
    out[0] = out[1] = out[2] = 0.f;
    return;
  }
  out[0] = in[0] / length, out[1] = in[1] / length, out[2] = in[2] / length;
}

Result Reader::Build(PELMWebMeshProduct& product) {
  product = PELMWebMeshProduct();
  _error.clear();
  const std::size_t vertices = _vertices.size() / 3;
  const std::size_t normals = _normals.size() / 3;
  // Every corner names a vertex that exists and has a place.
  for (const std::uint32_t v : _cornerVertex) {
    if (v >= vertices) {
      _error = "a face names vertex " + std::to_string(std::uint64_t{v} + 1) + ", but the model has " +
               std::to_string(vertices);
      return Result::kBad;
    }
  }
  constexpr float kMax = std::numeric_limits<float>::max();
  for (const std::uint32_t v : _cornerVertex) {
    const float* at = _vertices.data() + 3 * std::size_t{v};
    if (!(std::fabs(at[0]) <= kMax && std::fabs(at[1]) <= kMax && std::fabs(at[2]) <= kMax)) {
      _error = "a coordinate of the model is not a finite number";
      return Result::kBad;
    }
  }

  product.materials.reserve(_materials.size());
  for (const std::string& name : _materials) {
    PELMWebMeshProduct::Material material;
    material.name = name;
    material.baseColor = {kDefaultGrey, kDefaultGrey, kDefaultGrey, 1.f};
    product.materials.push_back(std::move(material));
  }

  PELMWebOBJPolygonCutter cutter(kCutBudget + kCutBudgetPerCorner * _cornerVertex.size());
  const auto meshEnd = [this](std::size_t m, bool faces) {
    if (m + 1 < _meshes.size()) return faces ? _meshes[m + 1].firstFace : _meshes[m + 1].firstCorner;
    return faces ? _faceCorners.size() : _cornerVertex.size();
  };
  std::uint64_t triangles = 0;
  PELMWebMeshProduct::Node root;
  root.name = PELMWebMeshSceneConverter::kUnnamedModel;
  product.nodes.push_back(std::move(root));
  for (const Object& object : _objects) {
    std::vector<std::uint32_t> shown;
    for (const std::uint32_t m : object.meshes) {
      const Mesh& mesh = _meshes[m];
      const std::size_t faceEnd = meshEnd(m, true), cornerEnd = meshEnd(m, false);
      if (faceEnd == mesh.firstFace) continue;  // a mesh without faces is none
      const auto index = static_cast<std::uint32_t>(product.meshes.size());
      shown.push_back(index);
      product.meshes.emplace_back();
      PELMWebMeshProduct::Mesh& made = product.meshes.back();
      made.material = static_cast<std::int32_t>(mesh.material == kNoMaterial ? 0 : mesh.material);
      const std::size_t corners = cornerEnd - mesh.firstCorner;
      made.positions.resize(3 * corners);
      float* out = made.positions.data();
      for (std::size_t k = mesh.firstCorner; k < cornerEnd; ++k, out += 3) {
        const float* in = _vertices.data() + 3 * std::size_t{_cornerVertex[k]};
        out[0] = in[0], out[1] = in[1], out[2] = in[2];
      }
      std::size_t meshTriangles = faceEnd - mesh.firstFace;
      if (mesh.polygons) {
        made.indices.reserve(3 * (corners - 2 * meshTriangles));
        std::uint32_t first = 0;
        cutter.StartMesh();
        for (std::size_t f = mesh.firstFace; f < faceEnd; ++f) {
          if (!cutter.Cut(made.positions.data(), first, _faceCorners[f], made.indices)) {
            _error = "a polygon too irregular for our reader's time";
            return Result::kNotOurs;
          }
          first += _faceCorners[f];
        }
        meshTriangles = made.indices.size() / 3;
        // Cut short by polygons without ears, the triangles may still be
        // the corners three by three.
        bool soup = corners == 3 * meshTriangles;
        for (std::size_t k = 0; soup && k < made.indices.size(); ++k) soup = made.indices[k] == k;
        if (soup) made.indices.clear();
      }
      triangles += meshTriangles;
      if (triangles > PELMWebMeshSceneConverter::kMaxTriangles) {
        _error = "the model has more than " + std::to_string(PELMWebMeshSceneConverter::kMaxTriangles) + " triangles";
        return Result::kBad;
      }
      if (meshTriangles == 0) {
        // Its polygons had no ear: the parser's mesh is left without faces,
        // an empty mesh of the product.
        made = PELMWebMeshProduct::Mesh();
        made.material = static_cast<std::int32_t>(mesh.material == kNoMaterial ? 0 : mesh.material);
        continue;
      }
      if (mesh.normals && normals > 0 && _anyNormals) {
        bool ok = true;
        for (std::size_t k = mesh.firstCorner; ok && k < cornerEnd; ++k)
          ok = _cornerNormal[k] == kNoNormal || _cornerNormal[k] < normals;
        if (ok) {
          made.binding = KORTriangleSet::NormalBinding::kPerVertex;
          made.normals.resize(3 * corners);
          float* n = made.normals.data();
          for (std::size_t k = mesh.firstCorner; k < cornerEnd; ++k, n += 3) {
            if (_cornerNormal[k] == kNoNormal)
              n[0] = n[1] = n[2] = 0.f;
            else
              Unit(_normals.data() + 3 * std::size_t{_cornerNormal[k]}, n);
          }
        }
      }
    }
    if (shown.empty()) {
      product.notes.push_back(PELMWebMeshSceneConverter::EmptyGroupNote(object.name));
      continue;
    }
    const auto node = static_cast<std::uint32_t>(product.nodes.size());
    product.nodes[0].children.push_back(node);
    PELMWebMeshProduct::Node instance;
    instance.name = object.name;
    instance.reference = static_cast<std::int32_t>(node + 1);
    product.nodes.push_back(std::move(instance));
    PELMWebMeshProduct::Node part;
    part.name = object.name;
    part.meshes = std::move(shown);
    product.nodes.push_back(std::move(part));
  }
  if (triangles == 0) {
    product = PELMWebMeshProduct();
    _error = "the model holds no triangle";
    return Result::kBad;
  }
  PELMWebOBJStructure::Nest(_entries, product);
  return Result::kRead;
}

}  // namespace

PELMWebOBJReader::Result PELMWebOBJReader::Read(const char* data, std::size_t size, PELMWebMeshProduct& product,
                                                std::string& error) {
  error.clear();
  if (data == nullptr || size == 0) {
    error = "the data is empty";
    return Result::kBad;
  }
  Reader reader(data, size);
  return reader.Run(product, error);
}
