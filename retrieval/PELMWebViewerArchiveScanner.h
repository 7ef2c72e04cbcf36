// PELMWebViewerArchiveScanner: the scanner behind
// PELMWebViewerArchiveStreamReader. It walks an archive's document (see
// PELMWebViewerArchiver.h) as its blocks come and hands the archive's name
// and each file's name and decoded bytes to a visitor as soon as it has
// them.
//
// It knows a part of XML only, the part that archives are written in: a
// UTF-8 document without a byte order mark, the declaration the XML writer
// writes (or none), white space between the elements, elements and
// attributes with ASCII names, attributes in any number and order, texts
// and attribute values with references, and file texts of Base64 exactly as
// the archiver writes it (references to its characters included). On that part its verdict is the light XML
// parser's and the archive reader's; anything beyond it (comments,
// processing instructions, sections of character data, another encoding,
// another name) and every fault makes it stop with kOutside, and the
// document is then for PELMWebViewerArchiveReader to judge.
//
// Not thread-safe: one scanner per document.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "PELMWebBase64Kernels.h"
#include "PELMWebViewerArchiveStreamReader.h"

class PELMWebViewerArchiveScanner final {
 public:
  // Gives the next block of the document in `bytes` and `size` (valid until
  // the next call); false at the document's end, or when the reading must
  // stop.
  using Source = std::function<bool(const unsigned char*& bytes, std::size_t& size)>;

  enum class Outcome {
    kArchive,  // the whole document was an archive, and the visitor had it all
    kOutside,  // the document leaves the scanner's part of XML, or is no archive
    kStopped,  // the visitor stopped the scan
  };

  PELMWebViewerArchiveScanner(Source source, PELMWebViewerArchiveStreamReader::Visitor& visitor);
  PELMWebViewerArchiveScanner(const PELMWebViewerArchiveScanner&) = delete;
  PELMWebViewerArchiveScanner& operator=(const PELMWebViewerArchiveScanner&) = delete;

  // Scans the document from its start to its end, or to where it stops.
  Outcome Scan();

 private:
  struct Attribute {
    std::string name;
    std::u16string value;
  };

  int Peek();
  void SkipSpace();
  bool Take(char c);
  bool Declaration();
  bool Name(std::string& name);
  bool StartTagRest(std::vector<Attribute>& attributes, bool& empty);
  bool EndTag(std::string_view name);
  bool Text(std::string& raw);
  bool FileText();
  bool Deliver(const unsigned char* chars, std::size_t n);

  Source _source;
  PELMWebViewerArchiveStreamReader::Visitor& _visitor;
  const unsigned char* _at = nullptr;
  const unsigned char* _end = nullptr;
  bool _sourceEnded = false;
  bool _stopped = false;

  PELMWebBase64Kernels::DecodeState _base64;
  std::vector<unsigned char> _decoded;
};
