/*
 * Turns glTF 2.0 data into a PELMWebMeshProduct, or reports it as bad or as not for this reader.
 * Read cuts a binary file into JSON and body, has the scanner fill a Document, and runs a Reader
 * over it. The Reader's passes depend on their order: the graph check validates indices that later
 * passes use without testing, the ordering pass gives meshes and materials their slots, then the
 * arrays are filled, and last the tree is built from the slots and triangle counts. The first
 * failure ends the run, and Read then empties the product.
 */
#include "PELMWebGLTFReader.h"

// The parser's matrix and quaternion types (header code only): placements
// are composed with the very arithmetic the parser uses, so that both give
// the same numbers.
#include <assimp/types.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "PELMWebFreshPages.h"
#include "PELMWebGLTFCheck.h"
#include "PELMWebGLTFDocument.h"
#include "PELMWebGLTFScanner.h"
#include "PELMWebMeshSceneConverter.h"

namespace {

using Document = PELMWebGLTFDocument;
using Result = PELMWebGLTFReader::Result;

// The glTF component type of a 32-bit float, the one type taken for positions and normals.
constexpr std::uint32_t kFloat = 5126;
// In bytes, measured after the escapes are decoded and the text is cut at a NUL.
constexpr std::size_t kMaxName = 1000;

// Reads byte by byte, so neither the host's byte order nor the alignment of `p` matters.
std::uint32_t Little32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// Bytes per component of a glTF component type: 8-bit integers, 16-bit integers, then the unsigned
// 32-bit integer and the float. Zero marks a type that is not listed, which Access answers with
// kNotOurs.
std::uint32_t ComponentSize(std::uint32_t type) {
  switch (type) {
    case 5120:
    case 5121:
      return 1;
    case 5122:
    case 5123:
      return 2;
    case 5125:
    case 5126:
      return 4;
    default:
      return 0;
  }
}

// Extensions that change nothing the product holds (materials' other
// properties, textures, lights); any other may change the geometry.
bool Harmless(std::string_view name) {
  static constexpr std::string_view kNames[] = {"KHR_texture_transform", "KHR_texture_basisu", "EXT_texture_webp",
                                                "MSFT_texture_dds", "KHR_lights_punctual", "KHR_xmp_json_ld"};
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: any
  // KHR_materials_ name passes.
  return name.rfind("KHR_materials_", 0) == 0 || std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Strict base64 (RFC 4648, padded); false for anything else.
bool DecodeBase64(std::string_view in, std::string& out) {
  if (in.size() % 4 != 0) return false;
  // Built once, on the first call. Bytes that are no base64 digit keep -1, and so does '=', which
  // makes padding in a wrong place fail like any other bad character.
  static const auto kTable = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(digits[i])] = static_cast<std::int8_t>(i);
    return table;
  }();
  std::size_t padding = 0;
  // One or two '=' at the end each take a byte off the result: "QQ==" is one group of four with
  // padding 2, so 3 - 2 = 1 byte.
  if (!in.empty() && in.back() == '=') padding = in.size() >= 2 && in[in.size() - 2] == '=' ? 2 : 1;
  out.resize(in.size() / 4 * 3 - padding);
  std::size_t at = 0;
  for (std::size_t i = 0; i < in.size(); i += 4) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = in[i + k];
      // A '=' counts as padding only in the last group and only in its last `padding` places. In
      // "Q=Q=" the padding is 1, so the '=' at k = 1 goes to the table, gives -1 and fails the
      // text.
      const bool pad = c == '=' && i + 4 == in.size() && k >= 4 - padding;
      const int digit = pad ? 0 : kTable[static_cast<unsigned char>(c)];
      if (digit < 0) return false;
      v = v << 6 | static_cast<std::uint32_t>(digit);
    }
    // Four digits of 6 bits make three bytes, highest first: "TWFu" is 19, 22, 5, 46, which join
    // to 0x4D616E, the bytes of "Man".
    const char bytes[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    // The bound on `at` drops the bytes that stand for padding in the last group.
    for (std::size_t k = 0; k < 3 && at < out.size(); ++k) out[at++] = bytes[k];
  }
  return true;
}

// The parser's name for an object without one is its place in its array,
// "nodes[3]"; the product's is "node3" (as PELMWebMeshSceneConverter gives
// it, which also renames a node the file calls "nodes[3]").
std::string ProductName(std::string name, std::string_view array, std::string_view single) {
  // The size test asks for at least one character between the brackets. For "nodes[3]" with array
  // "nodes", 8 is more than 7 and the digits are the one character at position 6, giving "node3";
  // "nodes[]" has 7 and comes back unchanged.
  if (name.size() <= array.size() + 2 || name.compare(0, array.size(), array) != 0 || name[array.size()] != '[' ||
      name.back() != ']')
    return name;
  const std::string digits = name.substr(array.size() + 1, name.size() - array.size() - 2);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return name;
  return std::string(single) + digits;
}

// Room for `count` elements in a fresh array, its pages made at once
// before it is written.
template <class T>
void Prefault(std::vector<T>& array, std::size_t count) {
  // The capacity is taken first because the pages must be those of the final storage: an assign of
  // up to `count` elements afterwards writes into it without allocating again.
  array.reserve(count);
  PELMWebFreshPages::Make(array.data(), count * sizeof(T));
}

