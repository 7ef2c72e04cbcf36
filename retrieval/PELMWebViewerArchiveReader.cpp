/*
 * Unpacks an archive held in memory: the bytes are Huffman-decoded to XML text, the text is parsed
 * into a tree, and each file element's Base64 text is decoded into its own buffer. Read builds
 * everything in locals and moves it into the members only when the whole archive has passed, so a
 * failed Read leaves the reader empty. GetFile then lends pointers into those buffers, which stay
 * valid until the next Read or Clear, or the end of the reader.
 */
#include "PELMWebViewerArchiveReader.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

#include "KORLightXmlElement.h"
#include "KORLightXmlInputStreamBuffer.h"
#include "KORLightXmlParser.h"
#include "PELMWebHuffmanDecoder.h"
#include "PELMWebViewerBase64.h"

namespace {

constexpr const char* kRootTag = "XmlBase64";
constexpr const char* kArchiveNameTag = "ArchiveName";
constexpr const char* kFileTag = "FileBase64";
constexpr const char* kFileNameAttribute = "Name";

// Releases the decoder's text, which goes back through free and not delete[].
struct FreeBytes {
  void operator()(char* bytes) const { std::free(bytes); }
};

bool IsAlphabet(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
}

// Call it only with a character that passed IsAlphabet, as anything unexpected would come out as
// 63. "A" gives 0, "a" 26, "0" 52 and "+" 62.
int AlphabetValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  return c == '+' ? 62 : 63;
}

// The Base64 text of `units` as narrow chars, when it is exactly what the
// archiver writes: whole groups of four alphabet characters, the last one
// ending with one or two "=" after zero bits.
bool NarrowBase64(const std::u16string& units, std::string& text) {
  const std::size_t n = units.size();
  if (n % 4 != 0) return false;
  std::size_t padding = 0;
  // A length that is a multiple of four and not zero is at least 4, so looking two characters back
  // stays in range. An empty text passes with no padding.
  if (n > 0 && units[n - 1] == u'=') padding = units[n - 2] == u'=' ? 2 : 1;
  text.resize(n);
  // Only the last one or two "=" count as padding; one further forward, as in "====", is refused
  // here.
  for (std::size_t i = 0; i < n - padding; ++i) {
    if (!IsAlphabet(units[i])) return false;
    text[i] = static_cast<char>(units[i]);
  }
  for (std::size_t i = n - padding; i < n; ++i) text[i] = '=';
  // The bits that padding leaves over must be zero, as the archiver writes
  // them: "aGVsbG9=" is not the text of "hello" ("aGVsbG8=" is).
  if (padding > 0) {
    // With one "=" the last character has two unused bits, with two it has four. In "aGVsbG8=" the
    // "8" is 60, and 60 & 3 is 0; the "9" of "aGVsbG9=" is 61, and 61 & 3 is 1, so it is refused.
    const int last = AlphabetValue(text[n - padding - 1]);
    const int spare = padding == 1 ? 0x3 : 0xF;
    if ((last & spare) != 0) return false;
  }
  return true;
}

bool HasAttribute(const KORLightXmlElementItf& element, const char* name) {
  // Two different defaults: only a present attribute gives one value for both.
  return element.GetAttributeValue(name, "a") == element.GetAttributeValue(name, "b");
}

}  // namespace

PELMWebViewerArchiveReader::PELMWebViewerArchiveReader() = default;

PELMWebViewerArchiveReader::~PELMWebViewerArchiveReader() = default;

void PELMWebViewerArchiveReader::Clear() {
  _archiveName = KORUnicodeString();
  _fileNames.RemoveAll();
  _files.clear();
}

HRESULT PELMWebViewerArchiveReader::Read(const char* archive, ULONG archiveSize, KORUnicodeString* reason) {
  Clear();
  // Each failure goes through here, so the reader is emptied and the reason set in one place.
  // `reason` is not written on success.
  const auto fail = [&](const KORUnicodeString& why) {
    Clear();
    if (reason != nullptr) *reason = why;
    return E_FAIL;
  };
  try {
    if (archive == nullptr || archiveSize == 0) return fail("empty archive");

    KORLightXmlElement root;
    {
      // The inner block releases the decompressed text before the files are decoded, which keeps
      // the peak memory lower.
      char* text = nullptr;
      ULONG length = 0;
      PELMWebHuffmanDecoder decoder;
      if (decoder.Decompress(archive, archiveSize, text, length) != S_OK) return fail("not a Huffman stream");
      const std::unique_ptr<char, FreeBytes> owned(text);
      // The input stream takes its length as an int, so a larger value must be stopped before the
      // cast.
      if (length > static_cast<ULONG>(INT_MAX)) return fail("document too large");
      KORLightXmlInputStreamBuffer input(text, static_cast<int>(length));
      KORUnicodeString error;
      if (!KORLightXmlParser::Parse(input, root, &error)) return fail(KORUnicodeString("malformed XML: ") + error);
    }

    if (root.GetName() != kRootTag || !root.GetValue().IsEmpty()) return fail("the root is not an archive's");
    // GetChild moves `position` on, so the order of elements matters: the archive name has to come
    // first, and the loop below starts at the second child.
    KORLightXmlPosition position = root.GetChildren();
    const KORLightXmlElementItf* nameElement = root.GetChild(position);
    if (nameElement == nullptr || nameElement->GetName() != kArchiveNameTag || nameElement->GetChildren())
      return fail("no archive name");
    KORUnicodeString archiveName = nameElement->GetValue();

    KORListValKORUnicodeString names;
    std::vector<File> files;
    std::string text;
    while (const KORLightXmlElementItf* element = root.GetChild(position)) {
      if (element->GetName() != kFileTag || element->GetChildren() || !HasAttribute(*element, kFileNameAttribute))
        return fail("an element that is not a file");
      if (!NarrowBase64(element->GetValue().Units(), text)) return fail("a file text that is not Base64");
      File file;
      char* bytes = nullptr;
      // The text came out of a document shorter than 2 GB.
      PELMWebViewerBase64::decode(text.data(), static_cast<std::int32_t>(text.size()), bytes, file.size);
      // The buffer gets its owner before anything else can throw or return.
      file.bytes.reset(bytes);
      if (bytes == nullptr) return fail("out of memory");
      // Names and files are appended in the same turn, so one position finds both.
      names.Append(element->GetAttributeValue(kFileNameAttribute));
      files.push_back(std::move(file));
    }
    _archiveName = std::move(archiveName);
    _fileNames = std::move(names);
    _files = std::move(files);
    return S_OK;
  } catch (...) {
    return fail("out of memory");
  }
}

HRESULT PELMWebViewerArchiveReader::GetFile(int position, const char*& bytes, std::int32_t& size) const {
  // Positions count from 1: with three files, 1 to 3 are valid and 1 reads _files[0].
  if (position < 1 || position > static_cast<int>(_files.size())) {
    bytes = nullptr;
    size = 0;
    return E_FAIL;
  }
  const File& file = _files[static_cast<std::size_t>(position - 1)];
  bytes = file.bytes.get();
  size = file.size;
  return S_OK;
}
