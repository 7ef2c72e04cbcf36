/*
 * Turns a PLY model held in memory, text or binary, into a product of one node and one mesh. The
 * header is parsed first into a list of elements with typed properties, and that list then drives
 * the body: ReadBody walks the elements in declared order and pulls their values one by one from a
 * BinarySource or a TextSource, which hide the encoding behind the same Value, Least and Left.
 * Announced counts are weighed against the bytes present before storage is reserved. Malformed
 * data ends in kBad and forms not handled here in kNotOurs, both with a reason, and the caller's
 * product is replaced only on success.
 */
#include "PELMWebPLYReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "PELMWebHugePages.h"
#include "PELMWebMeshSceneConverter.h"

namespace {

using Result = PELMWebPLYReader::Result;

enum class Type { kInt8, kUInt8, kInt16, kUInt16, kInt32, kUInt32, kFloat32, kFloat64 };
enum class Encoding { kAscii, kLittle, kBig };

// Bytes one value takes in a binary body. BinarySource both advances by this size and bounds
// announced counts with it, so a wrong size would shift every value that follows.
std::size_t SizeOf(Type type) {
  switch (type) {
    case Type::kInt8:
    case Type::kUInt8:
      return 1;
    case Type::kInt16:
    case Type::kUInt16:
      return 2;
    case Type::kInt32:
    case Type::kUInt32:
    case Type::kFloat32:
      return 4;
    case Type::kFloat64:
      return 8;
  }
  return 8;
}

// Accepts both spellings of each type, such as "uchar" and "uint8". For an unknown word it returns
// false and leaves `type` as it was.
bool TypeOf(std::string_view word, Type& type) {
  static constexpr std::pair<std::string_view, Type> kNames[] = {
      {"char", Type::kInt8},     {"int8", Type::kInt8},       {"uchar", Type::kUInt8},     {"uint8", Type::kUInt8},
      {"short", Type::kInt16},   {"int16", Type::kInt16},     {"ushort", Type::kUInt16},   {"uint16", Type::kUInt16},
      {"int", Type::kInt32},     {"int32", Type::kInt32},     {"uint", Type::kUInt32},     {"uint32", Type::kUInt32},
      {"float", Type::kFloat32}, {"float32", Type::kFloat32}, {"double", Type::kFloat64}, {"float64", Type::kFloat64}};
  for (const auto& [name, value] : kNames)
    if (word == name) {
      type = value;
      return true;
    }
  return false;
}

// What a vertex property feeds.
enum Slot { kX, kY, kZ, kNX, kNY, kNZ, kRed, kGreen, kBlue, kAlpha, kSlots, kNone = kSlots };

// The names stand in the order of the Slot enumerators, since the position found is cast straight
// to a Slot. A name outside the table gives kNone: the value is still read from the data, then
// dropped.
Slot SlotOf(std::string_view name) {
  static constexpr std::string_view kNames[kSlots] = {"x", "y", "z", "nx", "ny", "nz", "red", "green", "blue", "alpha"};
  for (int s = 0; s < kSlots; ++s)
    if (name == kNames[s]) return static_cast<Slot>(s);
  return kNone;
}

// One declared property. For a list, `type` is the type of its entries and countType that of the
// count stored before them; countType means nothing when `list` is false.
struct Property {
  std::string name;
  Type type = Type::kFloat32;
  bool list = false;
  Type countType = Type::kUInt8;
};

// One declared element. The order of `properties` is the order of the values within each item of
// the body, so it must stay as the header gave it.
struct Element {
  std::string name;
  std::uint64_t count = 0;
  std::vector<Property> properties;
};

struct Header {
  Encoding encoding = Encoding::kAscii;
  std::vector<Element> elements;
  // Offset from the start of the data to the byte after the newline of the "end_header" line.
  std::size_t dataStart = 0;
};

// Cuts a line at runs of blanks and tabs, so repeated separators give no empty words. The words
// are views into the caller's bytes, not copies. The min turns the "not found" of a last word into
// the end of the line.
std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

Result Bad(std::string& error, std::string what) {
  error = std::move(what);
  return Result::kBad;
}

// Reads line by line until "end_header", looking no further than kMaxHeaderBytes, so a header that
// never ends gives an error instead of a scan of the whole data. Elements are gathered in order,
// and a property belongs to the element declared last before it.
Result ParseHeader(const char* data, std::size_t size, Header& header, std::string& error) {
  const std::string_view text(data, std::min(size, PELMWebPLYReader::kMaxHeaderBytes));
  std::size_t at = 0;
  bool first = true, format = false;
  while (true) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      if (first) return Bad(error, "the data does not open with the \"ply\" line");
      return Bad(error, "the header has no \"end_header\" line within its first " +
                            std::to_string(PELMWebPLYReader::kMaxHeaderBytes) + " bytes");
    }
    std::string_view line = text.substr(at, end - at);
    // Headers with CRLF line ends are taken too: the search stops at the LF, and the CR left
    // before it would otherwise be part of the last word.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    if (first) {
      if (line != "ply") return Bad(error, "the data does not open with the \"ply\" line");
      first = false;
      continue;
    }
    const std::vector<std::string_view> words = Split(line);
    if (words.empty()) continue;
    const std::string_view keyword = words[0];
    const std::string shown(line.substr(0, 64));
    if (keyword == "comment" || keyword == "obj_info") continue;
    if (keyword == "end_header") {
      if (words.size() != 1) return Bad(error, "the header's last line is not \"end_header\" alone");
      // The format line may stand anywhere before this point, but without one the encoding of the
      // body would be unknown.
      if (!format) return Bad(error, "the header has no \"format\" line");
      // A binary body starts exactly here; no blank is skipped, since any byte may already belong
      // to the first value.
      header.dataStart = at;
      return Result::kRead;
    }
    if (keyword == "format") {
      if (format) return Bad(error, "the header has two \"format\" lines");
      if (words.size() != 3) return Bad(error, "the header's format line \"" + shown + "\" is not PLY");
      if (words[1] == "ascii")
        header.encoding = Encoding::kAscii;
      else if (words[1] == "binary_little_endian")
        header.encoding = Encoding::kLittle;
      else if (words[1] == "binary_big_endian")
        header.encoding = Encoding::kBig;
      else
        return Bad(error, "the header names the unknown format \"" + std::string(words[1].substr(0, 64)) + "\"");
      // Another version is not called bad data: it is declined with kNotOurs.
      if (words[2] != "1.0") {
        error = "the PLY version " + std::string(words[2].substr(0, 16)) + " is not 1.0";
        return Result::kNotOurs;
      }
      format = true;
      continue;
    }
    if (keyword == "element") {
      std::uint64_t count = 0;
      if (words.size() != 3) return Bad(error, "the header's element line \"" + shown + "\" is not PLY");
      const auto [end, ec] = std::from_chars(words[2].data(), words[2].data() + words[2].size(), count);
      // The whole word must be consumed, so "12x" is refused. A minus sign fails as well because
      // `count` is unsigned, and a number past 64 bits comes back as an error code.
      if (ec != std::errc() || end != words[2].data() + words[2].size())
        return Bad(error, "the element count in \"" + shown + "\" is not a whole number");
      // Names must be unique because ReadBody finds the vertices by name and sizes the mesh from
      // that single element.
      for (const Element& element : header.elements)
        if (element.name == words[1]) return Bad(error, "the header declares the element " + element.name + " twice");
      header.elements.push_back(Element{std::string(words[1]), count, {}});
      continue;
    }
    if (keyword == "property") {
      if (header.elements.empty()) return Bad(error, "the header has a property before any element");
      Property property;
      bool known = false;
      if (words.size() == 5 && words[1] == "list") {
        property.list = true;
        Type count;
        known = TypeOf(words[2], count) && TypeOf(words[3], property.type);
        property.countType = count;
        // A list's count says how many entries to step over, so a floating-point count type is
        // refused here, before the body is touched.
        if (known && (count == Type::kFloat32 || count == Type::kFloat64))
          return Bad(error, "the list count type in \"" + shown + "\" is not a whole number type");
        property.name = std::string(words[4]);
      } else if (words.size() == 3) {
        known = TypeOf(words[1], property.type);
        property.name = std::string(words[2]);
      }
      if (!known) return Bad(error, "the header's property line \"" + shown + "\" is not PLY");
      header.elements.back().properties.push_back(std::move(property));
      continue;
    }
    return Bad(error, "the header has a line that is not PLY: \"" + shown + "\"");
  }
}

