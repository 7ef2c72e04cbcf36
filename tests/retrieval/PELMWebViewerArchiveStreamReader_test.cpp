/*
 * Holds the streaming reader to the behaviour of the whole reader, which serves as the reference.
 * Whole and Streamed each turn a read into a Result, and ExpectSame compares the two for
 * hand-written documents and for randomly edited ones. Collector stands on the receiving side,
 * gathers what the visitor calls deliver and checks their order: the archive name first, then for
 * each file a begin, its data and an end. The last two tests cover what only streaming has: early
 * delivery, a failing input, progress reports and cancelling.
 */
#include "PELMWebViewerArchiveStreamReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PELMWebArchiveTestSupport.h"
#include "PELMWebProgress.h"
#include "PELMWebProgressNotification.h"
#include "PELMWebViewerArchiveReader.h"

namespace {

using pelmweb_archive_test::Huff;
using pelmweb_archive_test::Pack;

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// What a read gave: its verdict, reason, name and files.
struct Result {
  // Starts as a failure, so a Result that no read has filled in cannot pass for a success.
  HRESULT rc = E_FAIL;
  // Stays empty after a successful read, whichever of the two readers made the Result.
  std::string reason;
  std::u16string name;
  // Runs parallel to files: index i in both belongs to the file at position i + 1.
  std::vector<std::u16string> names;
  std::vector<std::string> files;
};

bool operator==(const Result& a, const Result& b) {
  return a.rc == b.rc && a.reason == b.reason && a.name == b.name && a.names == b.names && a.files == b.files;
}

// Collects what the visitor is handed, checking the order of the calls.
class Collector final : public PELMWebViewerArchiveStreamReader::Visitor {
 public:
  // Returning true lets the read go on. The name may come only once, so a Collector serves a
  // single read and a second read needs a new one.
  bool ArchiveName(const KORUnicodeString& name) override {
    EXPECT_FALSE(_named);
    _named = true;
    result.name = name.Units();
    return true;
  }
  bool FileBegin(int position, const KORUnicodeString& name) override {
    EXPECT_TRUE(_named);
    EXPECT_FALSE(_open);
    // Positions count from 1 without gaps: when one name has been collected, the next file must
    // come as position 2.
    EXPECT_EQ(position, static_cast<int>(result.names.size()) + 1);
    _open = true;
    result.names.push_back(name.Units());
    // The entry is made here and not at the first data, so a file that gets no FileData call still
    // counts, as an empty one.
    result.files.emplace_back();
    return true;
  }
  // The contents of a file may come in several pieces, which are joined in the order they arrive.
  // An empty piece is an error, since a file without contents is expected to go from begin
  // straight to end.
  bool FileData(const char* bytes, std::size_t size) override {
    EXPECT_TRUE(_open);
    EXPECT_GT(size, 0u);
    result.files.back().append(bytes, size);
    return true;
  }
  bool FileEnd() override {
    EXPECT_TRUE(_open);
    _open = false;
    return true;
  }

  Result result;

