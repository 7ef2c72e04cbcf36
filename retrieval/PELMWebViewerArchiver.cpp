#include "PELMWebViewerArchiver.h"

#include <cstdlib>
#include <cstring>
#include <memory>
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

// The text of a file element before the Base64 text goes in: the writer
// writes Base64 characters as they are, so the element is written with this
// one-character text in its place and the real text is put there instead,
// which keeps the file's text out of the UTF-16 element.
constexpr std::string_view kPlaceholder = "A";
constexpr std::string_view kFileClose = "</FileBase64>\n";

// Appends to `out` the text that the writer gives for the file element
// `element` as a child of the root (its own document without the
// declaration line, one level in), with `base64` as its text.
// REQUIRES: `element` holds kPlaceholder as its text when `base64` is not
// empty, and no text otherwise.
bool AppendFile(const KORLightXmlElement& element, std::string_view base64, KORLightXmlOutputStreamBuffer& piece,
                KORLightXmlOutputStreamBuffer& out) {
  piece.Reset();
  if (!KORLightXmlParser::GetXml(element, piece)) return false;
  std::string_view text(piece.GetData(), static_cast<std::size_t>(piece.GetLength()));
  const std::size_t declarationEnd = text.find('\n');
  if (!text.starts_with("<?xml") || declarationEnd == std::string_view::npos) return false;
  text.remove_prefix(declarationEnd + 1);
  if (!Append(out, kChildIndent)) return false;
  if (base64.empty()) return Append(out, text);
  if (!text.ends_with(kFileClose) || text.size() < kFileClose.size() + kPlaceholder.size()) return false;
  text.remove_suffix(kFileClose.size());
  if (!text.ends_with(kPlaceholder)) return false;
  text.remove_suffix(kPlaceholder.size());
  return Append(out, text) && Append(out, base64) && Append(out, kFileClose);
}

// Appends file `position` to the document, or nothing when the file is
// skipped. False when the document cannot be written.
bool AppendFileAt(const KORRawCollPV& files, const std::int32_t* sizes, const KORListValKORUnicodeString& names,
                  int position, KORLightXmlOutputStreamBuffer& piece, KORLightXmlOutputStreamBuffer& out) {
  if (sizes == nullptr || position > names.Size()) return true;
  const void* bytes = files[position];
  const std::int32_t size = sizes[position - 1] > 0 ? sizes[position - 1] : 0;
  if (bytes == nullptr && size != 0) return true;
  // Over about 1.5 GB the text would not fit a 32-bit length.
  if (PELMWebViewerBase64::encodedLength(size) < 0) return true;

  char* text = nullptr;
  std::int32_t length = 0;
  if (size > 0) {
    PELMWebViewerBase64::encode(static_cast<const char*>(bytes), size, text, length);
    if (text == nullptr) return false;
  }
  const std::unique_ptr<char[]> ownedText(text);
  KORLightXmlElement element{KORUnicodeString(kFileTag)};
  element.SetAttributeValue(kFileNameAttribute, names[position]);
  if (length > 0) element.SetValue(KORUnicodeString(kPlaceholder.data(), static_cast<int>(kPlaceholder.size())));
  return AppendFile(element, std::string_view(text ? text : "", static_cast<std::size_t>(length)), piece, out);
}

// Writes the whole archive document into `out`, one file at a time, so that
// only one file's Base64 text is held besides the document (a tree of the
// whole document would hold every text again, in UTF-16). The bytes are those
// that the writer gives for the whole tree.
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

  for (int position = 1; position <= files.Size(); ++position)
    if (!AppendFileAt(files, sizes, names, position, piece, out)) return false;
  return Append(out, kRootClose);
}

}  // namespace

HRESULT PELMWebViewerArchiver::ArchiveFiles(KORRawCollPV files, const std::int32_t* sizes, KORUnicodeString archiveName,
                                            KORListValKORUnicodeString fileNames, char*& archive, ULONG& archiveSize) {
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
