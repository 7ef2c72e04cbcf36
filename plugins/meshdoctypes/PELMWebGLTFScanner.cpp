/*
 * Turns the JSON text of a glTF model into flat tables in one forward pass, without building a
 * JSON tree. Lists nested in an object go into vectors shared by the whole document, and their
 * owner keeps the position of its first entry and a count. References between tables stay plain
 * indices, not checked here against the table they point into. The first refusal ends the pass and
 * settles both result and message. Strings are stored as written, and Decode resolves their
 * escapes separately.
 */
#include "PELMWebGLTFScanner.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "PELMWebJsonSteps.h"
#include "PELMWebMeshSceneConverter.h"

namespace {

using Document = PELMWebGLTFDocument;
using Result = PELMWebGLTFScanner::Result;

// Offsets and lengths are read as the parser reads them, as 32-bit signed
// integers; larger ones are not ours.
constexpr std::uint64_t kMaxSize = std::numeric_limits<std::int32_t>::max();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The reading methods share the cursor `_p` and return false to stop the whole scan. A false may
// come with a verdict already stored by NotOurs or Bad, or without one when the JSON itself did
// not parse; Run tells the two apart.
class Scanner {
 public:
  // Keeps pointers into `text` and a reference to `document`, so both must outlive the scanner.
  // The cursor and the verdict are not reset, so one scanner serves one Run.
  Scanner(std::string_view text, Document& document)
      : _p(text.data()), _end(text.data() + text.size()), _doc(document) {}

  // Success needs both a complete top-level object and nothing but blanks after it. `error` is
  // left untouched on success.
  Result Run(std::string& error) {
    const bool read = Top();
    if (read && (Blank(), _p == _end)) return Result::kScanned;
    // Reached without a verdict when a syntax step failed or text follows the closing brace. It is
    // reported as not ours rather than bad, so that the model parser may still try the data.
    if (_result == Result::kScanned) NotOurs("its JSON is not read by our reader");
    error = std::move(_error);
    return _result;
  }

 private:
  // The verdicts: false, for the callers to return.
  bool NotOurs(std::string why) {
    // The first verdict stays, so the message names the cause that stopped the scan and not a
    // later consequence of it.
    if (_result == Result::kScanned) {
      _result = Result::kNotOurs;
      _error = std::move(why);
    }
    return false;
  }
  bool Bad(std::string why) {
    if (_result == Result::kScanned) {
      _result = Result::kBad;
      _error = std::move(why);
    }
    return false;
  }

  void Blank() { PELMWebJsonSteps::Blank(_p, _end); }
  bool Is(char c) { return PELMWebJsonSteps::Is(_p, _end, c); }
  // Moves the cursor past blanks but not past the character it returns. At the end of the text it
  // gives a zero character, which matches none of the characters the callers test for.
  char Peek() {
    Blank();
    return _p < _end ? *_p : '\0';
  }

  // A string: its raw text, and whether it holds escapes.
  bool String(Document::Text& out) {
    if (!PELMWebJsonSteps::String(_p, _end, out.raw)) return false;
    out.present = true;
    // Remembering whether a backslash occurs lets Decode copy the common, unescaped string in one
    // step.
    out.escaped = std::memchr(out.raw.data(), '\\', out.raw.size()) != nullptr;
    return true;
  }

  // The text of a number (or of a word: true, false, null).
  std::string_view Token() { return PELMWebJsonSteps::Token(_p, _end); }

  // Steps over one value of any kind, nested to any depth, without
  // recursion.
  bool Skip() { return PELMWebJsonSteps::Skip(_p, _end); }

