/*
 * Packs sets of named byte buffers into archives and checks what comes back, along three paths.
 * The coded stream is undone and its XML compared with a document built here, the archive is read
 * back through the reader class, and a Python script reads it on its own. The helpers in the
 * anonymous namespace build the expected XML, unpack archives and make repeatable random contents.
 * Further tests call the archiver directly, to cover inputs that disagree with each other and
 * documents that XML cannot hold.
 */
#include "PELMWebViewerArchiver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "KORLightXmlElement.h"
#include "KORLightXmlParser.h"
#include "PELMWebArchiveTestSupport.h"
#include "PELMWebViewerArchiveReader.h"
#include "PELMWebViewerBase64.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_archive_test::NamedFile;
using pelmweb_archive_test::Pack;
using pelmweb_archive_test::Unhuff;

// The encoder hands over an array made with new[], or null for empty input, so a file of 0 bytes
// becomes an empty string here. The owner is set up before the copy, which frees the array even if
// building the string throws.
std::string Base64(const std::string& bytes) {
  char* text = nullptr;
  std::int32_t length = 0;
  PELMWebViewerBase64::encode(bytes.data(), static_cast<std::int32_t>(bytes.size()), text, length);
  const std::unique_ptr<char[]> owned(text);
  return text ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

// What the writer gives for the whole archive document of `files`.
std::string ExpectedDocument(const std::vector<NamedFile>& files, const std::string& archiveName) {
  // The order matters, because the result is compared as text: the archive name comes first, then
  // one element per file in the order given, with the name as an attribute and the Base64 text as
  // the value.
  KORLightXmlElement root{KORUnicodeString("XmlBase64")};
  root.AddChild(KORLightXmlElement(KORUnicodeString("ArchiveName")))->SetValue(archiveName.c_str());
  for (const NamedFile& file : files) {
    KORLightXmlElement element{KORUnicodeString("FileBase64")};
    element.SetAttributeValue("Name", file.name.c_str());
    element.SetValue(Base64(file.bytes).c_str());
    root.AddChild(element);
  }
  KORLightXmlOutputStreamBuffer out;
  EXPECT_NE(KORLightXmlParser::GetXml(root, out), 0);
  return std::string(out.GetData(), static_cast<std::size_t>(out.GetLength()));
}

// Reads an archive back into plain structs. The checks are EXPECT, since ASSERT cannot be used in
// a function that returns a value, so a failed read is reported and the function carries on.
std::vector<NamedFile> Unpack(const std::string& archive, std::string* archiveName = nullptr) {
  PELMWebViewerArchiveReader reader;
  KORUnicodeString reason;
  EXPECT_EQ(reader.Read(archive.data(), static_cast<ULONG>(archive.size()), &reason), S_OK) << reason.ToUTF8();
  if (archiveName) *archiveName = reader.GetArchiveName().ToUTF8();
  std::vector<NamedFile> files;
  // The reader numbers files from 1 up to and including the count, and the name list takes the
  // same number.
  for (int i = 1; i <= reader.GetFileCount(); ++i) {
    const char* bytes = nullptr;
    std::int32_t size = -1;
    EXPECT_EQ(reader.GetFile(i, bytes, size), S_OK);
    // Passing the size explicitly keeps zero bytes inside a file, and the copy lets the result
    // outlive the local reader.
    files.push_back({reader.GetFileNames()[i].ToUTF8(), std::string(bytes, static_cast<std::size_t>(size))});
  }
  return files;
}

std::string RandomFileBytes(std::mt19937& rng, std::size_t size, bool text) {
  static const std::string kWords[] = {"vertex ", "face ", "normal ", "0.5 ", "-12.25 ", "\n", "<part id=\"7\"/>"};
  std::string bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    if (text)
      bytes += kWords[rng() % std::size(kWords)];
    else
      bytes += static_cast<char>(rng());
  }
  // Whole words can overshoot the wanted size, so the end is cut off: for size 5, "vertex "
  // becomes "verte".
  bytes.resize(size);
  return bytes;
}

