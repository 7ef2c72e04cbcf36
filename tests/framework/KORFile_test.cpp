/*
 * Runs the KORF calls on real files and pins what callers rely on: S_OK for success, a negative
 * result for failure, and a null handle after a failed open. A test opens a handle, passes it to
 * the size, read or write call, then closes it. The fixture gives each test a fresh folder and
 * removes it afterwards, so no test sees the files of another.
 */
#include "KORFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class KORFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/korfile-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so the template must be a writable array.
    ASSERT_NE(::mkdtemp(folder), nullptr);
    _folder = folder;
  }
  void TearDown() override { std::filesystem::remove_all(_folder); }

  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = _folder + "/" + name;
    // The unnamed stream closes at the end of this statement, so the content is flushed before the
    // path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string _folder;
};

TEST_F(KORFileTest, ReadsARealFileWithAShortReadAtTheEnd) {
  std::string content(10000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  const std::string path = Write("m.vzm", content);

  KORFileHandle file = nullptr;
  ASSERT_EQ(KORFOpen(path.c_str(), "rb", file), S_OK);
  long long size = -1;
  EXPECT_EQ(KORFSize(file, size), S_OK);
  EXPECT_EQ(size, 10000);

  // Guard bytes after `count` must stay untouched.
  std::vector<char> buffer(8192 + 16, '#');
  long long read = -1;
  EXPECT_EQ(KORFRead(file, buffer.data(), 8192, read), S_OK);
  EXPECT_EQ(read, 8192);
  EXPECT_EQ(std::string(buffer.data(), 8192), content.substr(0, 8192));
  // Without the refill, bytes left from the first read could pass for the second, which gives only
  // 10000 - 8192 = 1808.
  std::fill(buffer.begin(), buffer.end(), '#');
  EXPECT_EQ(KORFRead(file, buffer.data(), 8192, read), S_OK);
  EXPECT_EQ(read, 10000 - 8192);
  EXPECT_EQ(std::string(buffer.data(), 10000 - 8192), content.substr(8192));
  EXPECT_EQ(std::string(buffer.begin() + 8192, buffer.end()), std::string(16, '#'));
  // The end of the file is a success with a count of 0, not an error.
  EXPECT_EQ(KORFRead(file, buffer.data(), 8192, read), S_OK);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(KORFClose(file), S_OK);
}

TEST_F(KORFileTest, WritesAndSeesItsOwnSize) {
  const std::string path = _folder + "/out.bin";
  KORFileHandle file = nullptr;
  ASSERT_EQ(KORFOpen(path.c_str(), "wb", file), S_OK);
  EXPECT_EQ(KORFWrite(file, "abcdef", 6), S_OK);
  long long size = -1;
  // The size must include bytes written while the file is still open.
  EXPECT_EQ(KORFSize(file, size), S_OK);
  EXPECT_EQ(size, 6);
  EXPECT_EQ(KORFClose(file), S_OK);
  EXPECT_EQ(std::filesystem::file_size(path), 6u);
}

TEST_F(KORFileTest, OpenFailsForMissingFilesAndFolders) {
  const std::string rows[] = {_folder + "/missing.vzm", _folder, _folder + "/no/such/folder/f"};
  for (const std::string& path : rows) {
    SCOPED_TRACE(path);
    // A non-null start value proves that a failed open clears the handle.
    KORFileHandle file = reinterpret_cast<KORFileHandle>(&file);
    EXPECT_LT(KORFOpen(path.c_str(), "rb", file), 0);
    EXPECT_EQ(file, nullptr);
  }
}

TEST_F(KORFileTest, NullArgumentsFailCleanly) {
  const std::string path = Write("a.txt", "abc");
  KORFileHandle file = nullptr;
  EXPECT_LT(KORFOpen(nullptr, "rb", file), 0);
  EXPECT_LT(KORFOpen(path.c_str(), nullptr, file), 0);
  EXPECT_LT(KORFOpen("", "rb", file), 0);
  EXPECT_EQ(file, nullptr);

  long long size = -1, read = -1;
  char buffer[4];
  EXPECT_LT(KORFSize(nullptr, size), 0);
  EXPECT_LT(KORFRead(nullptr, buffer, 4, read), 0);
  EXPECT_LT(KORFWrite(nullptr, buffer, 4), 0);
  EXPECT_LT(KORFClose(nullptr), 0);

  ASSERT_EQ(KORFOpen(path.c_str(), "rb", file), S_OK);
  EXPECT_LT(KORFRead(file, nullptr, 4, read), 0);
  EXPECT_LT(KORFRead(file, buffer, -1, read), 0);
  EXPECT_EQ(read, 0);
  // The rejected calls must leave the handle usable and its position unmoved: 4 bytes asked, the 3
  // of "abc" given.
  EXPECT_EQ(KORFRead(file, buffer, 4, read), S_OK);
  EXPECT_EQ(read, 3);
  EXPECT_EQ(KORFClose(file), S_OK);
}

}  // namespace