// A mesh's unit normal, as the converter makes it.
void Unit(const float* in, float* out) {
  // A vector whose squared length is within 0.0001 of 1 is copied bit for bit, so normals that are
  // already unit length pick up no rounding. Others are divided by their length: (0, 3, 4) has
  // length 5 and becomes (0, 0.6, 0.8).
  const float squared = in[0] * in[0] + in[1] * in[1] + in[2] * in[2];
  if (squared > 0.9999f && squared < 1.0001f) {
    std::memcpy(out, in, 3 * sizeof(float));
    return;
  }
  const float length = std::sqrt(squared);
  // Written as a negated comparison so that a NaN length is caught too. A zero, infinite or NaN
  // length gives the zero vector instead of a division that would spread NaN into the mesh.
  if (!(length > 0.f) || !std::isfinite(length)) {
    out[0] = out[1] = out[2] = 0.f;
    return;
  }
  for (int k = 0; k < 3; ++k) out[k] = in[k] / length;
}

// The elements of one accessor, checked against the bytes present.
struct Elements {
  // Points into the binary body or into a string of Reader::_decoded, so it is valid only while
  // those live. Once Access has filled it, element i starts at data + i * stride and ends within
  // its buffer view for every i below count. The start may be unaligned.
  const unsigned char* data = nullptr;
  std::uint64_t count = 0;
  std::uint64_t stride = 0;
  std::uint32_t componentType = 0;
  std::uint32_t components = 0;
};

// Serves one run: each pass reads what earlier passes left in the members, and Run does not reset
// all of them. The document, the body and the product are referred to, not owned, and must outlive
// the Reader.
class Reader {
 public:
  Reader(const Document& doc, std::string_view body, bool binary, std::size_t size, PELMWebMeshProduct& product)
      : _doc(doc), _body(body), _binary(binary), _budget(kArrayBytes + kArraysPerByte * std::uint64_t{size}),
        _product(product) {}

  Result Run(std::string& error) {
    // The chain stops at the first pass that returns false, and such a pass has recorded its
    // reason through Fail, so _result and _error are set when `read` is false.
    const bool read = CheckVersion() && CheckExtensions() && CheckGraph() && Order() && Meshes() && Tree();
    if (!read) {
      error = std::move(_error);
      return _result;
    }
    return Result::kRead;
  }

 private:
  // Keeps the first failure only; _result being kRead doubles as the sign that nothing has failed
  // yet. It returns false so that a check can be written as `condition || Bad(...)`.
  bool Fail(Result result, std::string why) {
    if (_result == Result::kRead) {
      _result = result;
      _error = std::move(why);
    }
    return false;
  }
  bool Bad(std::string why) { return Fail(Result::kBad, std::move(why)); }
  bool NotOurs(std::string why) { return Fail(Result::kNotOurs, std::move(why)); }

  // The text of a name, its escapes decoded; `fallback` for an empty one;
  // cut at a NUL as the parser's strings are.
  bool NameOf(const Document::Text& text, std::string_view fallback, std::string& out) {
    if (!PELMWebGLTFScanner::Decode(text, out)) return NotOurs("a name of the model has a bad escape");
    if (out.empty()) out.assign(fallback);
    // The cut comes after the fallback was applied, so a name that opens with a NUL still ends up
    // empty here. Callers that need a name test for that again, as Tree does.
    const std::size_t nul = out.find('\0');
    if (nul != std::string::npos) out.resize(nul);
    return out.size() <= kMaxName || NotOurs("a name of the model is longer than " + std::to_string(kMaxName) + " bytes");
  }

  bool CheckVersion() {
    std::string version;
    // JSON text without a version is refused, while a GLB may lack one: SplitGlb has already
    // checked the version in its header.
    if (!_doc.version.present) return _binary || Bad("it gives no glTF version");
    if (!PELMWebGLTFScanner::Decode(_doc.version, version)) return NotOurs("its version has a bad escape");
    // Only the first character counts, so "2.0" and "2.1" both pass and "1.0" does not.
    return (!version.empty() && version[0] == '2') || Bad("its glTF version is \"" + version + "\", not 2");
  }

  bool CheckExtensions() {
    // An extension outside the harmless ones does not make the model bad; it makes it one for
    // another reader, hence kNotOurs.
    for (const std::string_view name : _doc.extensions)
      if (!Harmless(name)) return NotOurs("it uses the extension \"" + std::string(name) + "\"");
    return !_doc.skinsOrAnimations || NotOurs("it has skins or animations");
  }

