#include "PELMWebViewerArchiver.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "PELMWebViewerArchiveWriter.h"
#include "PELMWebViewerBase64.h"

HRESULT PELMWebViewerArchiver::ArchiveFiles(KORRawCollPV files, const std::int32_t* sizes, KORUnicodeString archiveName,
                                            KORListValKORUnicodeString fileNames, char*& archive, ULONG& archiveSize) {
  try {
    // The document is written and coded file by file in blocks, in two
    // passes (see PELMWebViewerArchiveWriter), so that neither the document
    // nor a file's Base64 text is ever held whole.
    std::vector<PELMWebViewerArchiveWriter::File> sources;
    std::int64_t total = 0;
    for (int position = 1; position <= files.Size(); ++position) {
      // A file is skipped when it has no name or no size, or when its bytes
      // are missing; over about 1.5 GB its text would not fit a 32-bit
      // length.
      if (sizes == nullptr || position > fileNames.Size()) continue;
      const auto* bytes = static_cast<const char*>(files[position]);
      const std::int32_t size = sizes[position - 1] > 0 ? sizes[position - 1] : 0;
      if ((bytes == nullptr && size != 0) || PELMWebViewerBase64::encodedLength(size) < 0) continue;
      total += size;
      sources.push_back(PELMWebViewerArchiveWriter::File{
          fileNames[position], [bytes, size](std::uint64_t offset, char* buffer, std::size_t n) -> long long {
            if (offset >= static_cast<std::uint64_t>(size)) return 0;
            const std::size_t count = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(size) - offset);
            std::memcpy(buffer, bytes + offset, count);
            return static_cast<long long>(count);
          }});
    }
    // On failure the archive and its size stay as the caller set them.
    (void)PELMWebViewerArchiveWriter::Write(archiveName, sources, archive, archiveSize, total);
  } catch (...) {
    // No memory for the list of files: no archive.
  }
  return S_OK;
}