// The values of the data part, binary.
class BinarySource {
 public:
  BinarySource(const char* at, const char* end, bool big) : _at(at), _end(end), _big(big) {}

  // Takes the next value and widens it to double, which holds every one of these types exactly,
  // 32-bit integers included. Returns false, without moving, when fewer bytes are left than the
  // type needs.
  bool Value(Type type, double& value) {
    const std::size_t n = SizeOf(type);
    if (static_cast<std::size_t>(_end - _at) < n) return false;
    unsigned char b[8];
    std::memcpy(b, _at, n);
    _at += n;
    // Bytes are reversed only when the file's order differs from the machine's. The bytes 00 00 00
    // 05 of a big-endian int32 become 05 00 00 00 on a little-endian host and load as 5.
    if (_big != (std::endian::native == std::endian::big)) std::reverse(b, b + n);
    switch (type) {
      case Type::kInt8:
        value = static_cast<std::int8_t>(b[0]);
        return true;
      case Type::kUInt8:
        value = b[0];
        return true;
      case Type::kInt16:
        value = Load<std::int16_t>(b);
        return true;
      case Type::kUInt16:
        value = Load<std::uint16_t>(b);
        return true;
      case Type::kInt32:
        value = Load<std::int32_t>(b);
        return true;
      case Type::kUInt32:
        value = Load<std::uint32_t>(b);
        return true;
      case Type::kFloat32:
        value = Load<float>(b);
        return true;
      case Type::kFloat64:
        value = Load<double>(b);
        return true;
    }
    return false;
  }

