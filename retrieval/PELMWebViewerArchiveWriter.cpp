#include "PELMWebViewerArchiveWriter.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "KORLightXmlElement.h"
#include "KORLightXmlOutputStreamBuffer.h"
#include "KORLightXmlParser.h"
#include "PELMWebBase64Kernels.h"
#include "PELMWebHuffmanStreamEncoder.h"
#include "PELMWebProgress.h"

namespace {

constexpr const char* kRootTag = "XmlBase64";
constexpr const char* kArchiveNameTag = "ArchiveName";
constexpr const char* kFileTag = "FileBase64";
constexpr const char* kFileNameAttribute = "Name";

// How the writer closes the root and indents its children, which hold text
// only: one level of two spaces.
constexpr std::string_view kRootClose = "</XmlBase64>\n";
constexpr std::string_view kChildIndent = "  ";

// The text of a file element before the Base64 text goes in: the writer
// writes Base64 characters as they are, so the element is written with this
// one-character text in its place and the real text is put there instead,
// which keeps the file's text out of the UTF-16 element.
constexpr std::string_view kPlaceholder = "A";
constexpr std::string_view kFileClose = "</FileBase64>\n";

// File bytes per block: a multiple of 3, so that the texts of the blocks join
// into the text of the whole.
constexpr std::size_t kBlock = 3 * (1u << 16);

// The text that the XML writer gives for `element` alone, without the
// declaration line; false when it cannot write it.
bool ElementText(const KORLightXmlElement& element, std::string& text) {
  KORLightXmlOutputStreamBuffer out;
  if (!KORLightXmlParser::GetXml(element, out)) return false;
  std::string_view all(out.GetData(), static_cast<std::size_t>(out.GetLength()));
  const std::size_t declarationEnd = all.find('\n');
  if (!all.starts_with("<?xml") || declarationEnd == std::string_view::npos) return false;
  text.assign(all.substr(declarationEnd + 1));
  return true;
}

// The document text around a file's Base64 text, as the writer gives it for
// the file element as a child of the root: `before` and `after` hold all of
// it for an empty file.
bool FileFrame(const KORUnicodeString& name, bool empty, std::string& before, std::string& after) {
  KORLightXmlElement element{KORUnicodeString(kFileTag)};
  element.SetAttributeValue(kFileNameAttribute, name);
  if (!empty) element.SetValue(KORUnicodeString(kPlaceholder.data(), static_cast<int>(kPlaceholder.size())));
  std::string text;
  if (!ElementText(element, text)) return false;
  before.assign(kChildIndent);
  if (empty) {
    before += text;
    after.clear();
    return true;
  }
  std::string_view t(text);
  if (!t.ends_with(kFileClose) || t.size() < kFileClose.size() + kPlaceholder.size()) return false;
  t.remove_suffix(kFileClose.size());
  if (!t.ends_with(kPlaceholder)) return false;
  t.remove_suffix(kPlaceholder.size());
  before += t;
  after.assign(kFileClose);
  return true;
}

// Gives `sink` the Base64 text of a file block by block; the file's size in
// `size`. Each block read is added to `done` and reported. False when the
// file cannot be read, its text would be longer than a 32-bit length, or the
// work must stop.
template <typename Sink>
bool FileText(const PELMWebViewerArchiveWriter::Reader& read, unsigned char* bytes, char* text, std::uint64_t& size,
              Sink&& sink, PELMWebProgress& progress, std::int64_t& done, std::int64_t filesDone) {
  size = 0;
  for (;;) {
    std::size_t got = 0;
    while (got < kBlock) {
      const long long n = read(size + got, reinterpret_cast<char*>(bytes) + got, kBlock - got);
      if (n < 0) return false;
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == 0) return true;
    size += got;
    if (4 * ((size + 2) / 3) > INT32_MAX) return false;
    PELMWebBase64Kernels::Encode(bytes, got, text);
    sink(text, 4 * ((got + 2) / 3));
    done += static_cast<std::int64_t>(got);
    // Each file is read twice: the work told is in bytes of the input.
    if (!progress.Report(done / 2, filesDone)) return false;
    if (got < kBlock) return true;
  }
}

}  // namespace

HRESULT PELMWebViewerArchiveWriter::Write(const KORUnicodeString& archiveName, const std::vector<File>& files,
                                          char*& archive, ULONG& archiveSize, std::int64_t inputBytes) {
  // Every file is read twice; the work is told in bytes of the input, each
  // pass counting half of what it reads.
  PELMWebProgress progress("pack", archiveName.ToUTF8(), inputBytes >= 0 ? inputBytes : -1,
                           static_cast<std::int64_t>(files.size()));
  std::int64_t done = 0;
  try {
    // The declaration, the root's start tag and the archive name: everything
    // before the root's end tag.
    std::string head;
    {
      KORLightXmlElement root{KORUnicodeString(kRootTag)};
      root.AddChild(KORLightXmlElement(KORUnicodeString(kArchiveNameTag)))->SetValue(archiveName);
      KORLightXmlOutputStreamBuffer out;
      if (!KORLightXmlParser::GetXml(root, out)) return E_FAIL;
      std::string_view all(out.GetData(), static_cast<std::size_t>(out.GetLength()));
      if (!all.ends_with(kRootClose)) return E_FAIL;
      all.remove_suffix(kRootClose.size());
      head.assign(all);
    }
    const auto bytes = std::make_unique<unsigned char[]>(kBlock);
    const auto text = std::make_unique<char[]>(4 * (kBlock / 3));
    std::vector<std::uint64_t> sizes(files.size());
    std::vector<std::string> before(files.size()), after(files.size());

    PELMWebHuffmanStreamEncoder encoder;
    std::uint64_t documentLength = 0;
    const auto count = [&](const char* p, std::size_t n) {
      encoder.Count(reinterpret_cast<const unsigned char*>(p), n);
      documentLength += n;
    };
    count(head.data(), head.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!FileText(files[i].read, bytes.get(), text.get(), sizes[i], count, progress, done, 0)) return E_FAIL;
      if (!FileFrame(files[i].name, sizes[i] == 0, before[i], after[i])) return E_FAIL;
      count(before[i].data(), before[i].size());
      count(after[i].data(), after[i].size());
    }
    count(kRootClose.data(), kRootClose.size());
    if (documentLength > INT_MAX) return E_FAIL;
    progress.SetTotal(done);

    std::uint64_t length = 0;
    if (FAILED(encoder.Start(length))) return E_FAIL;
    struct FreeBytes {
      void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, FreeBytes> stream(static_cast<unsigned char*>(std::malloc(length)));
    if (stream == nullptr) return E_FAIL;
    encoder.Begin(stream.get());
    const auto pack = [&](const char* p, std::size_t n) { encoder.Pack(reinterpret_cast<const unsigned char*>(p), n); };
    pack(head.data(), head.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      pack(before[i].data(), before[i].size());
      std::uint64_t size = 0;
      if (!FileText(files[i].read, bytes.get(), text.get(), size, pack, progress, done, static_cast<std::int64_t>(i)) ||
          size != sizes[i])
        return E_FAIL;
      pack(after[i].data(), after[i].size());
      progress.Report(done / 2, static_cast<std::int64_t>(i + 1));
    }
    pack(kRootClose.data(), kRootClose.size());
    if (FAILED(encoder.Finish())) return E_FAIL;
    if (progress.Cancelled()) return E_FAIL;
    progress.Finish(true);
    archive = reinterpret_cast<char*>(stream.release());
    archiveSize = static_cast<ULONG>(length);
    return S_OK;
  } catch (...) {
    // No memory for a text or an element.
    return E_FAIL;
  }
}