 private:
  bool _named = false;
  bool _open = false;
};

Result Whole(const std::string& archive) {
  Result r;
  PELMWebViewerArchiveReader reader;
  KORUnicodeString reason;
  r.rc = reader.Read(archive.data(), static_cast<ULONG>(archive.size()), &reason);
  // A failed read yields only its code and reason; name and files keep their empty defaults, which
  // is the form Streamed gives its failures too.
  if (FAILED(r.rc)) {
    r.reason = reason.ToUTF8();
    return r;
  }
  r.name = reader.GetArchiveName().Units();
  for (int i = 1; i <= reader.GetFileCount(); ++i) {
    r.names.push_back(reader.GetFileNames()[i].Units());
    const char* bytes = nullptr;
    std::int32_t size = 0;
    reader.GetFile(i, bytes, size);
    r.files.emplace_back(bytes, static_cast<std::size_t>(size));
  }
  return r;
}

// Streamed from memory, or with `chunk` above 0 through a reader that gives
// at most `chunk` bytes a call. `readBeforeName` receives how many bytes the
// reader had given when the visitor got the archive's name.
Result Streamed(const std::string& archive, std::size_t chunk = 0, std::uint64_t* readBeforeName = nullptr) {
  // Passes the calls on to a Collector and adds one observation, the amount of input consumed when
  // the name arrives.
  struct Watching final : PELMWebViewerArchiveStreamReader::Visitor {
    Collector collector;
    // Points at the counter that the input function below raises, so its value can be looked up in
    // the middle of a read.
    const std::uint64_t* read = nullptr;
    std::uint64_t* readBeforeName = nullptr;
    bool ArchiveName(const KORUnicodeString& name) override {
      if (readBeforeName != nullptr) *readBeforeName = *read;
      return collector.ArchiveName(name);
    }
    bool FileBegin(int position, const KORUnicodeString& name) override { return collector.FileBegin(position, name); }
    bool FileData(const char* bytes, std::size_t size) override { return collector.FileData(bytes, size); }
    bool FileEnd() override { return collector.FileEnd(); }
  } visitor;
  // A running sum of the bytes handed out, not the highest offset reached; a range asked for twice
  // would count twice. It stays 0 when the archive is read from memory.
  std::uint64_t furthest = 0;
  visitor.read = &furthest;
  visitor.readBeforeName = readBeforeName;
  KORUnicodeString reason;
  HRESULT rc;
  if (chunk == 0) {
    rc = PELMWebViewerArchiveStreamReader::Read(archive.data(), archive.size(), visitor, &reason);
  } else {
    rc = PELMWebViewerArchiveStreamReader::Read(
        [&](std::uint64_t offset, char* buffer, std::size_t size) -> long long {
          // Giving 0 marks the end of the input. The test also has to come before the subtraction
          // below, which is unsigned and would wrap for an offset past the end.
          if (offset >= archive.size()) return 0;
          // The piece is limited by the buffer, by the chunk and by what is left. With a chunk of
          // 777 and a large enough buffer, an archive of 2000 bytes read in order comes as 777,
          // 777 and 446.
          const std::size_t n = std::min({size, chunk, static_cast<std::size_t>(archive.size() - offset)});
          std::memcpy(buffer, archive.data() + offset, n);
          furthest += n;
          return static_cast<long long>(n);
        },
        archive.size(), visitor, &reason);
  }
  Result r = visitor.collector.result;
  r.rc = rc;
  // An error can show up after the visitor has already received a name or files. Those are dropped
  // here, because the whole reader gives out nothing on failure and the comparison would otherwise
  // differ.
  if (FAILED(rc)) return Result{rc, reason.ToUTF8(), {}, {}, {}};
  return r;
}

void ExpectSame(const std::string& archive) {
  const Result whole = Whole(archive);
  // Each archive is read twice: 0 selects the overload that takes it from memory, and 777 the one
  // that fetches it in pieces, so anything longer needs several calls.
  for (const std::size_t chunk : {std::size_t{0}, std::size_t{777}}) {
    SCOPED_TRACE(chunk == 0 ? "held whole" : "through a reader");
    const Result streamed = Streamed(archive, chunk);
    // Code and reason are compared on their own first, so that a mismatch prints both values; the
    // last check adds the names and contents.
    EXPECT_EQ(streamed.rc, whole.rc);
    EXPECT_EQ(streamed.reason, whole.reason);
    EXPECT_TRUE(streamed == whole);
  }
}

// Puts the UTF-8 declaration before the body and encodes the text. Rows that need another
// declaration, or none, call Huff themselves.
std::string Doc(const std::string& body) { return Huff(kDeclaration + body); }

// Documents the scanner reads itself and documents it leaves to the whole
// reader, good and bad: the verdict, the reason and what is handed out are
// the whole reader's.
TEST(PELMWebViewerArchiveStreamReader, AgreesWithTheWholeReader) {
  // No row states its expected outcome, since that comes from the whole reader at run time.
  // Several rows hide Base64 digits in character references: &#89;W&#x49;&#61; stands for YWI=,
  // which decodes to ab, and the reference with many leading zeros is still 74, the letter J, so
  // its text is YWJj.
  const std::string rows[] = {
      Pack({{"a", "hello"}, {"b", ""}, {"c", std::string(100000, '\x7f')}}, "arch"),
      Pack({}, "none"),
      Pack({{"<&>\"'", "x"}, {"", "y"}, {"same", "1"}, {"same", "2"}, {"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", "z"}},
           "names & <co>"),
      Huff("<XmlBase64><ArchiveName>n</ArchiveName><FileBase64 Name=\"f\">YWJj</FileBase64></XmlBase64>"),
      Doc("<XmlBase64>\n\t<ArchiveName>n</ArchiveName>\n<FileBase64 x=\"1\" Name='f'>YWJj</FileBase64>\n</XmlBase64>"),
      Doc("<XmlBase64 a = 'b' ><ArchiveName c=\"d\" >  </ArchiveName ><FileBase64 Name=\"f\"/></XmlBase64 >\r\n"),
      Huff("<?xml version=\"1.0\"?><XmlBase64><ArchiveName/></XmlBase64>"),
      // References and line ends in names and texts.
      Doc("<XmlBase64><ArchiveName>a&amp;b&lt;&#65;&#x42;&unknown;&#;&#x;&#12a; \r\n x\ry</ArchiveName>"
          "<FileBase64 Name=\"t&#9;a&#xA;b\tc\nd\r\ne&quot;&apos;\">YQ==</FileBase64></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName>&#x1F600;&#1114111;\xff\xc3(\xe2\x82</ArchiveName></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">&#89;W&#x49;&#61;</FileBase64>"
          "<FileBase64 Name=\"g\">YW&#0000000000000000000000000000000000000000074;j</FileBase64></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">YW&amp;j</FileBase64></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">YWI&#x1F600;</FileBase64></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">YWJ&#106</FileBase64></XmlBase64>"),
      // Left to the whole reader, which reads them.
      Doc("<XmlBase64><!-- note --><ArchiveName>n</ArchiveName><?pi x?></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName><![CDATA[a<b]]></ArchiveName><FileBase64 Name=\"f\">&#89;WJj</FileBase64>"
          "</XmlBase64>"),
      Huff("<?xml version='1.0' encoding='ISO-8859-1'?><XmlBase64><ArchiveName>\xe9</ArchiveName></XmlBase64>"),
      Huff("\xef\xbb\xbf<XmlBase64><ArchiveName>bom</ArchiveName></XmlBase64>"),
      Doc("<!DOCTYPE x [<!ENTITY e \"v\">]><XmlBase64><ArchiveName>&e;</ArchiveName></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName>n</ArchiveName><FileBase64 Name=\"a<b\" \xc3\xa9=\"1\">YWJj</FileBase64>"
          "</XmlBase64>"),
      // Refused.
      "",
      "XYZ\x00\x02\x61\x00\x00\x00",
      Huff("hello, world"),
      Doc("<XmlBase64><ArchiveName/></XmlBase64><XmlBase64/>"),
      Doc("<XmlBase64><ArchiveName>a</ArchiveName>"),
      Doc("<Archive><ArchiveName>a</ArchiveName></Archive>"),
      Doc("<XmlBase64>text<ArchiveName>a</ArchiveName></XmlBase64>"),
      Doc("<XmlBase64/>"),
      Doc("<XmlBase64><FileBase64 Name=\"f\"/><ArchiveName>a</ArchiveName></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName><x/></ArchiveName></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName/><Other/></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName/><FileBase64>YWJj</FileBase64></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">YWJj<x/></FileBase64></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">YW Jj</FileBase64></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">YWJjZA</FileBase64></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">YQ==YWI=</FileBase64></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">====</FileBase64></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">aGVsbG9=</FileBase64></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">YR==</FileBase64></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\" Name=\"g\">YWJj</FileBase64></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\"a=\"b\">YWJj</FileBase64></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">YWJj</FileBase64x></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName>\x01</ArchiveName></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName>&#0;</ArchiveName></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName x=\"&#xD800;\"/></XmlBase64>"),
      Doc("<XmlBase64><ArchiveName/></XmlBase64>trailing"),
      Doc("<XmlBase64><ArchiveName/></XmlBase64>\n<!-- after -->\n"),
      Doc(std::string("<XmlBase64><ArchiveName>a\0b</ArchiveName></XmlBase64>", 52)),
  };
  for (const std::string& row : rows) {
    // The trace shows the decoded document, as the coded bytes would tell little in a failure
    // message.
    SCOPED_TRACE(pelmweb_archive_test::Unhuff(row));
    ExpectSame(row);
  }
}

// Texts made of the pieces that matter to the scanner, cut and changed at
// random: the two readers always agree.
TEST(PELMWebViewerArchiveStreamReader, AgreesOnDamagedDocuments) {
  // Offers the edits a variety of targets: references in a text and in an attribute, Base64 with
  // one and with two padding signs, and an element that closes itself.
  const std::string good = std::string(kDeclaration) +
                           "<XmlBase64>\n  <ArchiveName>a &amp; b</ArchiveName>\n"
                           "  <FileBase64 Name=\"one\">aGVsbG8=</FileBase64>\n"
                           "  <FileBase64 Name=\"t&lt;wo\">YWJjZA==</FileBase64>\n"
                           "  <FileBase64 Name=\"three\"/>\n</XmlBase64>\n";
  static const char* const kPieces[] = {"<",    ">",          "/",           "=",         "\"",    "'",        " ",
                                        "\n",   "\r",         "&",           ";",         "#",     "x",        "A",
                                        "==",   "<!--",       "-->",         "<?",        "?>",    "\xc3\xa9", "\xff",
                                        "Name", "FileBase64", "ArchiveName", "XmlBase64", "&amp;", "&#65;",    "YWJj"};
  std::mt19937 rng(77);
  // Counts the edited documents that still read well, for the check after the loop.
  int accepted = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string text = good;
    for (unsigned edits = 1 + rng() % 3; edits > 0; --edits) {
      // Drawn anew for every edit, as the length changes. Three edits remove at most 12
      // characters, so the text never becomes empty and the remainder is always defined.
      const std::size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0:
          text.insert(at, kPieces[rng() % std::size(kPieces)]);
          break;
        case 1:
          text.erase(at, 1 + rng() % 4);
          break;
        default:
          // Overwrites one byte with the first byte of a piece. For the two-byte letter \xc3\xa9
          // that is \xc3 alone, which usually leaves broken UTF-8.
          text[at] = kPieces[rng() % std::size(kPieces)][0];
          break;
      }
    }
    SCOPED_TRACE(text);
    const std::string archive = Huff(text);
    ExpectSame(archive);
    accepted += SUCCEEDED(Whole(archive).rc);
    // Ends at the first disagreement, so that later rounds do not bury its trace.
    if (HasFailure()) break;
  }
  // Without this the test could pass with every document refused, which would compare error
  // reasons and never contents.
  EXPECT_GT(accepted, 100);
}

// A large archive of the archiver's is read as it streams: the visitor has
// its name long before the reader gave the archive's end.
TEST(PELMWebViewerArchiveStreamReader, StreamsTheArchiversArchives) {
  std::mt19937 rng(5);
  std::string big(3000000, '\0');
  for (char& c : big) c = static_cast<char>(rng() % 3 == 0 ? rng() : 'a' + rng() % 4);
  const std::string archive = Pack({{"big.bin", big}, {"small", "s"}, {"empty", ""}}, "large");
  std::uint64_t readBeforeName = 0;
  const Result streamed = Streamed(archive, 1 << 16, &readBeforeName);
  ASSERT_EQ(streamed.rc, S_OK) << streamed.reason;
  // A reader that took in the whole input before calling the visitor would have counted at least
  // the full archive size here.
  EXPECT_LT(readBeforeName, archive.size() / 4);
  EXPECT_TRUE(streamed == Whole(archive));
  // Must stop the test on a wrong count, because the next line indexes the list.
  ASSERT_EQ(streamed.files.size(), 3u);
  // Compares with the source bytes themselves, since agreement between the two readers would not
  // reveal a mistake they share.
  EXPECT_TRUE(streamed.files[0] == big);

  // A reader that fails partway.
  Collector collector;
  KORUnicodeString reason;
  EXPECT_EQ(PELMWebViewerArchiveStreamReader::Read(
                [&](std::uint64_t offset, char* buffer, std::size_t size) -> long long {
                  // A negative count reports a read error, unlike 0, which means the end. Requests
                  // that start in the first half succeed, so the failure strikes after the read is
                  // under way. It also keeps the subtraction below from wrapping.
                  if (offset > archive.size() / 2) return -1;
                  const std::size_t n = std::min<std::size_t>(size, archive.size() - offset);
                  std::memcpy(buffer, archive.data() + offset, n);
                  return static_cast<long long>(n);
                },
                archive.size(), collector, &reason),
            E_FAIL);
  EXPECT_EQ(reason.ToUTF8(), "cannot read the archive");
}

// Progress: "unpack" of the subject, the archive's size as total, bytes and
// files counted up; a listener that cancels stops the read.
TEST(PELMWebViewerArchiveStreamReader, ReportsProgressAndStopsWhenCancelled) {
  std::string content(2000000, 'q');
  for (std::size_t i = 0; i < content.size(); i += 7) content[i] = static_cast<char>(i);
  const std::string archive = Pack({{"one", content}, {"two", content}}, "progress");
  struct Seen {
    std::vector<std::int64_t> done, files, filesTotal;
    std::int64_t total = 0;
    std::string subject;
    bool finished = false, succeeded = false;
    // A negative value means never cancel; otherwise the first report with more bytes done than
    // this cancels.
    std::int64_t cancelAfter = -1;
  } seen;
  // The lambda captures nothing and reaches its state through the data pointer, so seen has to
  // outlive the subscription.
  const KORCallback subscription = PELMWebProgress::Subscribe(
      [](const char*, void*, KORNotification* notification, void* data, KORCallback) {
        auto* n = static_cast<PELMWebProgressNotification*>(notification);
        // Reports of other operations are passed over, so that they cannot mix into the recorded
        // series.
        if (std::string(n->GetOperation()) != "unpack") return;
        auto& s = *static_cast<Seen*>(data);
        s.done.push_back(n->GetDone());
        s.files.push_back(n->GetFilesDone());
        s.filesTotal.push_back(n->GetFilesTotal());
        s.total = n->GetTotal();
        s.subject = n->GetSubject();
        s.finished = n->IsFinished();
        s.succeeded = n->Succeeded();
        if (s.cancelAfter >= 0 && n->GetDone() > s.cancelAfter) n->Cancel();
      },
      &seen);

  Collector collector;
  KORUnicodeString reason;
  ASSERT_EQ(PELMWebViewerArchiveStreamReader::Read(archive.data(), archive.size(), collector, &reason, "p.arc"), S_OK);
  EXPECT_EQ(seen.subject, "p.arc");
  EXPECT_EQ(seen.total, static_cast<std::int64_t>(archive.size()));
  // Two reports are needed at least, so that the first and the last one checked below are
  // different.
  ASSERT_GE(seen.done.size(), 2u);
  EXPECT_TRUE(std::is_sorted(seen.done.begin(), seen.done.end()));
  EXPECT_TRUE(std::is_sorted(seen.files.begin(), seen.files.end()));
  // Progress is measured in bytes of the archive, not of the unpacked files, so it ends exactly at
  // the total.
  EXPECT_EQ(seen.done.back(), static_cast<std::int64_t>(archive.size()));
  EXPECT_EQ(seen.files.back(), 2);
  // Not known until the end.
  EXPECT_EQ(seen.filesTotal.front(), -1);
  EXPECT_EQ(seen.filesTotal.back(), 2);
  EXPECT_TRUE(seen.finished);
  EXPECT_TRUE(seen.succeeded);

  // Assigned in place because the subscription holds the address of this object; a new variable
  // would never be filled.
  seen = Seen{};
  // A report with 0 bytes done lets the read continue, and the first one above 0 cancels it.
  seen.cancelAfter = 0;
  // A new Collector is needed, as the first has already seen an archive name and would flag a
  // second.
  Collector cancelled;
  EXPECT_EQ(PELMWebViewerArchiveStreamReader::Read(archive.data(), archive.size(), cancelled, &reason), E_FAIL);
  EXPECT_EQ(reason.ToUTF8(), "cancelled");
  // A cancelled read still sends a closing report, and only the success flag tells it from a
  // completed one.
  EXPECT_TRUE(seen.finished);
  EXPECT_FALSE(seen.succeeded);
  // If the second file was begun, it must have been cut short; if it was never reached, 0 is
  // compared and the check holds as well.
  EXPECT_LT(cancelled.result.files.size() == 2 ? cancelled.result.files[1].size() : 0, content.size());
  // Done before the last read, so that its reports no longer reach the listener, which would still
  // cancel.
  PELMWebProgress::Unsubscribe(subscription);

  // A visitor that stops the read.
  struct Stopping final : PELMWebViewerArchiveStreamReader::Visitor {
    bool ArchiveName(const KORUnicodeString&) override { return true; }
    bool FileBegin(int, const KORUnicodeString&) override { return true; }
    // The only call that refuses, so the read gets through the name and the first file's begin and
    // stops at its first data.
    bool FileData(const char*, std::size_t) override { return false; }
    bool FileEnd() override { return true; }
  } stopping;
  EXPECT_EQ(PELMWebViewerArchiveStreamReader::Read(archive.data(), archive.size(), stopping, &reason), E_FAIL);
  // A visitor that returns false and a listener that cancels end in the same code and reason, so a
  // caller cannot tell them apart by these.
  EXPECT_EQ(reason.ToUTF8(), "cancelled");
}

}  // namespace
