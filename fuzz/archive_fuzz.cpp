// File archives: reading any bytes, and archive -> read giving the files
// back (the input cut into up to four files at its zero bytes, the last
// piece naming the archive).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "KORListValKORUnicodeString.h"
#include "KORRawCollPV.h"
#include "PELMWebViewerArchiveReader.h"
#include "PELMWebViewerArchiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = pelmweb_fuzz::Bytes(data, size);
  {
    PELMWebViewerArchiveReader reader;
    KORUnicodeString reason;
    if (FAILED(reader.Read(bytes.data(), static_cast<ULONG>(bytes.size()), &reason)))
      pelmweb_fuzz::Check(reader.GetFileCount() == 0, "a refused archive leaves the reader empty");
  }

  std::vector<std::string> files;
  std::string_view rest = bytes;
  while (files.size() < 4) {
    const std::size_t zero = rest.find('\0');
    files.emplace_back(rest.substr(0, zero));
    if (zero == std::string_view::npos) break;
    rest = rest.substr(zero + 1);
  }
  // File names are texts of the archive's XML: plain ones here, the contents
  // are what varies.
  KORRawCollPV pointers;
  KORListValKORUnicodeString names;
  std::vector<std::int32_t> sizes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    pointers.Append(const_cast<char*>(files[i].data()));
    names.Append(KORUnicodeString(("file" + std::to_string(i)).c_str()));
    sizes.push_back(static_cast<std::int32_t>(files[i].size()));
  }
  PELMWebViewerArchiver archiver;
  char* archive = nullptr;
  ULONG archiveSize = 0;
  archiver.ArchiveFiles(pointers, sizes.data(), KORUnicodeString("fuzz"), names, archive, archiveSize);
  pelmweb_fuzz::Check(archive != nullptr, "files can be archived");
  PELMWebViewerArchiveReader reader;
  KORUnicodeString reason;
  const HRESULT rc = reader.Read(archive, archiveSize, &reason);
  std::free(archive);
  pelmweb_fuzz::Check(SUCCEEDED(rc), "an archive made by the archiver reads");
  pelmweb_fuzz::Check(reader.GetFileCount() == static_cast<int>(files.size()), "every file comes back");
  for (std::size_t i = 0; i < files.size(); ++i) {
    const char* content = nullptr;
    std::int32_t length = 0;
    pelmweb_fuzz::Check(SUCCEEDED(reader.GetFile(static_cast<int>(i) + 1, content, length)), "a file is there");
    pelmweb_fuzz::Check(static_cast<std::size_t>(length) == files[i].size() &&
                            std::memcmp(content, files[i].data(), files[i].size()) == 0,
                        "a file comes back as it went in");
  }
  return 0;
}
