// PELMWebViewerArchiver: packs in-memory files into one compact archive
// buffer: an XML document holding the archive's name and, per file, its name
// and its bytes in Base64, written by the light XML writer and then coded by
// PELMWebHuffmanEncoder (the stream starts with "HUF").
// PELMWebViewerArchiveReader reads such a buffer back.
//
// The document, before coding (names exact and case-sensitive):
//   <XmlBase64>                        the root, without attributes or text
//     <ArchiveName>NAME</ArchiveName>  its first child
//     <FileBase64 Name="FILE">BASE64</FileBase64>   one per file, in order
//   </XmlBase64>
//
// Holds no state; several archivers may run at once on different threads.
#pragma once

#include <cstdint>

#include "KORListValKORUnicodeString.h"
#include "KORRawCollPV.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"

class PELMWEB_EXPORT PELMWebViewerArchiver {
 public:
  PELMWebViewerArchiver() = default;
  virtual ~PELMWebViewerArchiver() = default;

  // Packs the files into a new archive buffer allocated with malloc, which
  // `archive` receives, with its length in `archiveSize`; the caller owns it
  // and frees it with free. The files' bytes are only read.
  //
  // File i (counting from 1) has its bytes at `files[i]`, its size at
  // `sizes[i - 1]` (so `sizes` holds exactly one entry per file of `files`)
  // and its name at `fileNames[i]`. A file is skipped, and nothing of it
  // read, when it has no name in `fileNames`, when `sizes` is null, or when
  // its pointer is null with a size other than 0; a negative size counts as
  // 0 (an empty file).
  //
  // Always gives S_OK. When no archive can be made (a name holding a
  // character that XML cannot hold, a document of 2 GB or more, no memory),
  // `archive` and `archiveSize` keep what the caller set: pass a null archive
  // and a zero size, and test them afterwards.
  HRESULT ArchiveFiles(KORRawCollPV files, const std::int32_t* sizes, KORUnicodeString archiveName,
                       KORListValKORUnicodeString fileNames, char*& archive, ULONG& archiveSize);
};