  // The node graph check's rules (PELMWebGLTFCheck), and the default scene.
  bool CheckGraph() {
    const std::size_t n = _doc.nodes.size();
    // kAbsent and kInvalid are both negative, so neither exists. Where a key may be missing, the
    // caller tests for kAbsent first.
    const auto exists = [](std::int64_t index, std::size_t count) {
      return index >= 0 && static_cast<std::uint64_t>(index) < count;
    };
    // An index the scanner could not read has no number to show, so the message reads "names mesh
    // that is not an index".
    const auto named = [](std::int64_t index) {
      return index >= 0 ? std::to_string(index) : std::string("that is not an index");
    };
    _parents.assign(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
      const Document::Node& node = _doc.nodes[i];
      // Only kAbsent may stand for no mesh. Since kInvalid is refused here, the later passes can
      // take any negative mesh as none and use the others as subscripts directly.
      if (node.mesh != Document::kAbsent && !exists(node.mesh, _doc.meshes.size()))
        return Bad("node " + std::to_string(i) + " names mesh " + named(node.mesh) + ", which does not exist");
      for (std::uint32_t c = 0; c < node.childCount; ++c) {
        const std::int64_t child = _doc.children[node.firstChild + c];
        if (!exists(child, n))
          return Bad("node " + std::to_string(i) + " names child " + named(child) + ", which does not exist");
        if (static_cast<std::size_t>(child) == i)
          return Bad("the node graph is cyclic: node " + std::to_string(i) + " is its own child");
        // The first node to list a child claims it, and a second claim is the error. If nodes 0
        // and 2 both list 5, node 0 sets the entry to 0 and node 2 finds it taken; a node that
        // lists the same child twice is caught the same way.
        std::int64_t& parent = _parents[static_cast<std::size_t>(child)];
        if (parent >= 0)
          return Bad("node " + std::to_string(child) + " is shared: it is a child of node " + std::to_string(parent) +
                     " and of node " + std::to_string(i));
        parent = static_cast<std::int64_t>(i);
      }
    }
    for (std::size_t m = 0; m < _doc.meshes.size(); ++m) {
      const Document::Mesh& mesh = _doc.meshes[m];
      for (std::uint32_t p = 0; p < mesh.primitiveCount; ++p) {
        const std::int64_t material = _doc.primitives[mesh.firstPrimitive + p].material;
        if (material != Document::kAbsent && !exists(material, _doc.materials.size()))
          return Bad("mesh " + std::to_string(m) + " names material " + named(material) + ", which does not exist");
      }
    }
    std::string why;
    // From here on every chain of parents is known to end, which the climb below and the walks of
    // Order and Tree need in order to terminate.
    if (!PELMWebGLTFCheck::CheckAncestry(_parents, why)) return Bad(why);
    // Covers the nodes of all scenes, not just the one shown, so any run copied into _roots holds
    // valid subscripts.
    for (const std::int64_t node : _doc.sceneNodes)
      if (!exists(node, n)) return Bad("a scene names node " + named(node) + ", which does not exist");
    // A file that names no scene shows its first one. An invalid value is negative and fails the
    // test that follows.
    const std::int64_t scene = _doc.scene == Document::kAbsent ? 0 : _doc.scene;
    if (!exists(scene, _doc.scenes.size())) return Bad("it has no scene " + std::to_string(scene) + " to show");
    const Document::Scene& shown = _doc.scenes[static_cast<std::size_t>(scene)];
    _roots.assign(_doc.sceneNodes.begin() + shown.firstNode, _doc.sceneNodes.begin() + shown.firstNode + shown.nodeCount);
    // A root is listed once, and under no other root of the scene (it would
    // be in the scene twice).
    enum : std::uint8_t { kUnknown, kFree, kUnderRoot, kRoot };
    std::vector<std::uint8_t> state(n, kUnknown);
    std::vector<std::size_t> chain;
    // All roots are marked before any climb starts, so that a climb also recognizes a root listed
    // later in the scene.
    for (const std::int64_t r : _roots) {
      const auto at = static_cast<std::size_t>(r);
      if (state[at] == kRoot) return Bad("node " + std::to_string(r) + " is shared: the scene lists it twice");
      state[at] = kRoot;
    }
    for (const std::int64_t r : _roots) {
      // Up the parents to a root of the scene or the top, once per node.
      chain.clear();
      std::int64_t at = _parents[static_cast<std::size_t>(r)];
      // Stops at the first node whose state is known, so no node is climbed through twice and the
      // cost stays linear in the nodes. With roots 4 and 7, where 7 hangs under 5 and 5 under 4,
      // the climb from 7 collects 5, meets the root 4 and reports 7.
      while (at >= 0 && state[static_cast<std::size_t>(at)] == kUnknown) {
        chain.push_back(static_cast<std::size_t>(at));
        at = _parents[static_cast<std::size_t>(at)];
      }
      const bool under = at >= 0 && state[static_cast<std::size_t>(at)] != kFree;
      for (const std::size_t c : chain) state[c] = under ? kUnderRoot : kFree;
      if (under)
        return Bad("node " + std::to_string(r) + " is shared: it is a root of the scene and under another of its roots");
    }
    return true;
  }

  // The meshes and materials in the order the parser meets them: each
  // node's children before its own mesh, from the scene's roots in order.
  bool Order() {
    _meshSlot.assign(_doc.meshes.size(), -1);
    _materialSlot.assign(_doc.materials.size(), -1);
    // A node on the way down and the next of its children to enter. An explicit stack keeps the
    // depth of the graph off the call stack.
    struct Visit {
      std::size_t node;
      std::uint32_t next;
    };
    std::vector<Visit> stack;
    for (const std::int64_t r : _roots) {
      stack.push_back({static_cast<std::size_t>(r), 0});
      while (!stack.empty()) {
        Visit& top = stack.back();
        const Document::Node& node = _doc.nodes[top.node];
        if (top.next < node.childCount) {
          // The counter in `top` is advanced while the argument is built, before push_back may
          // move the stack's storage. `top` must not be used after this call, hence the continue.
          stack.push_back({static_cast<std::size_t>(_doc.children[node.firstChild + top.next++]), 0});
          continue;
        }
        // Reached once all children are done, which puts a node's own mesh after theirs. `node`
        // refers to the document, so it stays valid after the pop.
        stack.pop_back();
        // A mesh that several nodes use keeps the slot of its first visit, so its arrays are made
        // once.
        if (node.mesh < 0 || _meshSlot[static_cast<std::size_t>(node.mesh)] >= 0) continue;
        const Document::Mesh& mesh = _doc.meshes[static_cast<std::size_t>(node.mesh)];
        // Slots count the meshes met, while _firstPrimitive holds where each one's primitives
        // start. If mesh 3 with two primitives is met first and mesh 1 next, their slots are 0 and
        // 1 and _firstPrimitive is {0, 2}.
        _meshSlot[static_cast<std::size_t>(node.mesh)] = static_cast<std::int64_t>(_firstPrimitive.size());
        _firstPrimitive.push_back(_primitiveOrder.size());
        for (std::uint32_t p = 0; p < mesh.primitiveCount; ++p) {
          _primitiveOrder.push_back(mesh.firstPrimitive + p);
          _primitiveMesh.push_back(static_cast<std::size_t>(node.mesh));
          const std::int64_t material = _doc.primitives[mesh.firstPrimitive + p].material;
          // Materials are numbered as primitives first use them; those that no reached primitive
          // uses keep -1 and do not enter the product.
          if (material >= 0 && _materialSlot[static_cast<std::size_t>(material)] < 0) {
            _materialSlot[static_cast<std::size_t>(material)] = static_cast<std::int64_t>(_materialOrder.size());
            _materialOrder.push_back(static_cast<std::size_t>(material));
          }
        }
      }
    }
    // The materials, and the parser's default one last.
    _product.materials.resize(_materialOrder.size() + 1);
    // Material k of the product is the k-th one met, the same number that _materialSlot holds and
    // Primitive writes into its mesh.
    for (std::size_t k = 0; k < _materialOrder.size(); ++k) {
      const Document::Material& from = _doc.materials[_materialOrder[k]];
      PELMWebMeshProduct::Material& to = _product.materials[k];
      if (!NameOf(from.name, "", to.name)) return false;
      for (int c = 0; c < 4; ++c)
        to.baseColor[static_cast<std::size_t>(c)] = std::isfinite(from.baseColor[c]) ? std::clamp(from.baseColor[c], 0.f, 1.f) : 1.f;
    }
    // This entry sits at index _materialOrder.size(), the one Primitive gives to a primitive that
    // names no material.
    _product.materials.back().baseColor = {1.f, 1.f, 1.f, 1.f};
    return true;
  }

