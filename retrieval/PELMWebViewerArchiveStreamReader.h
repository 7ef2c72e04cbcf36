// PELMWebViewerArchiveStreamReader: reads the archives of
// PELMWebViewerArchiver (the document is described in
// PELMWebViewerArchiver.h) as a stream: the Huffman stream is decoded a
// block at a time and the document scanned as it comes, and the caller's
// Visitor is handed the archive's name, then each file's name and its bytes
// block by block. Neither the document nor a whole file is ever held, so
// the memory needed is a few blocks' whatever the archive's size (a stream
// given by a reader is not held either).
//
// It accepts exactly the archives that PELMWebViewerArchiveReader::Read
// accepts, refuses the others with the same reason, and gives the same
// name, files and bytes. The scanner knows the documents that archives hold
// (the archiver's text, other white space and attributes, references in
// names); a document it does not know, and every refused one, is read again
// by PELMWebViewerArchiveReader, which then holds it whole, so that its
// verdict and reason are the reader's own.
//
// Some faults show only at the end of the stream, after the visitor was
// handed files: a caller that passes them on must wait for the result and
// drop what it wrote when it is a failure.
//
// The work reports through PELMWebProgress: operation "unpack", the given
// subject, the archive's size as total, the archive bytes consumed and the
// files read so far (their total is not known until the end: -1 until the
// last report); when a listener cancels, the read stops and fails with the
// reason "cancelled".
//
// Holds no state; several reads may run at once on different threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "KORTypes.h"
#include "KORUnicodeString.h"

class PELMWEB_EXPORT PELMWebViewerArchiveStreamReader final {
 public:
  // What a read hands out, in the order of the archive. A call that gives
  // false stops the read, which then fails with the reason "cancelled".
  class Visitor {
   public:
    virtual ~Visitor() = default;
    // The archive's name, once, before any file.
    virtual bool ArchiveName(const KORUnicodeString& name) = 0;
    // File `position` (from 1) begins; its name is as stored (it may be
    // empty, repeat or hold any character).
    virtual bool FileBegin(int position, const KORUnicodeString& name) = 0;
    // The next `size` bytes of the file (only valid during the call).
    virtual bool FileData(const char* bytes, std::size_t size) = 0;
    // The file has been given whole.
    virtual bool FileEnd() = 0;
  };

  // Copies up to `size` bytes of the archive, from `offset` on, into
  // `buffer`; gives the count (fewer than `size` only at the archive's end),
  // or -1 when it cannot be read.
  using Reader = std::function<long long(std::uint64_t offset, char* buffer, std::size_t size)>;

  PELMWebViewerArchiveStreamReader() = delete;

  // Reads the `archiveSize` bytes at `archive` (only read, never kept),
  // handing what it holds to `visitor`. S_OK; E_FAIL when the archive is
  // refused (see PELMWebViewerArchiveReader::Read), the visitor or a
  // progress listener stopped the read ("cancelled"), or memory runs out.
  // When `reason` is not null it then receives a one-line description of
  // the fault. `subject` names the archive in the progress reports.
  static HRESULT Read(const char* archive, std::uint64_t archiveSize, Visitor& visitor,
                      KORUnicodeString* reason = nullptr, const std::string& subject = {});

  // The same for an archive of `archiveSize` bytes that `read` gives; also
  // E_FAIL ("cannot read the archive") when the reader fails.
  static HRESULT Read(const Reader& read, std::uint64_t archiveSize, Visitor& visitor,
                      KORUnicodeString* reason = nullptr, const std::string& subject = {});
};
