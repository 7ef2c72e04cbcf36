// PELMWebViewerArchiveWriter: writes the archives of PELMWebViewerArchiver
// (the document is described in PELMWebViewerArchiver.h) from files that it
// reads in blocks, twice: once to count the bytes of the document, which
// fixes the Huffman code and the archive's length, and once to code them
// into the archive. Neither a file nor the document is ever held whole, so
// the memory needed is the archive's and a few blocks'. The archive is the
// one PELMWebViewerArchiver::ArchiveFiles makes of the same files.
//
// Holds no state; several writers may run at once on different threads.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "KORTypes.h"
#include "KORUnicodeString.h"

class PELMWEB_EXPORT PELMWebViewerArchiveWriter final {
 public:
  // Copies up to `size` bytes of a file, from `offset` on, into `buffer`;
  // gives the count (0 at the file's end, fewer than `size` only there), or
  // -1 when the file cannot be read.
  using Reader = std::function<long long(std::uint64_t offset, char* buffer, std::size_t size)>;

  struct File {
    KORUnicodeString name;
    Reader read;
  };

  PELMWebViewerArchiveWriter() = delete;

  // Writes the archive of `files`, in order, under `archiveName` into a new
  // buffer allocated with malloc, which `archive` receives with its length in
  // `archiveSize`; the caller frees it with free.
  // Gives S_OK, or E_FAIL with `archive` and `archiveSize` untouched when a
  // file cannot be read, gives other bytes the second time, or would have a
  // Base64 text longer than a 32-bit length; when a name holds a character
  // that XML cannot hold; when the document would reach 2 GB; when memory
  // runs out; or when the work is cancelled.
  // The work reports its progress as "pack" (see PELMWebProgress), files
  // done of files and bytes read of twice `inputBytes`, the files' total
  // size when the caller knows it (otherwise the total is known once every
  // file has been read once).
  static HRESULT Write(const KORUnicodeString& archiveName, const std::vector<File>& files, char*& archive,
                       ULONG& archiveSize, std::int64_t inputBytes = -1);
};