  // The bytes of buffer `index`.
  bool Buffer(std::int64_t index, std::string_view& bytes) {
    // In the binary form, buffer 0 is the body chunk, and its entry in the JSON is not consulted.
    if (_binary && index == 0) {
      bytes = _body;
      return true;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= _doc.buffers.size())
      return Bad("a buffer view names buffer " + std::to_string(index) + ", which does not exist");
    const auto at = static_cast<std::size_t>(index);
    // Grows once, on the first use, to its final size. Later calls must not resize it: the views
    // handed out point into these strings, and moving a short string moves its characters.
    if (_decoded.size() < _doc.buffers.size()) _decoded.resize(_doc.buffers.size());
    if (_decoded[at].first) {
      bytes = _decoded[at].second;
      return true;
    }
    const Document::Buffer& buffer = _doc.buffers[at];
    const std::string name = "buffer " + std::to_string(index);
    if (!buffer.uri.present) {
      // A buffer with neither data nor a positive length is taken as empty; an accessor that
      // reaches into it then fails the range checks of Access.
      if (buffer.byteLength > 0) return Bad(name + " has no data");
      _decoded[at].first = true;
      bytes = {};
      return true;
    }
    const std::string_view uri = buffer.uri.raw;
    const std::size_t comma = uri.find(',');
    // The raw text is used without decoding, so a uri with escapes is left to another reader, as
    // is one that points outside the model.
    if (buffer.uri.escaped || uri.rfind("data:", 0) != 0 || comma == std::string_view::npos)
      return NotOurs(name + " is not embedded in the model");
    const std::string_view header = uri.substr(0, comma);
    constexpr std::string_view kBase64 = ";base64";
    // Only the end of the part before the comma matters: "data:application/octet-stream;base64"
    // passes, whatever media type it gives.
    if (header.size() < kBase64.size() || header.substr(header.size() - kBase64.size()) != kBase64)
      return NotOurs(name + " is not embedded as base64");
    std::string& data = _decoded[at].second;
    if (!DecodeBase64(uri.substr(comma + 1), data)) return NotOurs(name + " is not strict base64");
    // Compared only when the file gives a positive length; without one, the decoded size stands.
    if (buffer.byteLength > 0 && data.size() != static_cast<std::uint64_t>(buffer.byteLength))
      return Bad(name + " holds " + std::to_string(data.size()) + " bytes, not the " +
                 std::to_string(buffer.byteLength) + " it announces");
    _decoded[at].first = true;
    bytes = data;
    return true;
  }

  // Accessor `index` checked against its view and buffer.
  bool Access(std::int64_t index, Elements& out) {
    // Follows the chain from accessor to buffer view to buffer and tests each link before using
    // it. Broken references and ranges are kBad, while valid layouts this reader does not take are
    // kNotOurs.
    if (index < 0 || static_cast<std::size_t>(index) >= _doc.accessors.size())
      return Bad("a primitive names accessor " + std::to_string(index) + ", which does not exist");
    const Document::Accessor& a = _doc.accessors[static_cast<std::size_t>(index)];
    const std::string name = "accessor " + std::to_string(index);
    // Only a missing view ends here. An invalid one is negative, turns into a huge number in the
    // cast below and is reported as not existing.
    if (a.bufferView == Document::kAbsent) return NotOurs(name + " has no buffer view");
    if (a.count == 0) return Bad(name + " has no elements");
    const std::uint32_t size = ComponentSize(a.componentType);
    if (size == 0) return NotOurs(name + " has the component type " + std::to_string(a.componentType));
    if (static_cast<std::size_t>(a.bufferView) >= _doc.bufferViews.size())
      return Bad(name + " names buffer view " + std::to_string(a.bufferView) + ", which does not exist");
    const Document::BufferView& view = _doc.bufferViews[static_cast<std::size_t>(a.bufferView)];
    std::string_view bytes;
    if (!Buffer(view.buffer, bytes)) return false;
    if (view.byteOffset + view.byteLength > bytes.size())
      return Bad("buffer view " + std::to_string(a.bufferView) + " runs past the end of its buffer");
    const std::uint64_t element = std::uint64_t{size} * a.components;
    // A stride of zero means packed elements, so three floats are 12 bytes apart. The last element
    // needs only its own size: 10 of them at a stride of 16 end at 9 * 16 + 12 = 156, so a view of
    // 156 bytes is enough, although ten full strides would be 160.
    const std::uint64_t stride = view.byteStride != 0 ? view.byteStride : element;
    if (stride < element)
      return Bad("buffer view " + std::to_string(a.bufferView) + " has a stride of " + std::to_string(stride) +
                 " bytes, less than the " + std::to_string(element) + " of an element of " + name);
    // At most 2^31 + 2^32 * 2^31 + 2^6: no overflow.
    if (a.byteOffset + (a.count - 1) * stride + element > view.byteLength)
      return Bad(name + " (" + std::to_string(a.count) + " elements) runs past the end of its buffer view");
    out.data = reinterpret_cast<const unsigned char*>(bytes.data()) + view.byteOffset + a.byteOffset;
    out.count = a.count;
    out.stride = stride;
    out.componentType = a.componentType;
    out.components = a.components;
    return true;
  }

