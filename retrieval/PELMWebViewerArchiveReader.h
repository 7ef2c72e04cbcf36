// PELMWebViewerArchiveReader: reads back the archive buffers that
// PELMWebViewerArchiver makes (the document is described in
// PELMWebViewerArchiver.h): the stream is decoded by PELMWebHuffmanDecoder,
// the document parsed by the light XML parser and each file's Base64 text
// decoded. The reader then holds the archive's name, its file names and the
// files' bytes until the next Read or Clear.
//
// Not thread-safe: one reader per thread; a reader that nobody changes may be
// read from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KORListValKORUnicodeString.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"

class PELMWEB_EXPORT PELMWebViewerArchiveReader {
 public:
  PELMWebViewerArchiveReader();
  PELMWebViewerArchiveReader(const PELMWebViewerArchiveReader&) = delete;
  PELMWebViewerArchiveReader& operator=(const PELMWebViewerArchiveReader&) = delete;
  virtual ~PELMWebViewerArchiveReader();

  // Reads the `archiveSize` bytes at `archive` (only read, never kept),
  // replacing what the reader held. S_OK; E_FAIL, with the reader empty, when
  // the buffer is not a whole archive: a stream the decoder refuses, a
  // document that does not parse, a root other than "XmlBase64", no
  // "ArchiveName" first child, any other child than "FileBase64" elements
  // with a "Name" attribute, child elements or text where the archive has
  // none, or a file text that is not Base64 as the archiver writes it (the
  // standard alphabet, "=" padding, no white space). Also E_FAIL when memory
  // runs out. When `reason` is not null it then receives a one-line
  // description of the fault.
  HRESULT Read(const char* archive, ULONG archiveSize, KORUnicodeString* reason = nullptr);

  // Forgets the archive read last.
  void Clear();

  // The archive's name; empty before a successful Read.
  const KORUnicodeString& GetArchiveName() const { return _archiveName; }
  // The files' names, file i at position i (from 1), in archive order.
  // Names are as stored: they may be empty, repeat, or hold any character.
  const KORListValKORUnicodeString& GetFileNames() const { return _fileNames; }
  int GetFileCount() const { return _fileNames.Size(); }
  // The bytes of file `position` (from 1) and their count. The bytes belong
  // to the reader and stay valid until the next Read, Clear or destruction;
  // they are followed by a zero byte that `size` does not count. S_OK;
  // E_FAIL, with `bytes` null and `size` 0, for a position out of range.
  HRESULT GetFile(int position, const char*& bytes, std::int32_t& size) const;

 private:
  struct File {
    std::unique_ptr<char[]> bytes;
    std::int32_t size = 0;
  };

  KORUnicodeString _archiveName;
  KORListValKORUnicodeString _fileNames;
  std::vector<File> _files;
};
