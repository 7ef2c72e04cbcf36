/*
 * Stores named properties for a web host object and hands each one out as text or as an XML tree,
 * converting when the stored form differs from the one asked for. Properties come in singly, as
 * NAME=VALUE pairs, or from a text or file; the bulk ways parse everything first and only then
 * call SetProperty, so an error changes nothing. The object also clears the static instance
 * pointer on destruction if it is the published one.
 */
#include "PELMWebCustomBase.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "KORIWebCustom.h"
#include "KORLightXmlElement.h"
#include "KORLightXmlInputStreamBuffer.h"
#include "KORLightXmlOutputStreamBuffer.h"
#include "KORLightXmlParser.h"

KOR_IMPLEMENT_CLASS(PELMWebCustomBase, KORTypeOfClassImplementation, KORBaseUnknown, "KORNull")
KOR_DEFINE_TIE_ENTRY(KORIWebCustom, PELMWebCustomBase, KORTieLinked)

PELMWebCustomBase* PELMWebCustomBase::staticInstance = nullptr;
int PELMWebCustomBase::applicationReturnCode = 0;

namespace {

// One named property: a text, or a tree.
struct Property {
  // Selects which of the two members holds the value; the setters empty the text when a tree is
  // stored, and reset the tree when a text is.
  bool isTree = false;
  KORUnicodeString text;
  KORLightXmlElement tree;
};

KORUnicodeString FromUtf8(const std::string& text) {
  return KORUnicodeString(text.c_str(), static_cast<int>(text.size()));
}

// Strips spaces and tabs only, so line breaks joined into a value survive.
std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool ParseXml(const std::string& bytes, KORLightXmlElementItf& element) {
  KORLightXmlInputStreamBuffer input(bytes.data(), static_cast<int>(bytes.size()));
  return KORLightXmlParser::Parse(input, element) != 0;
}

}  // namespace

struct PELMWebCustomBase::PropertySet {
  std::map<KORUnicodeString, Property> byName;
};

PELMWebCustomBase::PELMWebCustomBase() : _propertySet(std::make_unique<PropertySet>()) {}

PELMWebCustomBase::~PELMWebCustomBase() {
  // A host that forgot to unpublish the object must not leave a dangling
  // pointer behind for the library to read.
  if (staticInstance == this) staticInstance = nullptr;
}

// Keeps the text as a whole; it is not parsed, and the named properties do not change.
HRESULT PELMWebCustomBase::UpdateProperties(const KORUnicodeString& text) {
  _properties = text;
  return S_OK;
}

// A stored tree is written out as XML. On failure, for an unknown name or a tree that cannot be
// written, value is left untouched.
HRESULT PELMWebCustomBase::GetPELMARWebProperty(const KORUnicodeString& name, KORUnicodeString& value) {
  auto it = _propertySet->byName.find(name);
  if (it == _propertySet->byName.end()) return E_FAIL;
  const Property& property = it->second;
  if (!property.isTree) {
    value = property.text;
    return S_OK;
  }
  KORLightXmlOutputStreamBuffer output;
  if (KORLightXmlParser::GetXml(property.tree, output) == 0) return E_FAIL;
  value = KORUnicodeString(output.GetData(), output.GetLength());
  return S_OK;
}

HRESULT PELMWebCustomBase::GetPELMARWebProperty(const KORUnicodeString& name, KORLightXmlElementItf& element) {
  auto it = _propertySet->byName.find(name);
  if (it == _propertySet->byName.end()) return E_FAIL;
  const Property& property = it->second;
  if (property.isTree) {
    element.Assign(property.tree);
    return S_OK;
  }
  // Parsed into a scratch tree, so that a text that is not XML leaves the
  // caller's element as it was.
  KORLightXmlElement parsed;
  if (!ParseXml(property.text.ToUTF8(), parsed)) return E_FAIL;
  element.Assign(parsed);
  return S_OK;
}

void PELMWebCustomBase::DocumentAttached() { ++_documentAttachedCount; }

// Creates the property or replaces it, whichever form it had before. An empty value is allowed, an
// empty name is not.
HRESULT PELMWebCustomBase::SetProperty(const KORUnicodeString& name, const KORUnicodeString& value) {
  if (name.IsEmpty()) return E_FAIL;
  Property& property = _propertySet->byName[name];
  property.isTree = false;
  property.text = value;
  property.tree.Reset();
  return S_OK;
}