  // One primitive: the product's mesh `out` and its triangle count.
  bool Primitive(std::size_t primitive, std::size_t meshIndex, PELMWebMeshProduct::Mesh& out, std::uint64_t& faces) {
    // The accessors, the triangle count and the memory budget are all checked before the product's
    // arrays are made, so a model refused on those grounds does not cost their allocation.
    const Document::Primitive& p = _doc.primitives[primitive];
    const std::string mesh = "mesh " + std::to_string(meshIndex);
    if (p.position == Document::kAbsent) return Bad(mesh + " has a primitive without vertex positions");
    Elements positions;
    if (!Access(p.position, positions)) return false;
    if (positions.components != 3 || positions.componentType != kFloat)
      return NotOurs(mesh + " has vertex positions that are not three floats");
    const std::uint64_t vertices = positions.count;
    Elements normals;
    const bool hasNormals = p.normal != Document::kAbsent;
    if (hasNormals) {
      if (!Access(p.normal, normals)) return false;
      if (normals.components != 3 || normals.componentType != kFloat)
        return NotOurs(mesh + " has normals that are not three floats");
    }
    Elements indices;
    const bool indexed = p.indices != Document::kAbsent;
    if (indexed) {
      if (!Access(p.indices, indices)) return false;
      // The glTF types for unsigned integers of 8, 16 and 32 bits; the copy below tells them apart
      // by their width.
      if (indices.components != 1 || (indices.componentType != 5121 && indices.componentType != 5123 &&
                                      indices.componentType != 5125))
        return NotOurs(mesh + " has indices that are not unsigned integers");
    }
    // The parser drops a last incomplete triangle.
    faces = (indexed ? indices.count : vertices) / 3;
    // Fewer than three corners give zero triangles here, so the arrays below have at least one.
    if (faces == 0) return Bad(mesh + " has a primitive without a triangle");
    // Every mesh is shown at least once: the bound on the triangles shown
    // holds for their sum. The arrays made here are bounded by the model's
    // size: primitives that share arrays beyond that go to the reader
    // process, within its limits.
    _allFaces += faces;
    // The sum runs over the primitives so far, so the model is refused at the first one that
    // passes the bound.
    if (_allFaces > PELMWebMeshSceneConverter::kMaxTriangles)
      return Bad("the model has more than " + std::to_string(PELMWebMeshSceneConverter::kMaxTriangles) + " triangles");
    // Three floats per position, three 32-bit indices per triangle and three floats per normal:
    // 1000 vertices with normals and 2000 triangles add 12000 + 24000 + 12000 = 48000 bytes. The
    // indices are counted even where they turn out not to be needed.
    _arrayBytes += 12 * vertices + 12 * faces + (hasNormals && normals.count == vertices ? 12 * vertices : 0);
    if (_arrayBytes > _budget)
      return NotOurs("its meshes would take more than " + std::to_string(_budget) + " bytes in the viewer");

    // Packed and aligned runs are taken as they are (no zero-filling first).
    const auto aligned = [](const unsigned char* p, std::size_t alignment) {
      return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
    };
    // Reading through a float pointer needs both conditions: a stride of 12 leaves no gaps, and
    // the alignment holds for the first element and so for the rest. Otherwise each position is
    // copied with memcpy, which takes any address.
    if (positions.stride == 12 && aligned(positions.data, alignof(float))) {
      const auto* from = reinterpret_cast<const float*>(positions.data);
      Prefault(out.positions, 3 * vertices);
      out.positions.assign(from, from + 3 * vertices);
    } else {
      out.positions.resize(3 * vertices);
      float* to = out.positions.data();
      for (std::uint64_t v = 0; v < vertices; ++v) std::memcpy(to + 3 * v, positions.data + v * positions.stride, 12);
    }
    constexpr float kMax = std::numeric_limits<float>::max();
    std::size_t notFinite = 0;
    // The negated comparison is true for NaN as well as for both infinities. The loop counts
    // instead of leaving at the first hit, which keeps branches out of it.
    for (const float x : out.positions) notFinite += static_cast<std::size_t>(!(std::fabs(x) <= kMax));
    if (notFinite != 0) return Bad("a coordinate of the model is not a finite number");

    // Normals of another count than the positions are left out, as the
    // parser leaves them.
    if (hasNormals && normals.count == vertices) {
      out.binding = KORTriangleSet::NormalBinding::kPerVertex;
      out.normals.resize(3 * vertices);
      for (std::uint64_t v = 0; v < vertices; ++v) {
        float n[3];
        // Copied to a local first, because the source may be unaligned and at any stride.
        std::memcpy(n, normals.data + v * normals.stride, sizeof n);
        Unit(n, out.normals.data() + 3 * v);
      }
    }

    // Corners taken three by three need no indices.
    bool soup = vertices == 3 * faces;
    // At this point `soup` says only that the counts match, as with 6 vertices and 2 triangles. An
    // indexed primitive must also list its vertices as 0, 1, 2 and so on to keep it.
    if (indexed) {
      const std::uint32_t width = ComponentSize(indices.componentType);
      // 32-bit indices, packed and aligned, already have the product's layout; other widths or
      // strides are widened one at a time below.
      if (width == 4 && indices.stride == 4 && aligned(indices.data, alignof(std::uint32_t))) {
        const auto* from = reinterpret_cast<const std::uint32_t*>(indices.data);
        Prefault(out.indices, 3 * faces);
        out.indices.assign(from, from + 3 * faces);
      } else {
        out.indices.resize(3 * faces);
        std::uint32_t* corners = out.indices.data();
        for (std::uint64_t i = 0; i < 3 * faces; ++i) {
          const unsigned char* at = indices.data + i * indices.stride;
          std::uint32_t value = 0;
          if (width == 1) {
            value = at[0];
          } else if (width == 2) {
            std::uint16_t v16;
            std::memcpy(&v16, at, 2);
            value = v16;
          } else {
            std::memcpy(&value, at, 4);
          }
          corners[i] = value;
        }
      }
      // One pass without branches: the largest index, and whether any
      // differs from its place (3 * faces < 2^32: places fit).
      std::uint32_t worst = 0;
      // The exclusive or is zero only where an index equals its place, and the or keeps any bit
      // that was ever set. The indices 0, 2, 1 give 0, 3, 3, so `moved` is 3 and they must be
      // kept.
      std::uint32_t moved = 0;
      const std::uint32_t* corners = out.indices.data();
      const auto n = static_cast<std::uint32_t>(3 * faces);
      for (std::uint32_t i = 0; i < n; ++i) {
        worst = std::max(worst, corners[i]);
        moved |= corners[i] ^ i;
      }
      // Both conditions are needed: 0, 1, 2 out of four vertices are in place, but the array of
      // positions is then longer than the triangles use.
      soup = soup && moved == 0;
      // One test of the largest index covers them all, so every index left in the product names a
      // vertex of its own mesh. Indices of a dropped incomplete triangle are not looked at.
      if (worst >= vertices)
        return Bad(mesh + " names vertex " + std::to_string(worst) + " of a primitive of " + std::to_string(vertices) +
                   " vertices");
    } else if (!soup) {
      // Without indices, but with vertices left over: 7 vertices make 2 triangles, and the indices
      // 0 to 5 leave the last vertex unused.
      out.indices.resize(3 * faces);
      for (std::uint64_t i = 0; i < 3 * faces; ++i) out.indices[i] = static_cast<std::uint32_t>(i);
    }
    // An empty index array stands for corners taken in order. Assigning a new vector instead of
    // calling clear also gives the memory back.
    if (soup) out.indices = std::vector<std::uint32_t>();
    // The material was checked by CheckGraph and given a slot by Order, so the lookup cannot yield
    // -1.
    out.material = static_cast<std::int32_t>(p.material >= 0 ? _materialSlot[static_cast<std::size_t>(p.material)]
                                                             : static_cast<std::int64_t>(_materialOrder.size()));
    return true;
  }

