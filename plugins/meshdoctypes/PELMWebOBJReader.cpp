#include "PELMWebOBJReader.h"

#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

#include "PELMWebOBJModel.h"

namespace {

using Result = PELMWebOBJReader::Result;

// The parser reads models of fewer bytes as none.
constexpr std::size_t kMinBytes = 16;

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
  Result Numbers(float* into, int least, int most, int& count);
  Result Face();

  const char* _at;
  const char* _end;
  std::size_t _size;
  std::size_t _line = 1;
  std::string _error;
  PELMWebOBJModel _model;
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

// At least `least` numbers of a "v", "vt" or "vn" line and at most `most`
// (3), into `into`; their count in `count`.
Result Reader::Numbers(float* into, int least, int most, int& count) {
  const char* p = _at;
  float* values = into;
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
  count = n;
  _at = p;
  return Result::kRead;
}

Result Reader::Face() {
  const char* p = _at;
  const std::size_t firstCorner = _model.BeginFace();
  const auto vertices = static_cast<std::int64_t>(_model.Vertices());
  const auto normals = static_cast<std::int64_t>(_model.Normals());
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
    if (c == '\\' && (p + 1 == _end || IsLineEnd(p[1]) || p[1] == '\0' || p[1] == '\f'))
      return NotOurs("a line continued on the next");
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
    if (slot == 1 && _model.TexCoords() == 0 && normals > 0) slot = 2;
    if (slot > 2) return NotOurs("a corner of more than three indices");
    const std::int64_t index = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    if (slot == 0) {
      const std::int64_t vertex = negative ? vertices + index : index - 1;
      if (vertex < 0) return Bad("the index " + std::to_string(index) + " counts back past the first vertex");
      if (_model.Corners() == PELMWebOBJReader::kMaxCorners)
        return Bad("the model has more than " + std::to_string(PELMWebOBJReader::kMaxCorners) + " face corners");
      _model.AddCorner(static_cast<std::uint32_t>(vertex));
    } else if (slot == 2) {
      hasNormal = true;
      const std::int64_t normal = negative ? normals + index : index - 1;
      _model.AddFaceNormal(normal < 0 ? PELMWebOBJModel::kNormalBefore : static_cast<std::uint32_t>(normal));
    }
  }
  _at = p;
  const std::size_t corners = _model.Corners() - firstCorner;
  if (corners == 0) return Result::kRead;  // the parser ignores an empty face
  if (corners < 3) return NotOurs("a face of fewer than three corners");
  _model.AddFace(firstCorner, hasNormal);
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
  if (keyword == "f") return Face();
  const bool vertex = keyword == "v", normal = keyword == "vn";
  if (vertex || normal || keyword == "vt") {
    float xyz[3];
    int count = 0;
    const Result read = Numbers(xyz, vertex || normal ? 3 : 2, 3, count);
    if (read != Result::kRead) return read;
    if (vertex)
      _model.AddVertex(xyz);
    else if (normal)
      _model.AddNormal(xyz);
    else
      _model.AddTexCoord();
    return Result::kRead;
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
      _model.ObjectNamed(name);
    else if (group)
      _model.Group(name);
    else
      _model.UseMaterial(name);
    if (object || group) _model.Entry(Trimmed(name), group);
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
  if (result == Result::kRead) result = _model.ToProduct(product, _error);
  if (result != Result::kRead) {
    product = PELMWebMeshProduct();
    error = std::move(_error);
  }
  return result;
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