TEST(PELMWebViewerArchiver, WritesTheDocumentAsTheWriterGivesItAndCodesIt) {
  const struct {
    const char* what;
    std::vector<NamedFile> files;
    std::string archiveName;
  } rows[] = {
      {"no files: the root and the archive name alone", {}, "models"},
      {"an empty archive name", {{"a.vzm", "abc"}}, ""},
      {"a file of 0 bytes has an empty text", {{"empty.cgm", ""}}, "x"},
      {"files keep their order and names", {{"b", "second"}, {"a", "first"}, {"b", "again"}}, "order"},
      {"names with markup, quotes, tabs and non-ASCII",
       {{"<a&b> \"q\"\t\n", "x"},
        {"pi\xc3\xa8"
         "ce\xe2\x82\xac",
         "y"}},
       "na\"me & <more>"},
      {"bytes of every value", {{"all", std::string("\0\x01\x7f\x80\xff", 5)}}, "bin"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string archive = Pack(row.files, row.archiveName);
    ASSERT_GE(archive.size(), 3u);
    EXPECT_EQ(archive.substr(0, 3), "HUF");
    // Compares the decoded stream itself. The read back below would not notice a change that the
    // writer and the reader made together.
    EXPECT_EQ(Unhuff(archive), ExpectedDocument(row.files, row.archiveName));
    std::string name;
    const std::vector<NamedFile> back = Unpack(archive, &name);
    EXPECT_EQ(name, row.archiveName);
    ASSERT_EQ(back.size(), row.files.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
      EXPECT_EQ(back[i].name, row.files[i].name);
      EXPECT_EQ(back[i].bytes, row.files[i].bytes);
    }
  }
  // The document of no files, in full.
  EXPECT_EQ(Unhuff(Pack({}, "models")),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XmlBase64>\n  <ArchiveName>models</ArchiveName>\n"
            "</XmlBase64>\n");
}

// A skipped file does not shift the others: with pointers {null, kBytes} and sizes {4, 2}, the
// name "x" is dropped along with its file and "y" still gets "ab". Skipping is not an error, so
// each call returns S_OK.
TEST(PELMWebViewerArchiver, SkipsFilesItCannotReadWithoutReadingPastTheArrays) {
  static char kBytes[] = "abcdef";
  // Each row: the file pointers (null for none), their sizes, the names; and
  // the files the archive must hold.
  const struct {
    const char* what;
    std::vector<char*> pointers;
    std::vector<std::int32_t> sizes;
    std::vector<std::string> names;
    std::vector<NamedFile> expected;
  } rows[] = {
      {"more files than names: the extra ones are skipped",
       {kBytes, kBytes + 1, kBytes + 2},
       {1, 1, 1},
       {"x", "y"},
       {{"x", "a"}, {"y", "b"}}},
      {"a null pointer with a size is skipped", {nullptr, kBytes}, {4, 2}, {"x", "y"}, {{"y", "ab"}}},
      {"a null pointer of size 0 is an empty file", {nullptr}, {0}, {"x"}, {{"x", ""}}},
      {"a negative size is an empty file", {kBytes}, {-5}, {"x"}, {{"x", ""}}},
      {"more names than files: the extra names are unused", {kBytes}, {3}, {"x", "y"}, {{"x", "abc"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    KORRawCollPV files;
    for (char* p : row.pointers) files.Append(p);
    // Exactly one entry per file, on the heap, so that the sanitizer sees a
    // read past it.
    const auto sizes = std::make_unique<std::int32_t[]>(row.sizes.size());
    for (std::size_t i = 0; i < row.sizes.size(); ++i) sizes[i] = row.sizes[i];
    KORListValKORUnicodeString names;
    for (const std::string& name : row.names) names.Append(name.c_str());
    char* archive = nullptr;
    ULONG size = 0;
    PELMWebViewerArchiver archiver;
    EXPECT_EQ(archiver.ArchiveFiles(files, sizes.get(), "n", names, archive, size), S_OK);
    ASSERT_NE(archive, nullptr);
    const std::string bytes(archive, size);
    // The archive is released with free, unlike the Base64 results, which need delete[]. It is
    // copied and freed before the next ASSERT, which could leave the test early.
    std::free(archive);
    const std::vector<NamedFile> back = Unpack(bytes);
    ASSERT_EQ(back.size(), row.expected.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
      EXPECT_EQ(back[i].name, row.expected[i].name);
      EXPECT_EQ(back[i].bytes, row.expected[i].bytes);
    }
  }
}

// Without sizes even a valid pointer is skipped, yet an archive is still written and can be read;
// it just holds no files.
TEST(PELMWebViewerArchiver, NullSizesSkipEveryFile) {
  static char kBytes[] = "abc";
  KORRawCollPV files;
  files.Append(kBytes);
  KORListValKORUnicodeString names;
  names.Append("x");
  char* archive = nullptr;
  ULONG size = 0;
  PELMWebViewerArchiver archiver;
  EXPECT_EQ(archiver.ArchiveFiles(files, nullptr, "n", names, archive, size), S_OK);
  ASSERT_NE(archive, nullptr);
  const std::string bytes(archive, size);
  std::free(archive);
  EXPECT_TRUE(Unpack(bytes).empty());
}

// The call returns S_OK here as well, so a caller can only tell that nothing was written by
// finding its outputs unchanged.
TEST(PELMWebViewerArchiver, LeavesTheOutputsWhenNoDocumentCanBeWritten) {
  // A control character cannot be held by XML, in the archive name or a file name.
  const struct {
    std::string archiveName;
    std::string fileName;
  } rows[] = {{"bad\x01", "ok"}, {"ok", "bad\x02"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.archiveName + "/" + row.fileName);
    KORRawCollPV files;
    static char kBytes[] = "abc";
    files.Append(kBytes);
    const std::int32_t sizes[] = {3};
    KORListValKORUnicodeString names;
    names.Append(row.fileName.c_str());
    char sentinel = 0;
    // Pointing at a local shows that the archiver neither clears nor replaces the pointer. There
    // is nothing to free afterwards.
    char* archive = &sentinel;
    ULONG size = 77;
    PELMWebViewerArchiver archiver;
    EXPECT_EQ(archiver.ArchiveFiles(files, sizes, row.archiveName.c_str(), names, archive, size), S_OK);
    EXPECT_EQ(archive, &sentinel);
    EXPECT_EQ(size, 77u);
  }
}

TEST(PELMWebViewerArchiver, RandomSetsOfFilesComeBackByteForByte) {
  // The fixed seed gives the same draws on each run, so a failing set number can be reproduced.
  // Adding or moving a draw changes all the sets after it.
  std::mt19937 rng(20240611);
  for (int set = 0; set < 12; ++set) {
    SCOPED_TRACE("set " + std::to_string(set));
    std::vector<NamedFile> files(rng() % 7);
    for (std::size_t i = 0; i < files.size(); ++i) {
      // Mostly small files, now and then one of a few hundred KB.
      const std::size_t size = rng() % 5 == 0 ? rng() % 400000 : rng() % 3000;
      files[i] = {"file" + std::to_string(i) + (rng() % 2 ? ".txt" : ".bin"), RandomFileBytes(rng, size, rng() % 2)};
    }
    // Makes an empty file turn up in about a third of the sets that have files, as a random size
    // of 0 would be rare.
    if (!files.empty() && rng() % 3 == 0) files[0].bytes.clear();
    const std::string name = "set" + std::to_string(set);
    std::string backName;
    const std::vector<NamedFile> back = Unpack(Pack(files, name), &backName);
    EXPECT_EQ(backName, name);
    ASSERT_EQ(back.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(back[i].name, files[i].name);
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing both contents, which can be
      // hundreds of KB.
      EXPECT_TRUE(back[i].bytes == files[i].bytes) << "file " << i;
    }
  }
}

// A second reader, written in Python from the stream and document formats
// alone, reads what the archiver writes.
TEST(PELMWebViewerArchiver, AnIndependentReaderReadsTheArchive) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  std::mt19937 rng(7);
  // The sizes leave different Base64 endings: 20000 is 2 more than a multiple of 3 and ends in one
  // "=", while 150001 is 1 more and ends in two.
  const std::vector<NamedFile> files = {
      {"notes.txt", RandomFileBytes(rng, 20000, true)},
      {"mesh.bin", RandomFileBytes(rng, 150001, false)},
      {"empty", ""},
      {"<na&me> \"\xc3\xa9\"", "x"},
  };
  const std::string archiveName = "r\xc3\xa9sum\xc3\xa9 & co";
  pelmweb_test::TempFolder scratch;
  pelmweb_test::WriteTextFile(scratch / "archive", Pack(files, archiveName));
  // The script takes the archive and an output folder. The paths are in single quotes for the
  // shell, so they must not contain one themselves. Its error output goes to a file, which is
  // shown if it fails.
  const std::string reader = std::string(PELMWEB_TEST_SOURCE_DIR) + "/tests/retrieval/archive_reader.py";
  const std::string command =
      "python3 '" + reader + "' '" + (scratch / "archive") + "' '" + scratch.Path() + "' 2>'" + (scratch / "err") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << pelmweb_test::ReadTextFile(scratch / "err").value_or("");

  const auto manifest = nlohmann::json::parse(pelmweb_test::ReadTextFile(scratch / "manifest.json").value_or("{}"));
  EXPECT_EQ(manifest.value("name", ""), archiveName);
  ASSERT_EQ(manifest["files"].size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(manifest["files"][i].get<std::string>(), files[i].name);
    // The script names its outputs by number from 1, so files[0] is in "1". A missing output
    // compares unequal even to the empty file, because an optional without a value never equals a
    // string.
    EXPECT_TRUE(pelmweb_test::ReadTextFile(scratch / std::to_string(i + 1)) == files[i].bytes) << "file " << i;
  }
}

}  // namespace
