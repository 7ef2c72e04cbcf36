/*
 * Reads an archive in two stages that share one visitor. ReadArchive decodes the Huffman stream
 * block by block into PELMWebViewerArchiveScanner, which calls the visitor through Tracking. When
 * the scanner gives up on a document whose stream is sound, PELMWebViewerArchiveReader reads the
 * archive again from its start, and GiveTheRest uses the counts in Tracking to hand over only what
 * the visitor has not had. Both public Read overloads end in ReadArchive, one with a buffer and
 * the other with a reader function.
 */
#include "PELMWebViewerArchiveStreamReader.h"

#include <algorithm>
#include <memory>
#include <new>

#include "PELMWebHuffmanStreamDecoder.h"
#include "PELMWebProgress.h"
#include "PELMWebViewerArchiveReader.h"
#include "PELMWebViewerArchiveScanner.h"

namespace {

using Visitor = PELMWebViewerArchiveStreamReader::Visitor;

// File bytes handed out at a time when a file comes from the whole reader.
constexpr std::size_t kReplayBlock = std::size_t{1} << 17;

// Passes everything on and keeps count of what the visitor was given, so
// that the whole reader can take over where the scanner stopped.
class Tracking final : public Visitor {
 public:
  explicit Tracking(Visitor& visitor) : _visitor(visitor) {}

  bool ArchiveName(const KORUnicodeString& name) override {
    nameGiven = true;
    return _visitor.ArchiveName(name);
  }
  bool FileBegin(int position, const KORUnicodeString& name) override {
    // The scanner passes positions from 1 upwards, so the last position is also the count of files
    // begun.
    filesBegun = position;
    fileOpen = true;
    bytesGiven = 0;
    return _visitor.FileBegin(position, name);
  }
  bool FileData(const char* bytes, std::size_t size) override {
    bytesGiven += size;
    return _visitor.FileData(bytes, size);
  }
  bool FileEnd() override {
    fileOpen = false;
    ++filesDone;
    return _visitor.FileEnd();
  }

  bool nameGiven = false;
  int filesBegun = 0;
  bool fileOpen = false;
  // Belongs to the file begun last, and means something for the replay only while fileOpen is
  // true.
  std::uint64_t bytesGiven = 0;
  int filesDone = 0;

