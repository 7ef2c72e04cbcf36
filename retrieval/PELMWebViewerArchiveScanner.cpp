#include "PELMWebViewerArchiveScanner.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "KORLightXmlParser.h"

namespace {

constexpr std::string_view kRootTag = "XmlBase64";
constexpr std::string_view kArchiveNameTag = "ArchiveName";
constexpr std::string_view kFileTag = "FileBase64";
constexpr std::string_view kFileNameAttribute = "Name";

// The declarations the scanner knows: the XML writer's and the shortest.
// Both leave the document in UTF-8.
constexpr std::string_view kDeclarations[] = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<?xml version=\"1.0\"?>"};

// Longer names, texts and attribute values than this are left to the whole
// reader: no archive has them, and the scanner holds them whole.
constexpr std::size_t kMaxName = 256;
constexpr std::size_t kMaxText = std::size_t{1} << 20;

// The longest reference in a file text that the scanner decodes itself.
constexpr std::size_t kMaxReference = 40;

// Base64 characters decoded at a time.
constexpr std::size_t kBase64Run = std::size_t{1} << 16;

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsNameStart(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }

bool IsNameChar(int c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// What the XML parser takes as part of a name: the ASCII name characters
// and every byte of 128 or more.
bool IsParserNameByte(int c) { return IsNameChar(c) || c >= 0x80; }

// The value of each Base64 alphabet character, 64 for any other byte.
struct Alphabet {
  unsigned char value[256];
  constexpr Alphabet() : value() {
    constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 256; ++i) value[i] = 64;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kChars[i])] = static_cast<unsigned char>(i);
  }
};
constexpr Alphabet kAlphabet;

}  // namespace

PELMWebViewerArchiveScanner::PELMWebViewerArchiveScanner(Source source,
                                                         PELMWebViewerArchiveStreamReader::Visitor& visitor)
    : _source(std::move(source)), _visitor(visitor) {}

int PELMWebViewerArchiveScanner::Peek() {
  while (_at == _end) {
    if (_sourceEnded) return -1;
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    if (!_source(bytes, size)) {
      _sourceEnded = true;
      return -1;
    }
    _at = bytes;
    _end = bytes + size;
  }
  return *_at;
}

void PELMWebViewerArchiveScanner::SkipSpace() {
  while (IsSpace(Peek())) ++_at;
}

bool PELMWebViewerArchiveScanner::Take(char c) {
  if (Peek() != static_cast<unsigned char>(c)) return false;
  ++_at;
  return true;
}

bool PELMWebViewerArchiveScanner::Declaration() {
  // The whole declaration, up to its "?>", must be one the scanner knows.
  // After its '<'.
  std::string text = "<";
  while (text.size() < 64) {
    const int c = Peek();
    if (c < 0) return false;
    text += static_cast<char>(c);
    ++_at;
    if (text.ends_with("?>")) break;
  }
  return std::find(std::begin(kDeclarations), std::end(kDeclarations), text) != std::end(kDeclarations);
}

bool PELMWebViewerArchiveScanner::Name(std::string& name) {
  name.clear();
  if (!IsNameStart(Peek())) return false;
  for (int c = Peek(); IsParserNameByte(c); c = Peek()) {
    // A name with other characters is left to the whole reader, which
    // checks it against the XML rules.
    if (!IsNameChar(c) || name.size() >= kMaxName) return false;
    name += static_cast<char>(c);
    ++_at;
  }
  return true;
}

bool PELMWebViewerArchiveScanner::StartTagRest(std::vector<Attribute>& attributes, bool& empty) {
  attributes.clear();
  empty = false;
  int c = Peek();
  if (!IsSpace(c)) {
    if (c == '/') {
      ++_at;
      empty = true;
      return Take('>');
    }
    return Take('>');
  }
  for (;;) {
    SkipSpace();
    c = Peek();
    if (c == '/') {
      ++_at;
      empty = true;
      return Take('>');
    }
    if (c == '>') {
      ++_at;
      return true;
    }
    Attribute attribute;
    if (!Name(attribute.name)) return false;
    for (const Attribute& other : attributes)
      if (other.name == attribute.name) return false;  // a duplicate: malformed
    SkipSpace();
    if (!Take('=')) return false;
    SkipSpace();
    const int quote = Peek();
    if (quote != '"' && quote != '\'') return false;
    ++_at;
    std::string raw;
    for (c = Peek(); c != quote; c = Peek()) {
      if (c <= 0 || raw.size() >= kMaxText) return false;
      raw += static_cast<char>(c);
      ++_at;
    }
    ++_at;
    if (!KORLightXmlParser::DecodeCharacterData(raw, true, attribute.value)) return false;
    attributes.push_back(std::move(attribute));
    // The parser wants white space, "/" or ">" after a value.
    c = Peek();
    if (!IsSpace(c) && c != '/' && c != '>') return false;
  }
}

bool PELMWebViewerArchiveScanner::EndTag(std::string_view name) {
  // After the '<' of the tag.
  if (!Take('/')) return false;
  std::size_t matched = 0;
  for (int c = Peek(); IsParserNameByte(c); c = Peek()) {
    if (matched == name.size() || static_cast<unsigned char>(name[matched]) != c) return false;
    ++matched;
    ++_at;
  }
  if (matched != name.size()) return false;
  SkipSpace();
  return Take('>');
}