  // Makes one product mesh per primitive, in the order of _primitiveOrder, so that the primitives
  // of one glTF mesh lie side by side and Tree can name them as a run. _faces is filled along the
  // way for the count of the triangles shown.
  bool Meshes() {
    _product.meshes.resize(_primitiveOrder.size());
    _faces.assign(_primitiveOrder.size(), 0);
    for (std::size_t k = 0; k < _primitiveOrder.size(); ++k)
      if (!Primitive(_primitiveOrder[k], _primitiveMesh[k], _product.meshes[k], _faces[k])) return false;
    return true;
  }

  // A node's placement, composed as the parser composes it.
  static std::array<float, 16> Placement(const Document::Node& node) {
    // Starts as the identity, which is what a node without any placement keeps.
    aiMatrix4x4 m;
    if (node.hasMatrix) {
      const float* v = node.matrix;
      // The file lists the matrix by columns and this constructor takes rows, so the values are
      // picked four apart; the translation v[12], v[13], v[14] ends the first three rows.
      m = aiMatrix4x4(v[0], v[4], v[8], v[12], v[1], v[5], v[9], v[13], v[2], v[6], v[10], v[14], v[3], v[7], v[11],
                      v[15]);
    } else {
      if (node.hasTranslation) {
        aiMatrix4x4 t;
        aiMatrix4x4::Translation(aiVector3D(node.translation[0], node.translation[1], node.translation[2]), t);
        // The products build translation * rotation * scale, so a point is scaled first and moved
        // last: 1 with scale 2 and translation 5 lands at 7, not at 12. The order of the three
        // blocks must stay.
        m = m * t;
      }
      if (node.hasRotation) {
        aiQuaternion rotation;
        // Set member by member, because the file puts w last while the constructor of aiQuaternion
        // takes it first.
        rotation.x = node.rotation[0];
        rotation.y = node.rotation[1];
        rotation.z = node.rotation[2];
        rotation.w = node.rotation[3];
        m = m * aiMatrix4x4(rotation.GetMatrix());
      }
      if (node.hasScale) {
        aiMatrix4x4 s;
        aiMatrix4x4::Scaling(aiVector3D(node.scale[0], node.scale[1], node.scale[2]), s);
        m = m * s;
      }
    }
    // Row by row, so the translation lands at places 3, 7 and 11.
    return {m.a1, m.a2, m.a3, m.a4, m.b1, m.b2, m.b3, m.b4, m.c1, m.c2, m.c3, m.c4, m.d1, m.d2, m.d3, m.d4};
  }

