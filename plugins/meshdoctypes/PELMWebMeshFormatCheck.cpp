/*
 * Decides from the bytes alone whether data may go on to a parser for its type. Check turns away
 * empty data and foreign file kinds first, then hands the rest to one test per type; the tests
 * give a bare reason, and Check wraps it in the sentence the user reads. CheckExactBinarySTL is a
 * shortcut for callers that hold just the header and the size, and it shares the foreign-kind test
 * so that both ways refuse the same openings. Nothing is kept between calls.
 */
#include "PELMWebMeshFormatCheck.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "PELMWebPLYCheck.h"
#include "PELMWebSTLCheck.h"

namespace {

// Put together byte by byte, so `p` needs no alignment and the result is the same on a host of
// either byte order: 02 01 00 00 gives 258. The caller must have four bytes at `p`.
std::uint32_t Little32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// One JSON object, checked without building it (memory bounded by the
// nesting, not by the size).
bool IsJsonObject(std::string_view text, std::string& why) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '{') {
    why = "it does not hold a JSON object";
    return false;
  }
  if (!nlohmann::json::accept(text.begin(), text.end())) {
    why = "its JSON is not well formed";
    return false;
  }
  return true;
}

bool CheckGlb(const char* data, std::size_t size, std::string& why) {
  // Twenty bytes are the 12 of the file header and the 8 of the first chunk's header, so the fixed
  // reads below and the first turn of the loop stay inside the data.
  if (size < 20 || std::memcmp(data, "glTF", 4) != 0) {
    why = "it does not open with the GLB header";
    return false;
  }
  if (Little32(data + 4) != 2) {
    why = "its GLB version is " + std::to_string(Little32(data + 4)) + ", not 2";
    return false;
  }
  const std::uint64_t length = Little32(data + 8);
  if (length != size) {
    why = "its header gives a length of " + std::to_string(length) + " bytes, but it has " + std::to_string(size);
    return false;
  }
  std::uint64_t at = 12;
  bool first = true;
  while (at < length) {
    if (length - at < 8) {
      why = "a chunk header runs past the end of the file";
      return false;
    }
    const std::uint64_t chunk = Little32(data + at);
    const std::uint32_t kind = Little32(data + at + 4);
    // Compared with what is left, which the test above keeps at 8 or more, so the subtraction
    // cannot wrap. With a length of 100 and `at` 12, a chunk may hold up to 80 bytes.
    if (chunk > length - at - 8) {
      why = "a chunk of " + std::to_string(chunk) + " bytes runs past the end of the file";
      return false;
    }
    if (first) {
      if (std::memcmp(data + at + 4, "JSON", 4) != 0) {
        why = "its first chunk is not JSON";
        return false;
      }
      if (!IsJsonObject(std::string_view(data + at + 8, static_cast<std::size_t>(chunk)), why)) return false;
    } else if (kind == Little32("JSON")) {
      why = "it has a second JSON chunk";
      return false;
    }
    first = false;
    at += 8 + chunk;
  }
  if (first) {
    why = "it has no JSON chunk";
    return false;
  }
  return true;
}

// The statements of OBJ (and of the free-form geometry it may carry).
bool IsObjStatement(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "v", "vt", "vn", "vp", "f", "fo", "l", "p", "o", "g", "s", "mg", "usemtl", "mtllib", "usemap", "maplib",
      "cstype", "deg", "bmat", "step", "curv", "curv2", "surf", "parm", "trim", "hole", "scrv", "sp", "end",
      "con", "lod", "shadow_obj", "trace_obj", "bevel", "c_interp", "d_interp", "ctech", "stech", "call", "csh"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

bool CheckObj(const char* data, std::size_t size, std::string& why) {
  // The whole text is scanned, not just the first statement, so a control byte late in the data
  // also refuses it. Bytes from 0x80 up pass, which lets UTF-8 names and comments through.
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') {
      why = "it is not text (byte " + std::to_string(c) + " at offset " + std::to_string(i) + ")";
      return false;
    }
  }
  const std::string_view text(data, size);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t start = line.find_first_not_of(" \t\r\f\v");
    if (start == std::string_view::npos || line[start] == '#') continue;
    line.remove_prefix(start);
    const std::string_view word = line.substr(0, line.find_first_of(" \t\r\f\v"));
    if (IsObjStatement(word)) return true;
    why = "its first statement \"" + std::string(word.substr(0, 32)) + "\" is not one of OBJ";
    return false;
  }
  why = "it holds no statement";
  return false;
}

// Files no model format begins with (binary STL's free header could hold
// anything, but never these): a program, an archive, a compressed file.
const char* ForeignKind(const char* data, std::size_t size) {
  // Data shorter than a signature gives a shorter piece, which compares unequal, so the tests
  // below need no length checks.
  const std::string_view head(data, std::min<std::size_t>(size, 8));
  if (head.substr(0, 4) == "\x7f" "ELF") return "it is a program";
  if (head.substr(0, 4) == std::string_view("PK\x03\x04", 4) || head.substr(0, 4) == std::string_view("PK\x05\x06", 4))
    return "it is a zip archive";
  if (head.substr(0, 2) == "\x1f\x8b") return "it is a gzip file";
  if (head.substr(0, 2) == "MZ") return "it is a program";
  return nullptr;
}

}  // namespace

bool PELMWebMeshFormatCheck::Check(const std::string& type, const char* data, std::size_t size,
                                   std::size_t& parseSize, std::string& error) {
  parseSize = size;
  std::string upper = type;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string why;
  bool ok = false;
  // The order matters: ForeignKind reads `data`, so null and empty go first, and the foreign kinds
  // must be refused before a type's own test can accept them.
  if (data == nullptr || size == 0)
    why = "it is empty";
  else if (const char* foreign = ForeignKind(data, size))
    why = foreign;
  else if (type == "stl")
    ok = PELMWebSTLCheck::Check(data, size, parseSize, why);
  else if (type == "ply")
    ok = PELMWebPLYCheck::Check(data, size, why);
  else if (type == "obj")
    ok = CheckObj(data, size, why);
  else if (type == "gltf")
    ok = IsJsonObject(std::string_view(data, size), why);
  else if (type == "glb")
    ok = CheckGlb(data, size, why);
  else
    why = "no reader knows the type";
  if (!ok) error = "the file named ." + type + " is not a" + (upper == "OBJ" || upper == "STL" ? "n " : " ") + upper + " file: " + why;
  return ok;
}

bool PELMWebMeshFormatCheck::CheckExactBinarySTL(const char* header, std::size_t headerSize, std::uint64_t size,
                                                 std::string& error) {
  error.clear();
  if (header == nullptr || headerSize < PELMWebSTLCheck::kBinaryHeaderSize) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(header) + 80;
  // Widened to 64 bits before the multiplication below, so that a large count cannot wrap round
  // and match a small size. Two triangles of 50 bytes after the 84-byte header fit a size of 184
  // and no other.
  const std::uint64_t count = std::uint64_t{b[0]} | std::uint64_t{b[1]} << 8 | std::uint64_t{b[2]} << 16 |
                              std::uint64_t{b[3]} << 24;
  // A count of zero is also left to Check, with `error` still empty.
  if (count == 0 ||
      PELMWebSTLCheck::kBinaryHeaderSize + count * PELMWebSTLCheck::kBinaryTriangleSize != size)
    return false;
  if (const char* foreign = ForeignKind(header, headerSize)) {
    error = std::string("the file named .stl is not an STL file: ") + foreign;
    return false;
  }
  return true;
}
