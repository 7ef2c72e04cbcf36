// The archive stream reader against the whole archive reader: the same
// verdict, the same reason, the same name, file names and bytes. The input
// is an archive's document (coded here), or with a first byte of 'H' the
// archive itself; its second byte picks how the stream reader gets the
// archive (held whole, or through a reader of small blocks).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "PELMWebHuffmanEncoder.h"
#include "PELMWebViewerArchiveReader.h"
#include "PELMWebViewerArchiveStreamReader.h"

namespace {

// One reader's outcome in a form that can be compared. The verdict starts as E_FAIL and the rest
// empty, so a refused archive is described by its verdict and reason alone.
struct Read {
  HRESULT rc = E_FAIL;
  std::string reason;
  std::u16string name;
  std::vector<std::u16string> names;
  std::vector<std::string> files;
  bool operator==(const Read&) const = default;
};

// Rebuilds a Read from the stream reader's callbacks and checks their order on the way: the name
// first, then for each file a begin, any number of data pieces and an end.
class Collector final : public PELMWebViewerArchiveStreamReader::Visitor {
 public:
  bool ArchiveName(const KORUnicodeString& name) override {
    pelmweb_fuzz::Check(!_named, "the name comes once");
    _named = true;
    read.name = name.Units();
    return true;
  }
  bool FileBegin(int position, const KORUnicodeString& name) override {
    // Positions count from 1: with two names already stored, the next file must be number 3.
    pelmweb_fuzz::Check(_named && !_open && position == static_cast<int>(read.names.size()) + 1,
                        "files come in order, after the name");
    _open = true;
    read.names.push_back(name.Units());
    // Added before any bytes arrive, so a file without data still counts as an empty one.
    read.files.emplace_back();
    return true;
  }
  bool FileData(const char* bytes, std::size_t size) override {
    pelmweb_fuzz::Check(_open, "bytes come inside a file");
    read.files.back().append(bytes, size);
    return true;
  }
  bool FileEnd() override {
    pelmweb_fuzz::Check(_open, "a file ends once");
    _open = false;
    return true;
  }
  Read read;

 private:
  bool _named = false;
  bool _open = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool coded = data[0] != 'H';
  // 0 means the archive is held whole. Otherwise the block size follows from the byte: 1 gives 8
  // bytes, 255 gives 1786.
  const std::size_t chunk = data[1] % 4 == 0 ? 0 : 1 + data[1] * 7;
  const std::string_view body = pelmweb_fuzz::Bytes(data + 2, size - 2);
  std::string archive;
  if (coded) {
    char* stream = nullptr;
    ULONG length = 0;
    if (PELMWebHuffmanEncoder().Compress(body.data(), static_cast<int>(body.size()), stream, length) != S_OK) return 0;
    archive.assign(stream, length);
    std::free(stream);
  } else {
    archive.assign(body);
  }

  Read whole;
  {
    PELMWebViewerArchiveReader reader;
    KORUnicodeString reason;
    whole.rc = reader.Read(archive.data(), static_cast<ULONG>(archive.size()), &reason);
    whole.reason = reason.ToUTF8();
    if (SUCCEEDED(whole.rc)) {
      whole.name = reader.GetArchiveName().Units();
      for (int i = 1; i <= reader.GetFileCount(); ++i) {
        whole.names.push_back(reader.GetFileNames()[i].Units());
        const char* bytes = nullptr;
        std::int32_t length = 0;
        reader.GetFile(i, bytes, length);
        // Copied, because the reader is gone at the end of this block while the result is compared
        // later.
        whole.files.emplace_back(bytes, static_cast<std::size_t>(length));
      }
    }
  }

  Collector collector;
  KORUnicodeString reason;
  HRESULT rc;
  if (chunk == 0) {
    rc = PELMWebViewerArchiveStreamReader::Read(archive.data(), archive.size(), collector, &reason);
  } else {
    rc = PELMWebViewerArchiveStreamReader::Read(
        [&](std::uint64_t offset, char* buffer, std::size_t n) -> long long {
          // Must come before the subtraction below, which is unsigned and would wrap for an offset
          // past the end.
          if (offset >= archive.size()) return 0;
          // May give fewer bytes than asked for: with n 100, chunk 8 and 5 bytes left it gives 5.
          const std::size_t count = std::min({n, chunk, static_cast<std::size_t>(archive.size() - offset)});
          std::memcpy(buffer, archive.data() + offset, count);
          return static_cast<long long>(count);
        },
        archive.size(), collector, &reason);
  }
  // The visitor may have received a name and files before a failure. They are dropped, since the
  // whole reader's side holds none after one.
  Read streamed = SUCCEEDED(rc) ? collector.read : Read{};
  streamed.rc = rc;
  streamed.reason = reason.ToUTF8();
  // Verdict and reason are compared on their own first, so that the message printed tells which
  // one differs; the last check adds names and bytes.
  pelmweb_fuzz::Check(streamed.rc == whole.rc, "the same verdict");
  pelmweb_fuzz::Check(streamed.reason == whole.reason, "the same reason");
  pelmweb_fuzz::Check(streamed == whole, "the same archive");
  return 0;
}