  // The fewest bytes `count` values of `type` take.
  static std::uint64_t Least(Type type, std::uint64_t count) { return count * SizeOf(type); }
  std::uint64_t Left() const { return static_cast<std::uint64_t>(_end - _at); }

 private:
  // Copies the bytes instead of casting the pointer, which keeps clear of the alignment and
  // aliasing rules.
  template <class T>
  static T Load(const unsigned char* b) {
    T value;
    std::memcpy(&value, b, sizeof value);
    return value;
  }

  const char* _at;
  const char* _end;
  bool _big;
};

// The values of the data part, text: numbers separated by white space.
class TextSource {
 public:
  TextSource(const char* at, const char* end) : _at(at), _end(end) {}

  // Ignores the declared type: each number is parsed as a double, so a fraction given for an
  // integer property is caught only where WholeUpTo checks it.
  bool Value(Type, double& value) {
    while (_at < _end && (*_at == ' ' || *_at == '\t' || *_at == '\r' || *_at == '\n')) ++_at;
    const char* start = _at;
    // from_chars does not accept a leading plus sign, so it is stepped over first.
    if (_at < _end && *_at == '+') ++_at;
    const auto [end, ec] = std::from_chars(_at, _end, value);
    if (ec != std::errc() || end == start) return false;
    _at = end;
    // A number must be followed by white space or the end of the data; "12abc" fails instead of
    // being read as 12 with the rest left for the next call.
    return _at == _end || *_at == ' ' || *_at == '\t' || *_at == '\r' || *_at == '\n';
  }