HRESULT PELMWebCustomBase::SetPropertyElement(const KORUnicodeString& name, const KORLightXmlElementItf& element) {
  if (name.IsEmpty()) return E_FAIL;
  Property& property = _propertySet->byName[name];
  property.isTree = true;
  property.text = KORUnicodeString();
  property.tree.Assign(element);
  return S_OK;
}

HRESULT PELMWebCustomBase::SetProperties(const std::vector<KORUnicodeString>& pairs) {
  std::vector<std::pair<KORUnicodeString, KORUnicodeString>> parsed;
  for (const KORUnicodeString& pair : pairs) {
    const int equal = pair.SearchSubString("=");
    // Refuses a pair with no equals sign (-1) or an empty name (0).
    if (equal <= 0) return E_FAIL;
    // Splits at the first equals sign: "a=b=c" has it at 1, giving the name "a" and a value of 5 -
    // 1 - 1 = 3 characters, "b=c".
    parsed.emplace_back(pair.SubString(0, equal), pair.SubString(equal + 1, pair.GetLengthInChar() - equal - 1));
  }
  for (const auto& [name, value] : parsed) SetProperty(name, value);
  return S_OK;
}

HRESULT PELMWebCustomBase::SetPropertiesText(const KORUnicodeString& text, KORUnicodeString* error) {
  return SetPropertiesUtf8(text.ToUTF8(), error);
}

HRESULT PELMWebCustomBase::SetPropertiesUtf8(const std::string& text, KORUnicodeString* error) {
  // A zero byte would end a name or a value wherever it stands: refused, in
  // the text as in the file.
  if (const std::size_t zero = text.find('\0'); zero != std::string::npos) {
    // Line breaks before the zero byte, plus one, give its line number counted from 1.
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(zero), '\n');
    if (error) *error = FromUtf8("line " + std::to_string(line) + ": a zero byte");
    return E_FAIL;
  }
  std::istringstream lines(text);
  std::vector<std::pair<std::string, std::string>> parsed;
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // Errors name the line where an entry starts, not the last one joined to it.
    const int first = number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A final backslash joins the next line, with a line break between.
    while (!line.empty() && line.back() == '\\') {
      // The value keeps the break: "A=1\" followed by "2" sets A to "1", a line break and "2".
      line.back() = '\n';
      std::string next;
      if (!std::getline(lines, next)) {
        line.back() = '\\';  // nothing follows: the backslash stays as written
        break;
      }
      ++number;
      if (!next.empty() && next.back() == '\r') next.pop_back();
      line += next;
    }
    const std::string trimmed = Trim(line);
    // Tested after joining, so a comment line ending in a backslash takes the next line with it.
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const std::size_t equal = line.find('=');
    // The name is trimmed but the value is not: " A = b" sets "A" to " b".
    const std::string name = equal == std::string::npos ? std::string() : Trim(line.substr(0, equal));
    if (name.empty()) {
      if (error) *error = FromUtf8("line " + std::to_string(first) + ": expected NAME=VALUE");
      return E_FAIL;
    }
    parsed.emplace_back(name, line.substr(equal + 1));
  }
  // Reached only when every line was good. Entries are applied in order, so the last of several
  // with the same name wins.
  for (const auto& [name, value] : parsed) SetProperty(FromUtf8(name), FromUtf8(value));
  return S_OK;
}

HRESULT PELMWebCustomBase::LoadPropertiesFile(const KORUnicodeString& path, KORUnicodeString* error) {
  std::ifstream in(path.ToUTF8(), std::ios::binary);
  std::ostringstream content;
  if (in) content << in.rdbuf();
  // Catches a file that could not be opened. An empty file passes, since inserting nothing marks
  // the output stream as failed and not this one; it then sets no properties.
  if (!in) {
    if (error) *error = FromUtf8("cannot read the properties file " + path.ToUTF8());
    return E_FAIL;
  }
  // The bytes as they are: the same reading as SetPropertiesText's.
  return SetPropertiesUtf8(content.str(), error);
}

// Removing a name that is not there returns E_FAIL.
HRESULT PELMWebCustomBase::RemoveProperty(const KORUnicodeString& name) {
  return _propertySet->byName.erase(name) > 0 ? S_OK : E_FAIL;
}

int PELMWebCustomBase::HasProperty(const KORUnicodeString& name) const {
  return _propertySet->byName.count(name) > 0 ? 1 : 0;
}

// Names come in the map's key order, not in the order they were set.
std::vector<KORUnicodeString> PELMWebCustomBase::GetPropertyNames() const {
  std::vector<KORUnicodeString> names;
  for (const auto& entry : _propertySet->byName) names.push_back(entry.first);
  return names;
}