  // An object: `field(key, seen)` reads the value of each key; `seen` holds
  // one bit per key the field function marks (a key given twice is not
  // ours: the parser takes the first, JSON readers differ).
  template <class Field>
  bool Object(Field&& field) {
    if (!Is('{')) return NotOurs("an object of the model is not a JSON object");
    if (Is('}')) return true;
    // Each object, nested ones too, starts with its own empty mask, so bits need to differ only
    // among the keys of one field function.
    std::uint32_t seen = 0;
    do {
      Document::Text key;
      if (!String(key) || !Is(':')) return false;
      if (key.escaped) return NotOurs("a key of the model is written with escapes");
      if (!field(key.raw, seen)) return false;
    } while (Is(','));
    return Is('}');
  }
  bool Once(std::uint32_t& seen, std::uint32_t bit) {
    // Callers put this before the read, joined by &&, so a repeated key stops the scan before its
    // value can overwrite or extend what the first one stored.
    if ((seen & bit) != 0) return NotOurs("a key is given twice in an object of the model");
    seen |= bit;
    return true;
  }
  // An array: `item()` reads each element.
  template <class Item>
  bool Array(Item&& item) {
    if (!Is('[')) return NotOurs("an array of the model is not a JSON array");
    if (Is(']')) return true;
    do {
      if (!item()) return false;
    } while (Is(','));
    return Is(']');
  }

  // An index: its value, kInvalid for any other value (stepped over).
  bool Index(std::int64_t& out) {
    const char c = Peek();
    // A string, object or word in place of an index does not fail here. Callers that need a real
    // index test the sign afterwards, through Valid or Size.
    if (!IsDigit(c) && c != '-') {
      out = Document::kInvalid;
      return Skip();
    }
    const std::string_view token = Token();
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    // The whole token must be plain digits: "3" gives 3, while "3.0" and "3e1" leave characters
    // unread and "-1" is refused by the unsigned conversion. The upper bound is 4294967295, which
    // still fits the signed 64-bit result without turning negative.
    out = ec == std::errc() && end == token.data() + token.size() && IsDigit(token[0]) &&
                  value <= std::numeric_limits<std::uint32_t>::max()
              ? static_cast<std::int64_t>(value)
              : Document::kInvalid;
    return !token.empty();
  }
  // A count or size of at most `limit`; another value is not ours.
  bool Size(std::uint64_t& out, std::uint64_t limit) {
    // Reads through Index, so a `limit` above the 32-bit unsigned maximum would have no effect.
    // With kMaxSize, 2147483647 passes and 2147483648 is refused.
    std::int64_t value = 0;
    if (!Index(value)) return false;
    if (value < 0 || static_cast<std::uint64_t>(value) > limit)
      return NotOurs("a count or size of the model is not a whole number the reader takes");
    out = static_cast<std::uint64_t>(value);
    return true;
  }
  bool Number(float& out) {
    const char c = Peek();
    if (!IsDigit(c) && c != '-') return NotOurs("a number of the model is not a number");
    const std::string_view token = Token();
    double value = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    // from_chars reports a value such as 1e400 as out of range, but accepts "-inf", whose first
    // character passes the test above; isfinite refuses that one.
    if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(value))
      return NotOurs("a number of the model is not one the reader takes");
    out = static_cast<float>(value);
    return true;
  }
  // Exactly N numbers; another length is not ours (the parser ignores it).
  template <std::size_t N>
  bool Numbers(float (&out)[N]) {
    std::size_t n = 0;
    // The length is tested before the write, so for N = 3 a fourth element is refused without
    // touching memory past `out`. A failure can leave `out` partly filled, which is harmless to
    // the result because the whole scan then fails.
    if (!Array([&] { return n < N ? Number(out[n++]) : NotOurs("an array of numbers of the model is too long"); }))
      return false;
    return n == N || NotOurs("an array of numbers of the model is too short");
  }
  // Testing for the quote first gives a wrong type its own message instead of the general one from
  // Run.
  bool Name(Document::Text& out) {
    if (Peek() != '"') return NotOurs("a name of the model is not a string");
    return String(out);
  }
  // Appends to what `out` already holds, since several owners share one vector. An element that is
  // not an index is kept as kInvalid, so the number of entries matches the JSON array.
  bool Indices(std::vector<std::int64_t>& out) {
    return Array([&] {
      out.push_back(0);
      return Index(out.back());
    });
  }

