/*
 * Checks the reader that takes a whole coded archive at once and then hands out its name and files
 * by position. One test compares what comes out of well-formed documents, one runs through a table
 * of malformed archives, and one damages a good archive at random. They share one rule: a read
 * gives S_OK with contents, or E_FAIL with a reader that holds nothing, even if an earlier read
 * had filled it.
 */
#include "PELMWebViewerArchiveReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "PELMWebArchiveTestSupport.h"

namespace {

using pelmweb_archive_test::Huff;
using pelmweb_archive_test::Pack;

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

HRESULT Read(PELMWebViewerArchiveReader& reader, const std::string& archive, KORUnicodeString* reason = nullptr) {
  return reader.Read(archive.data(), static_cast<ULONG>(archive.size()), reason);
}

void ExpectEmpty(const PELMWebViewerArchiveReader& reader) {
  EXPECT_TRUE(reader.GetArchiveName().IsEmpty());
  EXPECT_EQ(reader.GetFileCount(), 0);
  // Both start with values a failed GetFile must not leave behind, so the checks below prove that
  // it resets them to null and 0 instead of leaving them untouched.
  const char* bytes = "x";
  std::int32_t size = 5;
  EXPECT_EQ(reader.GetFile(1, bytes, size), E_FAIL);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(size, 0);
}

TEST(PELMWebViewerArchiveReader, ReadsWhatTheWriterMightWriteOtherwise) {
  // Documents that differ from the archiver's own text but hold an archive:
  // no declaration, other white space, attributes in other places.
  const std::string rows[] = {
      "<XmlBase64><ArchiveName>n</ArchiveName><FileBase64 Name=\"f\">YWJj</FileBase64></XmlBase64>",
      std::string(kDeclaration) +
          "<XmlBase64>\n\t<ArchiveName>n</ArchiveName>\n<FileBase64 x=\"1\" Name='f'>YWJj"
          "</FileBase64>\n</XmlBase64>",
  };
  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    PELMWebViewerArchiveReader reader;
    ASSERT_EQ(Read(reader, Huff(row)), S_OK);
    EXPECT_EQ(reader.GetArchiveName(), "n");
    ASSERT_EQ(reader.GetFileCount(), 1);
    // Positions count from 1 here as in GetFile, so a single file sits at index 1.
    EXPECT_EQ(reader.GetFileNames()[1], "f");
    const char* bytes = nullptr;
    std::int32_t size = 0;
    ASSERT_EQ(reader.GetFile(1, bytes, size), S_OK);
    EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(size)), "abc");
    // The byte after the contents must be a terminator that size leaves out: YWJj decodes to abc,
    // size is 3 and bytes[3] is zero.
    EXPECT_EQ(bytes[size], '\0');
  }
}