  // A number and a separator at the least.
  static std::uint64_t Least(Type, std::uint64_t count) { return count * 2; }
  // The extra one stands for the separator that the last number may lack. In "3 0 1 2" with no
  // final newline, 6 bytes follow the count, Left gives 7, and 7 / 2 allows the 3 entries.
  std::uint64_t Left() const { return static_cast<std::uint64_t>(_end - _at) + 1; }

 private:
  const char* _at;
  const char* _end;
};

// A whole number in [0, limit].
bool WholeUpTo(double value, std::uint64_t limit, std::uint64_t& out) {
  // Written as a negated comparison so that NaN is refused together with negative values. A large
  // limit can round up when cast to double, hence the second comparison, on integers, below.
  if (!(value >= 0.0) || value > static_cast<double>(limit) || value != std::floor(value)) return false;
  out = static_cast<std::uint64_t>(value);
  return out <= limit;
}

float Channel(double value, Type type) {
  const double scaled = (type == Type::kFloat32 || type == Type::kFloat64) ? value * 255.0 : value;
  return static_cast<float>(std::clamp(std::isnan(scaled) ? 0.0 : scaled, 0.0, 255.0));
}

// Checks the announced sizes, maps the vertex properties to slots, then reads each item of each
// element in file order. Values nobody wants are read as well, because the next value can only be
// found by passing over them. Faces may come before the vertices: their indices are checked
// against the declared count, not against the positions read so far.
template <class Source>
Result ReadBody(Source& source, const Header& header, PELMWebMeshProduct::Mesh& mesh, std::string& error,
                std::uint64_t& skippedFaces) {
  // Every count against the bytes present, before anything is made.
  std::uint64_t least = 0;
  const std::uint64_t present = source.Left();
  for (const Element& element : header.elements) {
    // This also bounds elements without properties, whose items take no bytes and would pass the
    // sum below with any count, leaving the item loop to run that long.
    if (element.count > present)
      return Bad(error, "the header announces " + std::to_string(element.count) + " items of element " +
                            element.name + ", more than the " + std::to_string(present) + " bytes of data");
    std::uint64_t item = 0;
    // A list is counted by its count value alone, since it may be empty. Two vertices of three
    // binary floats need 2 * 12 = 24 bytes at the least.
    for (const Property& property : element.properties)
      item += Source::Least(property.list ? property.countType : property.type, 1);
    least += element.count * item;
    if (least > present)
      return Bad(error, "the header announces more data than the " + std::to_string(present) +
                            " bytes present (element " + element.name + ")");
  }

  const Element* vertices = nullptr;
  for (const Element& element : header.elements)
    if (element.name == "vertex") vertices = &element;
  if (vertices == nullptr || vertices->count == 0) return Bad(error, "the model has no vertex");
  // Corner indices are stored in 32 bits.
  if (vertices->count > std::numeric_limits<std::uint32_t>::max()) return Bad(error, "the model has too many vertices");
  // Maps a slot to the position of its property, or -1 when there is none; slotOf below is the
  // reverse map, used while reading. A name declared twice feeds the slot from its last property.
  std::array<int, kSlots> where;
  where.fill(-1);
  for (std::size_t p = 0; p < vertices->properties.size(); ++p) {
    const Property& property = vertices->properties[p];
    const Slot slot = SlotOf(property.name);
    if (slot == kNone) continue;
    if (property.list) {
      error = "the vertex property " + property.name + " is a list";
      return Result::kNotOurs;
    }
    where[slot] = static_cast<int>(p);
  }
  if (where[kX] < 0 || where[kY] < 0 || where[kZ] < 0) return Bad(error, "the vertices have no x, y and z");
  // Normals need all three components and colours all of red, green and blue; an incomplete set is
  // read but not kept. Alpha alone is optional.
  const bool normals = where[kNX] >= 0 && where[kNY] >= 0 && where[kNZ] >= 0;
  const bool colors = where[kRed] >= 0 && where[kGreen] >= 0 && where[kBlue] >= 0;
  std::vector<Slot> slotOf(vertices->properties.size(), kNone);
  for (int s = 0; s < kSlots; ++s)
    if (where[s] >= 0 && (s < kNX || s > kNZ || normals) && (s < kRed || colors))
      slotOf[static_cast<std::size_t>(where[s])] = static_cast<Slot>(s);

  const std::size_t vertexCount = static_cast<std::size_t>(vertices->count);
  // The count has passed the check against the data, so it cannot ask for memory out of proportion
  // to the input. Reserving comes before Advise because it settles the address, and the insertions
  // below fit the reservation, so the storage does not move.
  mesh.positions.reserve(3 * vertexCount);
  PELMWebHugePages::Advise(mesh.positions.data(), 3 * vertexCount * sizeof(float));
  if (normals) mesh.normals.reserve(3 * vertexCount);
  if (colors) mesh.vertexColors.reserve(4 * vertexCount);

  std::vector<std::uint32_t> corners;
  for (const Element& element : header.elements) {
    const bool isVertex = &element == vertices;
    const bool isFace = element.name == "face";
    int indexList = -1;
    if (isFace) {
      for (std::size_t p = 0; p < element.properties.size(); ++p) {
        const Property& property = element.properties[p];
        if (property.list && (property.name == "vertex_indices" || property.name == "vertex_index"))
          indexList = static_cast<int>(p);
      }
      // Without a known index list the faces cannot be built, so the model is declined before any
      // face is read.
      if (indexList < 0) {
        error = "the faces have no vertex_indices list";
        return Result::kNotOurs;
      }
    }
    for (std::uint64_t i = 0; i < element.count; ++i) {
      // Set afresh for each item. Alpha starts at 255, so vertices without that property come out
      // opaque.
      std::array<double, kSlots> values{0, 0, 0, 0, 0, 0, 0, 0, 0, 255};
      for (std::size_t p = 0; p < element.properties.size(); ++p) {
        const Property& property = element.properties[p];
        double value = 0;
        if (!property.list) {
          if (!source.Value(property.type, value))
            return Bad(error, "the data ends or has a value that is not a number in item " + std::to_string(i) +
                                  " of element " + element.name);
          if (isVertex && slotOf[p] != kNone) values[slotOf[p]] = value;
          continue;
        }
        std::uint64_t n = 0;
        // The count is held to what the remaining bytes can carry, and Left is asked after the
        // count itself has been consumed. This stops a huge count before its entries are read.
        if (!source.Value(property.countType, value) ||
            !WholeUpTo(value, source.Left() / Source::Least(property.type, 1), n))
          return Bad(error, "a list of element " + element.name + " has a count that the data cannot hold");
        const bool keep = isFace && static_cast<int>(p) == indexList;
        corners.clear();
        for (std::uint64_t k = 0; k < n; ++k) {
          if (!source.Value(property.type, value))
            return Bad(error, "the data ends or has a value that is not a number in a list of element " + element.name);
          std::uint64_t index = 0;
          // Entries of other lists are read only to move the source past them.
          if (!keep) continue;
          // The subtraction cannot wrap, since a model with no vertex was refused above. With 8
          // vertices, 7 passes while 8, -1 and 2.5 are refused.
          if (!WholeUpTo(value, vertices->count - 1, index))
            return Bad(error, "a face names vertex " + std::to_string(value) + " of a model of " +
                                  std::to_string(vertices->count) + " vertices");
          corners.push_back(static_cast<std::uint32_t>(index));
        }
        if (!keep) continue;
        // A point or an edge makes no triangle. It is counted for the note in the product and does
        // not make the model bad.
        if (corners.size() < 3) {
          ++skippedFaces;
          continue;
        }
        // A polygon of n corners gives n - 2 triangles, and the limit is tested before they are
        // added, so the index array does not grow past it.
        if ((mesh.indices.size() + 3 * (corners.size() - 2)) / 3 > PELMWebMeshSceneConverter::kMaxTriangles)
          return Bad(error, "the model has more than " + std::to_string(PELMWebMeshSceneConverter::kMaxTriangles) +
                                " triangles");
        // Cuts the polygon as a fan around its first corner, keeping the winding: 4 5 6 7 becomes
        // 4 5 6 and 4 6 7.
        for (std::size_t k = 1; k + 1 < corners.size(); ++k)
          mesh.indices.insert(mesh.indices.end(), {corners[0], corners[k], corners[k + 1]});
      }
      if (!isVertex) continue;
      mesh.positions.insert(mesh.positions.end(), {static_cast<float>(values[kX]), static_cast<float>(values[kY]),
                                                   static_cast<float>(values[kZ])});
      if (normals) {
        const double length = std::sqrt(values[kNX] * values[kNX] + values[kNY] * values[kNY] + values[kNZ] * values[kNZ]);
        // Normals are brought to unit length; one of length zero stays zero instead of being
        // divided by zero.
        const double scale = length > 0.0 && std::isfinite(length) ? 1.0 / length : 0.0;
        mesh.normals.insert(mesh.normals.end(), {static_cast<float>(values[kNX] * scale),
                                                 static_cast<float>(values[kNY] * scale),
                                                 static_cast<float>(values[kNZ] * scale)});
      }
      if (colors) {
        const auto& props = vertices->properties;
        for (int s = kRed; s <= kAlpha; ++s) {
          // A missing alpha is treated as an integer channel so that its default of 255 is not
          // scaled.
          const Type type = where[s] >= 0 ? props[static_cast<std::size_t>(where[s])].type : Type::kUInt8;
          mesh.vertexColors.push_back(static_cast<std::uint8_t>(Channel(values[s], type)));
        }
      }
    }
  }
  // Reached by point clouds and by models whose faces were all skipped.
  if (mesh.indices.empty()) return Bad(error, "the model holds no triangle");
  mesh.binding = normals ? KORTriangleSet::NormalBinding::kPerVertex : KORTriangleSet::NormalBinding::kPerTriangle;
  return Result::kRead;
}

}  // namespace

