#include "KORLightXmlParser.h"

#include <cstring>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <unordered_set>

#include "KORLightXmlElement.h"
#include "KORLightXmlText.h"
#include "KORLightXmlTree.h"
#include "KORLightXmlWriter.h"
#include "KORUtf8.h"

namespace {

// References are decoded here rather than by pugixml, which would silently
// cut a text at "&#0;" and let other forbidden characters through. Without
// parse_doctype a document type declaration is skipped and never consulted.
// parse_fragment lets text outside the root reach the checks below instead of
// being dropped.
constexpr unsigned kParseOptions =
    (pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_fragment) & ~pugi::parse_escapes;

// Above this many attributes, duplicates are found with a hash set.
constexpr std::size_t kLinearAttributeCheck = 8;

class TreeBuilder {
 public:
  // Fills `out` from `node` at nesting `depth` (the root is 1). False, with
  // the reason in `_error`, when the subtree is malformed.
  bool Build(const pugi::xml_node& node, KORLightXmlElement& out, int depth) {
    if (depth > KORLightXmlParser::kMaxDepth) return Fail("elements are nested too deeply");
    KORUnicodeString name;
    if (!ToName(node.name(), name)) return Fail("invalid element name");
    KORLightXmlTree::SetName(out, std::move(name));

    if (!BuildAttributes(node, out)) return false;

    std::u16string text;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
      switch (child.type()) {
        case pugi::node_pcdata:
        case pugi::node_cdata: {
          const char* raw = child.value();
          if (!kor::xml::DecodeCharacterData(std::string_view(raw, std::strlen(raw)), child.type() == pugi::node_pcdata,
                                             text))
            return Fail("character not allowed in XML");
          break;
        }
        case pugi::node_element:
          if (!Build(child, KORLightXmlTree::AppendChild(out), depth + 1)) return false;
          break;
        default:
          break;  // comments and processing instructions are not parsed at all
      }
    }
    if (!text.empty()) KORLightXmlTree::SetValue(out, KORUnicodeString::FromUTF16(text));
    return true;
  }

  bool Fail(const char* reason) {
    _error = reason;
    return false;
  }

  const std::string& Error() const { return _error; }

 private:
  bool BuildAttributes(const pugi::xml_node& node, KORLightXmlElement& out) {
    std::size_t count = 0;
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) ++count;
    std::unordered_set<std::string_view> seen;
    if (count > kLinearAttributeCheck) seen.reserve(count);
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      // Names compare as written: the same name is the same bytes.
      const std::string_view rawName = a.name();
      if (count > kLinearAttributeCheck) {
        if (!seen.insert(rawName).second) return Fail("duplicate attribute");
      } else {
        for (pugi::xml_attribute b = node.first_attribute(); b != a; b = b.next_attribute())
          if (rawName == b.name()) return Fail("duplicate attribute");
      }
      KORUnicodeString name;
      if (!ToName(a.name(), name)) return Fail("invalid attribute name");
      std::u16string value;
      const char* raw = a.value();
      if (!kor::xml::DecodeCharacterData(std::string_view(raw, std::strlen(raw)), true, value))
        return Fail("character not allowed in XML");
      KORLightXmlTree::AppendAttribute(out, std::move(name), KORUnicodeString::FromUTF16(value));
    }
    return true;
  }

  // Invalid UTF-8 in a name is refused rather than replaced: two names that
  // differ in their bytes would otherwise become one name, and an element
  // with two attributes of the same name could not be written back.
  static bool ToName(const char* raw, KORUnicodeString& name) {
    std::u16string units;
    if (!kor::xml::DecodeCharacterData(raw, false, units) || !kor::xml::IsXmlName(units)) return false;
    if (kor::Utf16ToUtf8(units) != raw) return false;
    name = KORUnicodeString::FromUTF16(units);
    return true;
  }

  std::string _error;
};

// UTF-8 input (the only kind that starts without a zero byte among its first
// four) cannot hold a zero byte; pugixml would take one for the end of the
// document and ignore what follows.
bool HasStrayZeroByte(const unsigned char* bytes, std::size_t length) {
  const std::size_t head = length < 4 ? length : 4;
  if (std::memchr(bytes, 0, head) != nullptr) return false;
  return std::memchr(bytes, 0, length) != nullptr;
}

void SetError(KORUnicodeString* error, const std::string& text) {
  if (error != nullptr) *error = KORUnicodeString(text.c_str());
}

int ParseInto(KORLightXmlInputStreamBuffer& input, KORLightXmlElementItf& element, KORUnicodeString* error) {
  const auto* bytes = static_cast<const unsigned char*>(input.GetBytes());
  const auto length = static_cast<std::size_t>(input.GetLength());
  if (bytes == nullptr || length == 0) return SetError(error, "empty document"), 0;
  if (HasStrayZeroByte(bytes, length)) return SetError(error, "zero byte in the document"), 0;

  pugi::xml_document document;
  const pugi::xml_parse_result result = document.load_buffer(bytes, length, kParseOptions, pugi::encoding_auto);
  if (!result) {
    SetError(error, "byte offset " + std::to_string(result.offset) + ": " + result.description());
    return 0;
  }

  pugi::xml_node root;
  for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
      return SetError(error, "text outside the root element"), 0;
    if (node.type() != pugi::node_element) continue;
    if (root) return SetError(error, "more than one root element"), 0;
    root = node;
  }
  if (!root) return SetError(error, "no root element"), 0;

  KORLightXmlElement tree;
  TreeBuilder builder;
  if (!builder.Build(root, tree, 1)) return SetError(error, builder.Error()), 0;
  if (auto* concrete = dynamic_cast<KORLightXmlElement*>(&element)) {
    *concrete = std::move(tree);
  } else {
    element.Assign(tree);
  }
  return 1;
}

}  // namespace

int KORLightXmlParser::Parse(KORLightXmlInputStreamBuffer& input, KORLightXmlElementItf& element,
                             KORUnicodeString* error) {
  try {
    element.Reset();
    const int ok = ParseInto(input, element, error);
    if (!ok) element.Reset();
    return ok;
  } catch (...) {
    // Out of memory while building the tree.
    element.Reset();
    SetError(error, "out of memory");
    return 0;
  }
}

int KORLightXmlParser::GetXml(const KORLightXmlElementItf& element, KORLightXmlOutputStreamBuffer& output) {
  try {
    const auto* concrete = dynamic_cast<const KORLightXmlElement*>(&element);
    std::optional<KORLightXmlElement> copy;
    if (concrete == nullptr) {
      copy.emplace();
      copy->Assign(element);
      concrete = &*copy;
    }
    KORLightXmlWriter writer(output);
    return writer.WriteDocument(*concrete) ? 1 : 0;
  } catch (...) {
    // Out of memory while copying a tree of another implementation; nothing
    // was written yet.
    return 0;
  }
}

bool KORLightXmlParser::DecodeCharacterData(std::string_view raw, bool attribute, std::u16string& out) {
  // The normalisation the document reader applies before the references are
  // decoded: "\r\n" and a lone "\r" are line ends, read as "\n" in a text
  // and, with line feeds and tabs, as a space in an attribute value.
  std::string normalised;
  normalised.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\r') {
      normalised += attribute ? ' ' : '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      normalised += attribute && (c == '\n' || c == '\t') ? ' ' : c;
    }
  }
  return kor::xml::DecodeCharacterData(normalised, true, out);
}