 private:
  Visitor& _visitor;
};

// Hands `visitor` the bytes of file `position` of `reader` from `from` on.
bool GiveFile(const PELMWebViewerArchiveReader& reader, int position, std::uint64_t from, Visitor& visitor) {
  const char* bytes = nullptr;
  std::int32_t size = 0;
  reader.GetFile(position, bytes, size);
  // With 300000 bytes and `from` 0 the visitor gets 131072, 131072 and 37856 bytes. When `from`
  // equals the size, or the file is empty, there is no FileData call and only FileEnd follows.
  for (auto at = static_cast<std::size_t>(from); at < static_cast<std::size_t>(size);) {
    const std::size_t n = std::min(kReplayBlock, static_cast<std::size_t>(size) - at);
    if (!visitor.FileData(bytes + at, n)) return false;
    at += n;
  }
  return visitor.FileEnd();
}

// kDiffers means the whole reader's result cannot continue what the visitor already has: fewer
// files than were begun, or an open file shorter than the bytes given.
enum class Replay { kDone, kStopped, kDiffers };

// Gives the visitor what the whole reader read beyond what the scanner gave.
Replay GiveTheRest(const PELMWebViewerArchiveReader& reader, const Tracking& given, Visitor& visitor) {
  // Also keeps the position used for the open file below within GetFile's range.
  if (given.filesBegun > reader.GetFileCount()) return Replay::kDiffers;
  if (!given.nameGiven && !visitor.ArchiveName(reader.GetArchiveName())) return Replay::kStopped;
  int next = given.filesBegun + 1;
  // The scanner stopped inside a file, so its FileBegin must not be repeated. If it had begun file
  // 2 of 3 and given 3000 bytes, file 2 goes on from byte 3000 and gets its FileEnd, then file 3
  // is given from its beginning.
  if (given.fileOpen) {
    const char* bytes = nullptr;
    std::int32_t size = 0;
    reader.GetFile(given.filesBegun, bytes, size);
    if (given.bytesGiven > static_cast<std::uint64_t>(size)) return Replay::kDiffers;
    if (!GiveFile(reader, given.filesBegun, given.bytesGiven, visitor)) return Replay::kStopped;
  }
  for (; next <= reader.GetFileCount(); ++next) {
    if (!visitor.FileBegin(next, reader.GetFileNames()[next]) || !GiveFile(reader, next, 0, visitor))
      return Replay::kStopped;
  }
  return Replay::kDone;
}

HRESULT ReadArchive(const char* whole, const PELMWebViewerArchiveStreamReader::Reader* read, std::uint64_t size,
                    Visitor& visitor, KORUnicodeString* reason, const std::string& subject) {
  // Declared outside the try block so that the catch handler can still finish it through `fail`.
  PELMWebProgress progress("unpack", subject, static_cast<std::int64_t>(size));
  const auto fail = [&](const KORUnicodeString& why) {
    if (reason != nullptr) *reason = why;
    progress.Finish(false);
    return E_FAIL;
  };
  try {
    if ((whole == nullptr && read == nullptr) || size == 0) return fail("empty archive");

    // A reader that fails is told apart from a stream that is refused.
    bool readFailed = false;
    PELMWebHuffmanStreamDecoder decoder;
    const HRESULT opened = whole != nullptr ? decoder.Open(whole, size)
                                            : decoder.Open(
                                                  [&](std::uint64_t offset, char* buffer, std::size_t n) {
                                                    const long long got = (*read)(offset, buffer, n);
                                                    // Zero bytes before the archive's end count as a
                                                    // failed read too, since the decoder may report
                                                    // either case merely as a bad stream.
                                                    if (got < 0 || (got == 0 && n > 0 && offset < size))
                                                      readFailed = true;
                                                    return got;
                                                  },
                                                  size);
    if (FAILED(opened)) return fail(readFailed ? "cannot read the archive" : "not a Huffman stream");

    Tracking tracking(visitor);
    const std::unique_ptr<char[]> block(new char[PELMWebHuffmanStreamDecoder::kBlockSize]);
    bool streamFailed = false;
    bool cancelled = false;
    const auto next = [&](const unsigned char*& bytes, std::size_t& n) {
      // The draining loop below may call this again after a failure; the flags keep the decoder
      // and the progress listener from being called once more.
      if (streamFailed || cancelled) return false;
      if (!progress.Report(static_cast<std::int64_t>(decoder.InputConsumed()), tracking.filesDone)) {
        cancelled = true;
        return false;
      }
      std::size_t written = 0;
      if (FAILED(decoder.Read(block.get(), PELMWebHuffmanStreamDecoder::kBlockSize, written))) {
        streamFailed = true;
        return false;
      }
      bytes = reinterpret_cast<const unsigned char*>(block.get());
      n = written;
      // Zero bytes without a failure is the stream's regular end. The scanner sees the same false
      // for an end, a failure and a cancel, so the flags must tell them apart afterwards.
      return written > 0;
    };

    PELMWebViewerArchiveScanner scanner(next, tracking);
    const PELMWebViewerArchiveScanner::Outcome outcome = scanner.Scan();
    // Only a visitor that gave false leads here; a progress cancel ends the source instead and is
    // caught by its flag below.
    if (outcome == PELMWebViewerArchiveScanner::Outcome::kStopped) return fail("cancelled");
    if (outcome == PELMWebViewerArchiveScanner::Outcome::kOutside) {
      // The stream is decoded to its end first: a stream that is refused
      // there needs no whole reader to say so.
      const unsigned char* bytes = nullptr;
      std::size_t n = 0;
      while (next(bytes, n)) {
      }
    }
    // These two checks must come before kArchive is believed: if the source breaks off just after
    // the root's end tag, the scanner takes that for the document's end and reports a whole
    // archive.
    if (cancelled) return fail("cancelled");
    if (streamFailed) return fail(readFailed ? "cannot read the archive" : "not a Huffman stream");
    if (outcome == PELMWebViewerArchiveScanner::Outcome::kArchive) {
      // Once read, the count of files is known.
      progress.SetFilesTotal(tracking.filesDone);
      // The result is ignored, so a cancel at this last report no longer fails the read.
      progress.Report(static_cast<std::int64_t>(size), tracking.filesDone);
      progress.Finish(true);
      return S_OK;
    }

    // A document the scanner does not know, or no archive: the whole reader
    // judges it, and gives the visitor the rest when it is an archive.
    std::unique_ptr<char[]> held;
    if (whole == nullptr) {
      held.reset(new char[static_cast<std::size_t>(size)]);
      for (std::uint64_t at = 0; at < size;) {
        // The reader function is asked again from offset 0, so it must be able to go back. It may
        // give less than asked; the loop goes on from where it stopped.
        const long long got = (*read)(at, held.get() + at, static_cast<std::size_t>(size - at));
        if (got <= 0) return fail("cannot read the archive");
        at += static_cast<std::uint64_t>(got);
      }
      whole = held.get();
    }
    PELMWebViewerArchiveReader reader;
    KORUnicodeString why;
    if (FAILED(reader.Read(whole, static_cast<ULONG>(size), &why))) return fail(why);
    // The whole reader keeps its own decoded bytes, so the archive's copy can go before the
    // replay.
    held.reset();
    // The replay goes to `visitor` directly, because `tracking` must keep the scanner's counts
    // unchanged while they are compared.
    switch (GiveTheRest(reader, tracking, visitor)) {
      case Replay::kStopped:
        return fail("cancelled");
      case Replay::kDiffers:
        return fail("the archive reads differently in blocks");
      case Replay::kDone:
        break;
    }
    progress.SetFilesTotal(reader.GetFileCount());
    progress.Report(static_cast<std::int64_t>(size), reader.GetFileCount());
    progress.Finish(true);
    return S_OK;
  } catch (...) {
    return fail("out of memory");
  }
}

}  // namespace

HRESULT PELMWebViewerArchiveStreamReader::Read(const char* archive, std::uint64_t archiveSize, Visitor& visitor,
                                               KORUnicodeString* reason, const std::string& subject) {
  return ReadArchive(archive, nullptr, archiveSize, visitor, reason, subject);
}

HRESULT PELMWebViewerArchiveStreamReader::Read(const Reader& read, std::uint64_t archiveSize, Visitor& visitor,
                                               KORUnicodeString* reason, const std::string& subject) {
  // An empty function becomes null here and is refused as "empty archive" instead of being called.
  return ReadArchive(nullptr, read ? &read : nullptr, archiveSize, visitor, reason, subject);
}