  // The product's tree, walked as PELMWebMeshSceneConverter walks the
  // parser's: depth first, each part made after its first instance.
  bool Tree() {
    // A node still to be made. Its parent was appended to the product before this entry was
    // pushed, so `parent` is a final index.
    struct Pending {
      std::int64_t node;    // -1: the root made for a scene of several roots
      std::int64_t parent;  // product index
      std::size_t depth;
    };
    std::vector<Pending> stack;
    // A single root becomes the root of the product itself. With several roots, or none, a root is
    // made to hold them, and it counts as the first level of the depth.
    if (_roots.size() == 1)
      stack.push_back({_roots[0], -1, 1});
    else
      stack.push_back({-1, -1, 1});
    // Room for the nodes, a root made for several, and one part per mesh met.
    _product.nodes.reserve(std::min<std::size_t>(_doc.nodes.size(), PELMWebMeshSceneConverter::kMaxNodes) + 1 +
                           _firstPrimitive.size());
    std::vector<std::int64_t> partOf(_doc.meshes.size(), -1);
    std::uint64_t triangles = 0;
    std::size_t visited = 0;
    while (!stack.empty()) {
      const Pending pending = stack.back();
      stack.pop_back();
      // Counts the root made here too, but not the parts that hold meshes.
      if (++visited > PELMWebMeshSceneConverter::kMaxNodes)
        return Bad("the model has more than " + std::to_string(PELMWebMeshSceneConverter::kMaxNodes) + " nodes");
      if (pending.depth > PELMWebMeshSceneConverter::kMaxNodeDepth)
        return Bad("the model's node hierarchy is deeper than " +
                   std::to_string(PELMWebMeshSceneConverter::kMaxNodeDepth));
      const bool root = pending.parent < 0;
      // The place the node will take when it is appended below; nothing else may be appended to
      // the product's nodes in between.
      const auto index = static_cast<std::uint32_t>(_product.nodes.size());
      PELMWebMeshProduct::Node made;
      const Document::Node* node = pending.node >= 0 ? &_doc.nodes[static_cast<std::size_t>(pending.node)] : nullptr;
      if (node != nullptr) {
        if (!NameOf(node->name, "nodes[" + std::to_string(pending.node) + "]", made.name)) return false;
        made.name = ProductName(std::move(made.name), "nodes", "node");
        made.matrix = Placement(*node);
        // Finite inputs can still overflow when they are multiplied, so the composed matrix is
        // tested rather than the file's numbers.
        for (const float v : made.matrix)
          if (!std::isfinite(v)) return Bad("a placement of the model is not a finite number");
      } else {
        made.name = "ROOT";
      }
      // Applies to the root only: "ROOT" is the name given just above, and a file's sole root may
      // carry one of these names itself. A lower node called "ROOT" keeps its name.
      if (root && (made.name.empty() || made.name.rfind("$$$___magic___$$$", 0) == 0 || made.name == "ROOT"))
        made.name = PELMWebMeshSceneConverter::kUnnamedModel;
      if (made.name.empty()) made.name = "node" + std::to_string(index);
      const std::int64_t mesh = node != nullptr ? node->mesh : -1;
      std::size_t first = 0, count = 0;
      if (mesh >= 0) {
        // Never -1: Order walked the same nodes from the same roots and gave every mesh it met a
        // slot.
        const auto slot = static_cast<std::size_t>(_meshSlot[static_cast<std::size_t>(mesh)]);
        first = _firstPrimitive[slot];
        count = _doc.meshes[static_cast<std::size_t>(mesh)].primitiveCount;
        // Counted per instance, unlike _allFaces: a mesh of 1000 triangles under five nodes adds
        // 5000 here.
        for (std::size_t k = first; k < first + count; ++k) triangles += _faces[k];
        if (triangles > PELMWebMeshSceneConverter::kMaxTriangles)
          return Bad("the model has more than " + std::to_string(PELMWebMeshSceneConverter::kMaxTriangles) +
                     " triangles");
      }
      _product.nodes.push_back(std::move(made));
      if (!root) _product.nodes[static_cast<std::size_t>(pending.parent)].children.push_back(index);
      if (count > 0) {
        // The part holding a mesh is made at its first instance and found again here by later
        // ones. `part` refers into partOf, which does not grow, so it survives the append below.
        std::int64_t& part = partOf[static_cast<std::size_t>(mesh)];
        if (part < 0) {
          part = static_cast<std::int64_t>(_product.nodes.size());
          PELMWebMeshProduct::Node partNode;
          std::string name;
          const std::string id = "meshes[" + std::to_string(mesh) + "]";
          if (!NameOf(_doc.meshes[static_cast<std::size_t>(mesh)].name, id, name)) return false;
          // A mesh without a usable name goes by its place in the file: for mesh 2, "meshes[2]"
          // becomes "mesh2".
          partNode.name = ProductName(name.empty() ? id : name, "meshes", "mesh");
          if (partNode.name.empty()) partNode.name = _product.nodes[index].name;
          for (std::size_t k = first; k < first + count; ++k) partNode.meshes.push_back(static_cast<std::uint32_t>(k));
          _product.nodes.push_back(std::move(partNode));
        }
        // The part is no node's child; it is reached through this reference alone. The node is
        // looked up by index again, because appending the part may have moved the array.
        _product.nodes[index].reference = static_cast<std::int32_t>(part);
      }
      if (node != nullptr) {
        // Pushed in reverse, so the first child is popped first and the children enter the product
        // in the order of the file.
        for (std::uint32_t c = node->childCount; c-- > 0;)
          stack.push_back({_doc.children[node->firstChild + c], index, pending.depth + 1});
      } else {
        for (std::size_t r = _roots.size(); r-- > 0;) stack.push_back({_roots[r], index, pending.depth + 1});
      }
    }
    // Also catches a scene without nodes, or one whose nodes name no mesh.
    return triangles > 0 || Bad("the model holds no triangle");
  }