TEST(PELMWebViewerArchiveReader, RefusesWhatIsNotAWholeArchive) {
  const auto doc = [](const std::string& body) { return Huff(kDeclaration + body); };
  const std::string good = Pack({{"a", "hello"}, {"b", ""}}, "arch");
  // YWJjZA has six characters, one group of four and two left over. In aGVsbG9= the last digit 9
  // is 61, binary 111101, and a single padding sign leaves its low two bits unused, yet they are
  // 01; the digit 8, which is 60, would leave them clear. In YR== the digit R is 17, binary
  // 010001, with 0001 in its four unused bits.
  const struct {
    const char* what;
    std::string archive;
  } rows[] = {
      {"empty", ""},
      {"no HUF", "XYZ\x00\x02\x61\x00\x00\x00"},
      {"truncated stream", good.substr(0, good.size() / 2)},
      {"stream without its last byte", good.substr(0, good.size() - 1)},
      {"not XML", Huff("hello, world")},
      {"two roots", doc("<XmlBase64><ArchiveName/></XmlBase64><XmlBase64/>")},
      {"unclosed", doc("<XmlBase64><ArchiveName>a</ArchiveName>")},
      {"another root", doc("<Archive><ArchiveName>a</ArchiveName></Archive>")},
      {"root text", doc("<XmlBase64>text<ArchiveName>a</ArchiveName></XmlBase64>")},
      {"no archive name", doc("<XmlBase64/>")},
      {"archive name not first", doc("<XmlBase64><FileBase64 Name=\"f\"/><ArchiveName>a</ArchiveName></XmlBase64>")},
      {"archive name with children", doc("<XmlBase64><ArchiveName><x/></ArchiveName></XmlBase64>")},
      {"an unknown element", doc("<XmlBase64><ArchiveName/><Other/></XmlBase64>")},
      {"two archive names", doc("<XmlBase64><ArchiveName/><ArchiveName/></XmlBase64>")},
      {"file without a name", doc("<XmlBase64><ArchiveName/><FileBase64>YWJj</FileBase64></XmlBase64>")},
      {"file with a child", doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">YWJj<x/></FileBase64></XmlBase64>")},
      {"Base64 with a foreign character", doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">YW*j</FileBase64>"
                                              "</XmlBase64>")},
      {"Base64 with white space", doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">YW Jj</FileBase64>"
                                      "</XmlBase64>")},
      {"Base64 of an incomplete group", doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">YWJjZA</FileBase64>"
                                            "</XmlBase64>")},
      {"Base64 padded in the middle", doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">YQ==YWI=</FileBase64>"
                                          "</XmlBase64>")},
      {"Base64 of padding only", doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">====</FileBase64>"
                                     "</XmlBase64>")},
      {"Base64 with padding bits set, one \"=\"", doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">aGVsbG9="
                                                      "</FileBase64></XmlBase64>")},
      {"Base64 with padding bits set, two \"=\"", doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">YR=="
                                                      "</FileBase64></XmlBase64>")},
      {"Base64 with a non-ASCII letter", doc("<XmlBase64><ArchiveName/><FileBase64 Name=\"f\">YW\xc3\xa9j"
                                             "</FileBase64></XmlBase64>")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    PELMWebViewerArchiveReader reader;
    ASSERT_EQ(Read(reader, good), S_OK);  // what the failure must drop
    KORUnicodeString reason;
    EXPECT_EQ(Read(reader, row.archive, &reason), E_FAIL);
    EXPECT_FALSE(reason.IsEmpty());
    ExpectEmpty(reader);
  }
  PELMWebViewerArchiveReader reader;
  // A null pointer must be refused even though the length claims ten bytes. This reader is new, so
  // there is no earlier archive to drop.
  EXPECT_EQ(reader.Read(nullptr, 10), E_FAIL);
  ExpectEmpty(reader);
}

TEST(PELMWebViewerArchiveReader, SurvivesRandomDamage) {
  // The fixed seed brings a failing round back when the same build runs again.
  std::mt19937 rng(1234);
  std::string content;
  // About one byte in seven may take any value and the others are letters from a to e, so the
  // contents mix repetitive text with arbitrary bytes.
  for (int i = 0; i < 3000; ++i) content += static_cast<char>(rng() % 7 == 0 ? rng() : 'a' + rng() % 5);
  const std::string good = Pack({{"one", content}, {"two", "<x&y>"}, {"three", ""}}, "damaged");
  for (int round = 0; round < 1500; ++round) {
    std::string archive = good;
    switch (round % 4) {
      case 0:  // truncated
        // The new length lies between 0 and one less than the old, so the archive is always
        // shorter and can be empty.
        archive.resize(rng() % archive.size());
        break;
      case 1:  // a few bytes changed
        for (unsigned n = 1 + rng() % 4; n > 0; --n) archive[rng() % archive.size()] = static_cast<char>(rng());
        break;
      case 2:  // one bit flipped
        // The shift picks one of bits 0 to 7 and the exclusive or always flips it, while the byte
        // change above may write the value already there.
        archive[rng() % archive.size()] ^= static_cast<char>(1u << (rng() % 8));
        break;
      default:  // bytes inserted
        archive.insert(rng() % archive.size(), std::string(1 + rng() % 3, static_cast<char>(rng())));
        break;
    }
    PELMWebViewerArchiveReader reader;
    const HRESULT rc = Read(reader, archive);
    // The stream carries no check sum: damage inside the coded text often
    // gives another text that is still an archive.
    if (rc == S_OK) continue;
    ASSERT_EQ(rc, E_FAIL);
    // Each round has a new reader, so finding it empty shows that a failed read keeps nothing of
    // what it had parsed.
    ExpectEmpty(reader);
  }
}

}  // namespace