// Runs the header, then the body with the source that fits the encoding. The mesh is built in a
// local and moved into a fresh product at the end, so after kBad or kNotOurs the caller's product
// is as it was.
PELMWebPLYReader::Result PELMWebPLYReader::Read(const char* data, std::size_t size, PELMWebMeshProduct& product,
                                                std::string& error) {
  if (data == nullptr || size == 0) return Bad(error, "the data is empty");
  Header header;
  const Result parsed = ParseHeader(data, size, header, error);
  if (parsed != Result::kRead) return parsed;
  // Looked for before the body is read, so that a model with strips is declined as a whole and not
  // returned with only its plain faces.
  for (const Element& element : header.elements)
    if (element.name == "tristrips") {
      error = "the model is made of triangle strips";
      return Result::kNotOurs;
    }
  PELMWebMeshProduct::Mesh mesh;
  std::uint64_t skipped = 0;
  const char* body = data + header.dataStart;
  Result result;
  if (header.encoding == Encoding::kAscii) {
    TextSource source(body, data + size);
    result = ReadBody(source, header, mesh, error, skipped);
  } else {
    BinarySource source(body, data + size, header.encoding == Encoding::kBig);
    result = ReadBody(source, header, mesh, error, skipped);
  }
  if (result != Result::kRead) return result;
  product = PELMWebMeshProduct();
  product.meshes.push_back(std::move(mesh));
  PELMWebMeshProduct::Node root;
  // The single node refers to the mesh by its index in product.meshes.
  root.meshes.push_back(0);
  product.nodes.push_back(std::move(root));
  if (skipped > 0)
    product.notes.push_back(std::to_string(skipped) + " faces of fewer than three corners were left out");
  return Result::kRead;
}