  bool ReadNode() {
    // Past the bound the nodes are only counted, for the reason.
    if (_doc.nodes.size() >= PELMWebMeshSceneConverter::kMaxNodes) {
      ++_extraNodes;
      return Skip();
    }
    // The entry is appended before its keys are read, and the lambda fills it through back().
    // Nodes name their children by index, so reading one node adds no other and the nesting of
    // calls stays fixed however deep the tree is.
    _doc.nodes.emplace_back();
    return Object([&](std::string_view key, std::uint32_t& seen) {
      Document::Node& node = _doc.nodes.back();
      if (key == "name") return Once(seen, 1) && Name(node.name);
      if (key == "children") {
        if (!Once(seen, 2)) return false;
        node.firstChild = static_cast<std::uint32_t>(_doc.children.size());
        if (!Indices(_doc.children)) return false;
        // The children just appended are those past firstChild. With 5 entries there before and
        // "children": [7, 8], firstChild is 5 and childCount becomes 2.
        _doc.nodes.back().childCount = static_cast<std::uint32_t>(_doc.children.size()) - _doc.nodes.back().firstChild;
        return true;
      }
      // No Valid here: a value that is not an index is stored as kInvalid and the scan goes on,
      // unlike for the attributes of a primitive.
      if (key == "mesh") return Once(seen, 4) && Index(node.mesh);
      // The flag is set last in the && chain, so it is true only once the full array has been
      // read. The same holds for the three placements below.
      if (key == "matrix") return Once(seen, 8) && Numbers(node.matrix) && (node.hasMatrix = true);
      if (key == "translation") return Once(seen, 16) && Numbers(node.translation) && (node.hasTranslation = true);
      if (key == "rotation") return Once(seen, 32) && Numbers(node.rotation) && (node.hasRotation = true);
      if (key == "scale") return Once(seen, 64) && Numbers(node.scale) && (node.hasScale = true);
      // The mere presence of the key refuses the model, whatever its value.
      if (key == "skin") return NotOurs("a node of the model is skinned");
      return Skip();
    });
  }

  bool ReadPrimitive() {
    _doc.primitives.emplace_back();
    return Object([&](std::string_view key, std::uint32_t& seen) {
      Document::Primitive& primitive = _doc.primitives.back();
      if (key == "indices") return Once(seen, 1) && Index(primitive.indices);
      if (key == "material") return Once(seen, 2) && Index(primitive.material);
      if (key == "mode") {
        std::uint64_t mode = 0;
        if (!Once(seen, 4) || !Size(mode, kMaxSize)) return false;
        // Runs only when the key is given; a primitive without a mode passes, since glTF then
        // means triangles, which is mode 4.
        return mode == 4 || NotOurs("a primitive of the model is not made of triangles");
      }
      if (key == "targets") return NotOurs("a primitive of the model has morph targets");
      if (key != "attributes") return Skip();
      if (!Once(seen, 8)) return false;
      // The attributes form an object of their own with a separate mask, so bits 1 and 2 can be
      // used again here without clashing with "indices" and "material".
      return Object([&](std::string_view name, std::uint32_t& attributes) {
        Document::Primitive& p = _doc.primitives.back();
        if (name == "POSITION") return Once(attributes, 1) && Index(p.position) && Valid(p.position);
        if (name == "NORMAL") return Once(attributes, 2) && Index(p.normal) && Valid(p.normal);
        // The parser takes names by their beginnings ("NORMAL_0" is a
        // normal): those that begin as what it reads are not ours.
        if (name.rfind("POSITION", 0) == 0 || name.rfind("NORMAL", 0) == 0 || name.rfind("COLOR", 0) == 0)
          return NotOurs("a primitive of the model has the attribute \"" + std::string(name) + "\"");
        // Attributes that do not begin like the ones above, such as texture coordinates or
        // tangents, are dropped without a word.
        return Skip();
      });
    });
  }
  // An attribute's accessor must be an index for the reader to take it.
  bool Valid(std::int64_t index) { return index >= 0 || NotOurs("an attribute of the model names no accessor"); }