bool PELMWebViewerArchiveScanner::Text(std::string& raw) {
  raw.clear();
  for (int c = Peek(); c != '<'; c = Peek()) {
    if (c < 0 || raw.size() >= kMaxText) return false;
    // Up to the next markup at once.
    const auto* stop = static_cast<const unsigned char*>(std::memchr(_at, '<', static_cast<std::size_t>(_end - _at)));
    const unsigned char* const upTo = stop != nullptr ? stop : _end;
    raw.append(reinterpret_cast<const char*>(_at), static_cast<std::size_t>(upTo - _at));
    _at = upTo;
  }
  return true;
}

bool PELMWebViewerArchiveScanner::Deliver(const unsigned char* chars, std::size_t n) {
  while (n > 0) {
    const std::size_t run = std::min(n, kBase64Run);
    const std::size_t bytes = PELMWebBase64Kernels::Decode(_base64, chars, run, _decoded.data());
    if (bytes > 0 && !_visitor.FileData(reinterpret_cast<const char*>(_decoded.data()), bytes)) {
      _stopped = true;
      return false;
    }
    chars += run;
    n -= run;
  }
  return true;
}

bool PELMWebViewerArchiveScanner::FileText() {
  // Exactly the archiver's Base64: whole groups of four alphabet characters,
  // the last one ending in one or two "=" after zero bits. Each run of
  // alphabet characters is decoded and handed out as it comes.
  _base64 = PELMWebBase64Kernels::DecodeState{};
  if (_decoded.empty()) _decoded.resize(3 * (kBase64Run / 4) + 4);
  std::uint64_t count = 0;
  unsigned padding = 0;
  unsigned lastValue = 0;
  for (;;) {
    const int c = Peek();
    if (c < 0) return false;
    if (c == '<') break;
    if (c == '&') {
      // A reference stands for the character it decodes to, as in the text
      // the whole reader checks; one that does not decode to a Base64
      // character, or is too long to tell, is left to that reader.
      std::string reference;
      for (int r = Peek(); r >= 0 && r != '<' && reference.size() < kMaxReference; r = Peek()) {
        reference += static_cast<char>(r);
        ++_at;
        if (r == ';') break;
      }
      std::u16string decoded;
      if (!KORLightXmlParser::DecodeCharacterData(reference, false, decoded) || decoded.size() != 1 ||
          decoded[0] > 0x7F)
        return false;
      const auto character = static_cast<unsigned char>(decoded[0]);
      if (character == '=') {
        if (++padding > 2) return false;
      } else if (kAlphabet.value[character] == 64 || padding > 0) {
        return false;
      } else {
        lastValue = kAlphabet.value[character];
      }
      ++count;
      if (!Deliver(&character, 1)) return false;
      continue;
    }
    if (c == '=') {
      if (++padding > 2) return false;
      ++count;
      if (!Deliver(_at, 1)) return false;
      ++_at;
      continue;
    }
    if (kAlphabet.value[c] == 64 || padding > 0) return false;
    const unsigned char* run = _at;
    while (run != _end && kAlphabet.value[*run] != 64) ++run;
    lastValue = kAlphabet.value[run[-1]];
    const auto n = static_cast<std::size_t>(run - _at);
    count += n;
    if (!Deliver(_at, n)) return false;
    _at = run;
  }
  if (count % 4 != 0) return false;
  // The bits that padding leaves over must be zero, as the archiver writes
  // them.
  if (padding == 1 && (lastValue & 0x3) != 0) return false;
  if (padding == 2 && (lastValue & 0xF) != 0) return false;
  return true;
}

PELMWebViewerArchiveScanner::Outcome PELMWebViewerArchiveScanner::Scan() {
  const auto outside = [&] { return _stopped ? Outcome::kStopped : Outcome::kOutside; };
  const auto stop = [&] {
    _stopped = true;
    return Outcome::kStopped;
  };
  std::string name;
  std::vector<Attribute> attributes;
  bool empty = false;

  if (!Take('<')) return outside();
  if (Peek() == '?') {
    if (!Declaration()) return outside();
    SkipSpace();
    if (!Take('<')) return outside();
  }
  // The root, which must hold an archive name.
  if (!Name(name) || name != kRootTag || !StartTagRest(attributes, empty) || empty) return outside();

  SkipSpace();
  if (!Take('<') || !Name(name) || name != kArchiveNameTag || !StartTagRest(attributes, empty)) return outside();
  std::string raw;
  if (!empty && (!Text(raw) || !Take('<') || !EndTag(kArchiveNameTag))) return outside();
  std::u16string archiveName;
  if (!KORLightXmlParser::DecodeCharacterData(raw, false, archiveName)) return outside();
  if (!_visitor.ArchiveName(KORUnicodeString::FromUTF16(archiveName))) return stop();

  for (int position = 1;; ++position) {
    SkipSpace();
    if (!Take('<')) return outside();
    if (Peek() == '/') {
      if (!EndTag(kRootTag)) return outside();
      break;
    }
    if (!Name(name) || name != kFileTag || !StartTagRest(attributes, empty)) return outside();
    const auto named = std::find_if(attributes.begin(), attributes.end(),
                                    [](const Attribute& a) { return a.name == kFileNameAttribute; });
    if (named == attributes.end()) return outside();
    if (!_visitor.FileBegin(position, KORUnicodeString::FromUTF16(named->value))) return stop();
    if (!empty && (!FileText() || !Take('<') || !EndTag(kFileTag))) return outside();
    if (!_visitor.FileEnd()) return stop();
  }
  SkipSpace();
  if (Peek() >= 0) return outside();
  return Outcome::kArchive;
}
