#include "PELMWebViewerArchiver.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "KORLightXmlElement.h"
#include "KORLightXmlOutputStreamBuffer.h"
#include "KORLightXmlParser.h"
#include "PELMWebHuffmanEncoder.h"
#include "PELMWebViewerBase64.h"

namespace {

constexpr const char* kRootTag = "XmlBase64";
constexpr const char* kArchiveNameTag = "ArchiveName";
constexpr const char* kFileTag = "FileBase64";
constexpr const char* kFileNameAttribute = "Name";

// How the writer closes the root and indents its children, which hold text
// only: one level of two spaces.
constexpr std::string_view kRootClose = "</XmlBase64>\n";
constexpr std::string_view kChildIndent = "  ";

struct FreeBytes {
  void operator()(char* bytes) const { std::free(bytes); }
};
using MallocBytes = std::unique_ptr<char, FreeBytes>;

bool Append(KORLightXmlOutputStreamBuffer& out, std::string_view bytes) {
  return SUCCEEDED(out.Write(bytes.data(), static_cast<int>(bytes.size())));
}

// Appends to `out` the text that the writer gives for `element` as a child of
// the root: its own document without the declaration line, one level in.
bool AppendChild(const KORLightXmlElement& element, KORLightXmlOutputStreamBuffer& piece,
                 KORLightXmlOutputStreamBuffer& out) {
  piece.Reset();
  if (!KORLightXmlParser::GetXml(element, piece)) return false;
  const std::string_view text(piece.GetData(), static_cast<std::size_t>(piece.GetLength()));
  const std::size_t declarationEnd = text.find('\n');
  if (text.substr(0, 5) != "<?xml" || declarationEnd == std::string_view::npos) return false;
  return Append(out, kChildIndent) && Append(out, text.substr(declarationEnd + 1));
}

// The element of file `position`, or false when the file is skipped.
bool MakeFileElement(const KORRawCollPV& files, const std::int32_t* sizes, const KORListValKORUnicodeString& names,
                     int position, KORLightXmlElement& element) {
  if (sizes == nullptr || position > names.Size()) return false;
  const void* bytes = files[position];
  const std::int32_t size = sizes[position - 1] > 0 ? sizes[position - 1] : 0;
  if (bytes == nullptr && size != 0) return false;
  // Over about 1.5 GB the text would not fit a 32-bit length.
  if (PELMWebViewerBase64::encodedLength(size) < 0) return false;

  element.SetName(kFileTag);
  element.SetAttributeValue(kFileNameAttribute, names[position]);
  if (size == 0) return true;
  KORUnicodeString value;
  {
    char* text = nullptr;
    std::int32_t length = 0;
    PELMWebViewerBase64::encode(static_cast<const char*>(bytes), size, text, length);
    const std::unique_ptr<char[]> ownedText(text);
    if (text == nullptr) throw std::bad_alloc();
    value = KORUnicodeString(text, length);
  }
  element.SetValue(value);
  return true;
}

// Writes the whole archive document into `out`. The document is written one
// file at a time, so that only one file's element is held at once (a text
// element holds its text in UTF-16, twice the size of the Base64 text); the
// bytes are those that the writer gives for the whole tree.
bool WriteDocument(const KORRawCollPV& files, const std::int32_t* sizes, const KORUnicodeString& archiveName,
                   const KORListValKORUnicodeString& names, KORLightXmlOutputStreamBuffer& out) {
  KORLightXmlOutputStreamBuffer piece;
  {
    KORLightXmlElement root{KORUnicodeString(kRootTag)};
    root.AddChild(KORLightXmlElement(KORUnicodeString(kArchiveNameTag)))->SetValue(archiveName);
    if (!KORLightXmlParser::GetXml(root, piece)) return false;
  }
  // The declaration, the root's start tag and the archive name: everything
  // before the root's end tag.
  std::string_view head(piece.GetData(), static_cast<std::size_t>(piece.GetLength()));
  if (!head.ends_with(kRootClose)) return false;
  head.remove_suffix(kRootClose.size());
  if (!Append(out, head)) return false;

  for (int position = 1; position <= files.Size(); ++position) {
    KORLightXmlElement element;
    if (!MakeFileElement(files, sizes, names, position, element)) continue;
    if (!AppendChild(element, piece, out)) return false;
  }
  return Append(out, kRootClose);
}

}  // namespace

HRESULT PELMWebViewerArchiver::ArchiveFiles(KORRawCollPV files, const std::int32_t* sizes,
                                            KORUnicodeString archiveName, KORListValKORUnicodeString fileNames,
                                            char*& archive, ULONG& archiveSize) {
  try {
    MallocBytes text;
    int length = 0;
    {
      KORLightXmlOutputStreamBuffer document;
      if (!WriteDocument(files, sizes, archiveName, fileNames, document)) return S_OK;
      char* bytes = nullptr;
      if (FAILED(document.GetBuffer(bytes, length))) return S_OK;
      text.reset(bytes);
    }
    // The buffer may hold up to twice its length; give the rest back before
    // the coder allocates the archive.
    if (void* shrunk = std::realloc(text.get(), static_cast<std::size_t>(length) + 1)) {
      (void)text.release();
      text.reset(static_cast<char*>(shrunk));
    }
    PELMWebHuffmanEncoder encoder;
    // On failure the coder leaves the archive and its size untouched.
    (void)encoder.Compress(text.get(), length, archive, archiveSize);
  } catch (...) {
    // No memory for a text or an element: no archive.
  }
  return S_OK;
}