  bool ReadMesh() {
    _doc.meshes.emplace_back();
    // Set before any key is read, so a mesh without primitives still has a start within the shared
    // vector.
    _doc.meshes.back().firstPrimitive = static_cast<std::uint32_t>(_doc.primitives.size());
    return Object([&](std::string_view key, std::uint32_t& seen) {
      if (key == "name") return Once(seen, 1) && Name(_doc.meshes.back().name);
      if (key != "primitives") return Skip();
      if (!Once(seen, 2) || !Array([&] { return ReadPrimitive(); })) return false;
      Document::Mesh& mesh = _doc.meshes.back();
      mesh.primitiveCount = static_cast<std::uint32_t>(_doc.primitives.size()) - mesh.firstPrimitive;
      return true;
    });
  }

  bool ReadMaterial() {
    _doc.materials.emplace_back();
    return Object([&](std::string_view key, std::uint32_t& seen) {
      if (key == "name") return Once(seen, 1) && Name(_doc.materials.back().name);
      // Textures, emission and the other material settings are ignored, and a material without a
      // base colour factor keeps the default of its entry.
      if (key != "pbrMetallicRoughness") return Skip();
      return Once(seen, 2) && Object([&](std::string_view field, std::uint32_t& fields) {
               if (field != "baseColorFactor") return Skip();
               return Once(fields, 1) && Numbers(_doc.materials.back().baseColor);
             });
    });
  }