  // The arrays of the product may take this much, and this many times the
  // model's size more.
  static constexpr std::uint64_t kArrayBytes = std::uint64_t{64} << 20;
  // A model of 10 MiB may thus take 64 + 80 = 144 MiB of arrays.
  static constexpr std::uint64_t kArraysPerByte = 8;

  const Document& _doc;
  const std::string_view _body;
  const bool _binary;
  const std::uint64_t _budget;
  // Summed over the primitives so far and held against _budget before each one's arrays are made.
  std::uint64_t _arrayBytes = 0;
  std::uint64_t _allFaces = 0;
  PELMWebMeshProduct& _product;
  // kRead for as long as nothing has failed; Fail relies on that.
  Result _result = Result::kRead;
  std::string _error;
  // Per node, its parent or -1, filled by CheckGraph, which also sets _roots to the nodes of the
  // scene shown.
  std::vector<std::int64_t> _parents;
  std::vector<std::int64_t> _roots;
  // Per glTF mesh and material: its place in the order the parser meets
  // them (-1: not met).
  std::vector<std::int64_t> _meshSlot;
  std::vector<std::int64_t> _materialSlot;
  // The reverse of _materialSlot: per slot, the index of the glTF material.
  std::vector<std::size_t> _materialOrder;
  // Per mesh met, its first product mesh; per product mesh, its primitive,
  // its glTF mesh and its triangles.
  std::vector<std::size_t> _firstPrimitive;
  std::vector<std::size_t> _primitiveOrder;
  std::vector<std::size_t> _primitiveMesh;
  std::vector<std::uint64_t> _faces;
  // Per buffer of the JSON: decoded yet, and its bytes.
  std::vector<std::pair<bool, std::string>> _decoded;
};

// The JSON text and the binary chunk of a GLB file; false with the reason.
Result SplitGlb(const char* data, std::size_t size, std::string_view& json, std::string_view& body,
                std::string& error) {
  // The 20 bytes are the 12 of the file header and the 8 that open the first chunk, so the fixed
  // reads below stay within the data once this has passed.
  if (size < 20 || std::memcmp(data, "glTF", 4) != 0) {
    error = "it does not open with the GLB header";
    return Result::kBad;
  }
  if (Little32(data + 4) != 2) {
    error = "its GLB version is " + std::to_string(Little32(data + 4)) + ", not 2";
    return Result::kBad;
  }
  const std::uint64_t length = Little32(data + 8);
  const std::uint64_t jsonLength = Little32(data + 12);
  // The length must be known to reach 20 before 20 is taken from it, or the unsigned difference
  // would wrap. Bytes after the announced length are allowed and left out.
  if (length > size || length < 20 || std::memcmp(data + 16, "JSON", 4) != 0 || jsonLength > length - 20) {
    error = "its header or its JSON chunk does not fit the file";
    return Result::kBad;
  }
  if (jsonLength % 4 != 0) {
    error = "its JSON chunk is not padded to four bytes";
    return Result::kNotOurs;
  }
  json = std::string_view(data + 20, jsonLength);
  // Where the body's bytes start, after the second chunk's own length and type: with 100 bytes of
  // JSON, the chunk opens at 120, its type is at 124 and its bytes begin at 128.
  const std::uint64_t bodyAt = 20 + jsonLength + 8;
  body = {};
  // With fewer than eight bytes after the JSON there is no second chunk, and the body stays empty.
  if (length >= bodyAt) {
    const std::uint64_t bodyLength = Little32(data + 20 + jsonLength);
    // Compared as four bytes, the closing NUL included, since the chunk type is "BIN" followed by
    // a zero byte.
    if (std::memcmp(data + 24 + jsonLength, "BIN\0", 4) != 0 || bodyLength > length - bodyAt) {
      error = "its second chunk is not a binary chunk within the file";
      return Result::kBad;
    }
    body = std::string_view(data + bodyAt, bodyLength);
  }
  return Result::kRead;
}

}  // namespace

PELMWebGLTFReader::Result PELMWebGLTFReader::Read(const char* data, std::size_t size, bool binary,
                                                  PELMWebMeshProduct& product, std::string& error) {
  // Both outputs are reset first, so nothing of an earlier call shows through.
  product = PELMWebMeshProduct();
  error.clear();
  std::string_view json(data, size);
  std::string_view body;
  Result result = Result::kRead;
  if (binary) result = SplitGlb(data, size, json, body, error);
  if (result == Result::kRead) {
    // Its texts are views into the caller's bytes, so `data` must stay in place until the Reader
    // is done; the product receives copies.
    Document document;
    switch (PELMWebGLTFScanner::Scan(json, document, error)) {
      case PELMWebGLTFScanner::Result::kScanned:
        result = Reader(document, body, binary, size, product).Run(error);
        break;
      case PELMWebGLTFScanner::Result::kBad:
        result = Result::kBad;
        break;
      case PELMWebGLTFScanner::Result::kNotOurs:
        result = Result::kNotOurs;
        break;
    }
  }
  // The passes write straight into the product, so a run that failed midway leaves it half filled;
  // callers get an empty one instead.
  if (result != Result::kRead) product = PELMWebMeshProduct();
  return result;
}