  bool ReadAccessor() {
    _doc.accessors.emplace_back();
    return Object([&](std::string_view key, std::uint32_t& seen) {
      Document::Accessor& a = _doc.accessors.back();
      if (key == "bufferView") return Once(seen, 1) && Index(a.bufferView) && Valid(a.bufferView);
      if (key == "byteOffset") return Once(seen, 2) && Size(a.byteOffset, kMaxSize);
      // A count may go up to the 32-bit unsigned maximum, about twice what offsets and lengths may
      // reach.
      if (key == "count") return Once(seen, 4) && Size(a.count, std::numeric_limits<std::uint32_t>::max());
      if (key == "componentType") {
        std::uint64_t type = 0;
        if (!Once(seen, 8) || !Size(type, kMaxSize)) return false;
        // The cast loses nothing, as Size has limited the value to kMaxSize. Which component types
        // are usable is not decided here.
        a.componentType = static_cast<std::uint32_t>(type);
        return true;
      }
      if (key == "type") {
        Document::Text type;
        if (!Once(seen, 16) || !Name(type)) return false;
        // Pairs each type with the numbers in one element, so a MAT3 counts 9. The comparison is
        // on raw text, so a type written with escapes matches none and is refused below.
        static constexpr std::pair<std::string_view, std::uint32_t> kTypes[] = {
            {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT2", 4}, {"MAT3", 9}, {"MAT4", 16}};
        for (const auto& [text, components] : kTypes)
          if (type.raw == text) {
            a.components = components;
            return true;
          }
        return NotOurs("an accessor of the model has the type \"" + std::string(type.raw) + "\"");
      }
      if (key == "sparse") return NotOurs("an accessor of the model is sparse");
      return Skip();
    });
  }

  bool ReadBufferView() {
    _doc.bufferViews.emplace_back();
    return Object([&](std::string_view key, std::uint32_t& seen) {
      Document::BufferView& v = _doc.bufferViews.back();
      if (key == "buffer") return Once(seen, 1) && Index(v.buffer) && Valid(v.buffer);
      // Offset and length are each at most 2147483647, so adding them in 64 bits cannot overflow.
      // Whether the range lies inside its buffer is not checked here.
      if (key == "byteOffset") return Once(seen, 2) && Size(v.byteOffset, kMaxSize);
      if (key == "byteLength") return Once(seen, 4) && Size(v.byteLength, kMaxSize);
      if (key == "byteStride") return Once(seen, 8) && Size(v.byteStride, kMaxSize);
      return Skip();
    });
  }

  bool ReadBuffer() {
    _doc.buffers.emplace_back();
    return Object([&](std::string_view key, std::uint32_t& seen) {
      Document::Buffer& b = _doc.buffers.back();
      if (key == "byteLength") {
        // Size fills an unsigned value while the field is signed, hence the local. The limit keeps
        // the cast from turning negative.
        std::uint64_t length = 0;
        if (!Once(seen, 1) || !Size(length, kMaxSize)) return false;
        b.byteLength = static_cast<std::int64_t>(length);
        return true;
      }
      if (key == "uri") return Once(seen, 2) && Name(b.uri);
      return Skip();
    });
  }

  bool ReadScene() {
    _doc.scenes.emplace_back();
    _doc.scenes.back().firstNode = static_cast<std::uint32_t>(_doc.sceneNodes.size());
    return Object([&](std::string_view key, std::uint32_t& seen) {
      if (key != "nodes") return Skip();
      if (!Once(seen, 1) || !Indices(_doc.sceneNodes)) return false;
      Document::Scene& scene = _doc.scenes.back();
      scene.nodeCount = static_cast<std::uint32_t>(_doc.sceneNodes.size()) - scene.firstNode;
      return true;
    });
  }

  // Used and required extensions are appended to the same list, so a name given in both stands
  // there twice and the list does not tell which key it came from.
  bool ReadNames() {
    return Array([&] {
      Document::Text name;
      if (!Name(name)) return false;
      _doc.extensions.push_back(name.raw);
      return true;
    });
  }

  // A list the reader does not read: whether it holds anything.
  bool NonEmpty(bool& any) {
    if (Peek() != '[') return NotOurs("a list of the model is not a JSON array");
    // Looks one character past the bracket and then puts the cursor back, so that Skip steps over
    // the list as a whole. Skins and animations share `any`, so an empty list must not clear what
    // the other has set.
    const char* open = _p++;
    any = any || Peek() != ']';
    _p = open;
    return Skip();
  }

  // Top-level keys may come in any order because tables refer to each other by index and nothing
  // is resolved during the scan.
  bool Top() {
    return Object([&](std::string_view key, std::uint32_t& seen) {
      if (key == "nodes") {
        if (!Once(seen, 1) || !Array([&] { return ReadNode(); })) return false;
        // Tested after the whole array so that the message can give the full number of nodes,
        // stored and merely counted.
        return _extraNodes == 0 ||
               Bad("the model has " + std::to_string(_doc.nodes.size() + _extraNodes) + " nodes, more than " +
                   std::to_string(PELMWebMeshSceneConverter::kMaxNodes));
      }
      if (key == "meshes") return Once(seen, 2) && Array([&] { return ReadMesh(); });
      if (key == "materials") return Once(seen, 4) && Array([&] { return ReadMaterial(); });
      if (key == "accessors") return Once(seen, 8) && Array([&] { return ReadAccessor(); });
      if (key == "bufferViews") return Once(seen, 16) && Array([&] { return ReadBufferView(); });
      if (key == "buffers") return Once(seen, 32) && Array([&] { return ReadBuffer(); });
      if (key == "scenes") return Once(seen, 64) && Array([&] { return ReadScene(); });
      if (key == "scene") {
        if (!Once(seen, 128) || !Index(_doc.scene)) return false;
        // Tested only when the key is present; a model without it keeps the default of the
        // document.
        return _doc.scene >= 0 || NotOurs("the model's scene is not an index");
      }
      if (key == "asset") {
        return Once(seen, 256) && Object([&](std::string_view field, std::uint32_t& fields) {
                 if (field != "version") return Skip();
                 // The version is stored as text and not compared with anything here.
                 return Once(fields, 1) && Name(_doc.version);
               });
      }
      if (key == "extensionsUsed") return Once(seen, 512) && ReadNames();
      if (key == "extensionsRequired") return Once(seen, 1024) && ReadNames();
      if (key == "skins") return Once(seen, 2048) && NonEmpty(_doc.skinsOrAnimations);
      if (key == "animations") return Once(seen, 4096) && NonEmpty(_doc.skinsOrAnimations);
      return Skip();
    });
  }

  // The position of the next unread character. The JSON steps advance it, and NonEmpty is the one
  // place that moves it back.
  const char* _p;
  const char* _end;
  Document& _doc;
  // kScanned doubles as "no verdict yet", which is what NotOurs, Bad and Run test.
  Result _result = Result::kScanned;
  std::string _error;
  std::size_t _extraNodes = 0;
};

// Appends the code point `c` as UTF-8.
void AppendUtf8(std::uint32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Lead bits mark the length and each following byte carries six bits: 0xE9 becomes 0xC0 | 3
    // and 0x80 | 0x29, that is C3 A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Reads exactly four hex digits starting at `at`, in either case, so "00e9" gives 0xE9. Too few
// characters or another character gives false, and `out` may then hold a partial value.
bool Hex4(std::string_view text, std::size_t at, std::uint32_t& out) {
  if (at + 4 > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    const int digit = IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    out = out << 4 | static_cast<std::uint32_t>(digit);
  }
  return true;
}

}  // namespace

// Clears the document first, so nothing of an earlier scan remains. After any result but kScanned
// it holds whatever was read up to the stop, and should not be used as a model.
PELMWebGLTFScanner::Result PELMWebGLTFScanner::Scan(std::string_view text, PELMWebGLTFDocument& document,
                                                    std::string& error) {
  document = PELMWebGLTFDocument();
  return Scanner(text, document).Run(error);
}

// Resolves JSON escapes into UTF-8. On false, `out` may hold the part decoded before the faulty
// escape.
bool PELMWebGLTFScanner::Decode(const PELMWebGLTFDocument::Text& text, std::string& out) {
  if (!text.escaped) {
    out.assign(text.raw);
    return true;
  }
  out.clear();
  const std::string_view raw = text.raw;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      // Bytes outside escapes are copied unchanged, so UTF-8 in the text passes through without
      // being checked.
      out += raw[i];
      continue;
    }
    // Moves on to the character that selects the escape; a backslash at the very end has none.
    if (++i >= raw.size()) return false;
    switch (raw[i]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t c = 0;
        if (!Hex4(raw, i + 1, c)) return false;
        // Leaves `i` on the last hex digit, and the loop's own increment then steps past it.
        i += 4;
        // The second half of a surrogate pair without a first half before it stands for no
        // character.
        if (c >= 0xDC00 && c <= 0xDFFF) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
          // A surrogate pair, both halves escaped.
          std::uint32_t low = 0;
          // With `i` on the last digit of the first half, the backslash is at i + 1, the u at i +
          // 2 and the digits at i + 3 to i + 6, which is why `i` then advances by 6.
          if (i + 2 >= raw.size() || raw[i + 1] != '\\' || raw[i + 2] != 'u' || !Hex4(raw, i + 3, low) ||
              low < 0xDC00 || low > 0xDFFF)
            return false;
          i += 6;
          // Each half carries ten bits. For D83D and DE00: 0x3D << 10 is 0xF400, plus 0x200 and
          // 0x10000 gives 0x1F600, written as the four bytes F0 9F 98 80.
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(c, out);
        break;
      }
      default:
        return false;
    }
  }
  return true;
}
