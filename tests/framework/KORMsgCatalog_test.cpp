/*
 * Checks how message texts are found in catalog files, filled with parameters and replaced by a
 * default when something is missing. The fixture points the search path at a scratch folder, and a
 * test writes its catalog there before asking for the message through the static BuildMessage or
 * through a loaded KORMsgCatalog. A catalog once read stays in the process, so its file has to be
 * complete before the name is first used. The last tests read the catalogs shipped with the
 * library and hold them to a table of keys.
 */
#include "KORMsgCatalog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "KORMsg.h"
#include "TestEnvironment.h"

using pelmweb_test::ScopedEnv;
using pelmweb_test::TempFolder;
using pelmweb_test::WriteTextFile;

namespace {

// Catalogs are cached per process by name, so every test uses names of its
// own, written into a scratch folder at the head of the search path.
class KORMsgCatalogTest : public ::testing::Test {
 protected:
  void AddCatalog(const std::string& name, const std::string& text) const {
    WriteTextFile(_folder / (name + ".catalog"), text);
  }
  static std::string Narrow(const KORUnicodeString& s) { return s.ConvertToChar(); }
  // A warning takes one line of standard error, so counting line breaks counts warnings.
  static int CountLines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

  // Must stay above _path: members are built in the order of declaration, and _path takes its
  // value from this folder.
  TempFolder _folder;
  ScopedEnv _path{"PELMWEB_CATALOG_PATH", _folder.Path().c_str()};
};

TEST_F(KORMsgCatalogTest, BuildsMessagesWithParameters) {
  // Two levels of escapes meet here. A doubled backslash puts a single one into the file, for the
  // catalog reader to decode, while a plain \n ends the catalog line.
  AddCatalog("TestParams",
             "Frame = Loading of /p1 failed:\\n/p2\n"
             "Swap=/p2 before /p1\n"
             "   Spaced   =   text with blanks inside   \n"
             "Escapes = \\sa\\tb\\\\c \\/p1 stays\n"
             "Open = Error while loading :\\s\n"
             "Odd = /p0 /p12 /p /px\n"
             "Eq = a = b # not a comment\n"
             "Crlf = windows\r\n"
             "Unicode = Gr\xC3\xB6\xC3\x9F"
             "e /p1\n"
             "Empty =\n");
  const KORUnicodeString two[] = {"a.vzm", "boom"};
  const KORUnicodeString tricky[] = {"/p2", "x"};
  const KORUnicodeString accent[] = {"\xC3\xA9"};
  const struct {
    const char* key;
    const KORUnicodeString* params;
    // Number of entries in params that may be used. With a null params the count has no effect, as
    // the row with 5 shows, and the placeholders stay.
    int count;
    const char* expected;
  } rows[] = {
      {"Frame", two, 2, "Loading of a.vzm failed:\nboom"},
      {"Frame", two, 1, "Loading of a.vzm failed:\n/p2"},  // a parameter not passed stays as written
      {"Frame", nullptr, 5, "Loading of /p1 failed:\n/p2"},
      {"Swap", two, 2, "boom before a.vzm"},
      {"Swap", tricky, 2, "x before /p2"},  // a parameter's own text is not filled in again
      {"Spaced", nullptr, 0, "text with blanks inside"},
      {"Escapes", two, 2, " a\tb\\c /p1 stays"},
      {"Open", nullptr, 0, "Error while loading : "},
      {"Odd", two, 2, "/p0 /p12 /p /px"},
      {"Eq", nullptr, 0, "a = b # not a comment"},
      {"Crlf", nullptr, 0, "windows"},
      {"Unicode", accent, 1,
       "Gr\xC3\xB6\xC3\x9F"
       "e \xC3\xA9"},
      {"Empty", two, 2, ""},
  };
  KORMsgCatalog catalog;
  ASSERT_NE(catalog.LoadMsgCatalog("TestParams"), 0);
  // Some rows rest on finer rules. Placeholders count from 1, so /p0 stays, and /p12 is not /p1
  // followed by a 2. In Escapes, the leading \s gives a blank that trimming would otherwise take
  // away, and \/ keeps a placeholder from being filled.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    // The key exists in every row, so the default must not appear, not even for Empty, whose text
    // is an empty string. The static call and the loaded catalog have to agree.
    EXPECT_EQ(Narrow(KORMsgCatalog::BuildMessage("TestParams", row.key, row.params, row.count, "default")),
              row.expected);
    EXPECT_EQ(Narrow(catalog.GetCatalogMsg(row.key, row.params, row.count)), row.expected);
    EXPECT_NE(catalog.HasKey(row.key), 0);
  }
  EXPECT_EQ(Narrow(catalog.GetCatalogMsg("Frame")), "Loading of /p1 failed:\n/p2");

  // KORMsg takes the parameters as a list instead of an array. For a missing key the default text
  // is filled in the same way: /p2 becomes boom.
  KORListValKORUnicodeString list;
  list.Append("a.vzm");
  list.Append("boom");
  EXPECT_EQ(Narrow(KORMsg::BuildMessage("TestParams", "Frame", list, "unused")), "Loading of a.vzm failed:\nboom");
  EXPECT_EQ(Narrow(KORMsg::BuildMessage("TestParams", "Missing", list, "Default /p2")), "Default boom");
}

TEST_F(KORMsgCatalogTest, MissingCatalogOrKeyGivesTheDefaultText) {
  AddCatalog("TestDefaults", "Known = known\n");
  // Its name merely begins with the catalog's file name; the path check further down shows that
  // the exact name is taken.
  WriteTextFile(_folder / "TestDefaults.catalog.bak", "Known = wrong file\n");
  const KORUnicodeString one[] = {"m.vzm"};
  EXPECT_EQ(Narrow(KORMsgCatalog::BuildMessage("TestDefaults", "Unknown", one, 1, "No /p1 here /p2")),
            "No m.vzm here /p2");
  EXPECT_EQ(Narrow(KORMsgCatalog::BuildMessage("TestNoSuchCatalog", "Known", one, 1, "fallback /p1")),
            "fallback m.vzm");
  // A default text comes from code: its backslashes are kept as they are.
  EXPECT_EQ(Narrow(KORMsgCatalog::BuildMessage("TestNoSuchCatalog", "Known", nullptr, 0, "a\\nb")), "a\\nb");
  // A null default counts as an empty text, and a null key or catalog name leads to the default
  // just as an unknown one does.
  EXPECT_EQ(Narrow(KORMsgCatalog::BuildMessage("TestDefaults", "Unknown", nullptr, 0, nullptr)), "");
  EXPECT_EQ(Narrow(KORMsgCatalog::BuildMessage("TestDefaults", nullptr, nullptr, 0, "d")), "d");
  EXPECT_EQ(Narrow(KORMsgCatalog::BuildMessage(nullptr, "Known", nullptr, 0, "d")), "d");

  KORMsgCatalog catalog;
  EXPECT_EQ(catalog.IsLoaded(), 0);
  // Without a loaded catalog, as with an unknown key, the answer is an empty text; this call takes
  // no default.
  EXPECT_EQ(Narrow(catalog.GetCatalogMsg("Known")), "");
  ASSERT_NE(catalog.LoadMsgCatalog("TestDefaults"), 0);
  EXPECT_EQ(catalog.HasKey("Unknown"), 0);
  EXPECT_EQ(catalog.HasKey("known"), 0);  // keys match exactly
  EXPECT_EQ(Narrow(catalog.GetCatalogMsg("Unknown")), "");
  EXPECT_EQ(std::string(catalog.GetCatalogPath().CastToCharPtr()), _folder / "TestDefaults.catalog");
  // A failed load also drops the catalog loaded before, as IsLoaded shows, so the object does not
  // go on answering for the old name.
  EXPECT_EQ(catalog.LoadMsgCatalog("TestNoSuchCatalog"), 0);
  EXPECT_EQ(catalog.IsLoaded(), 0);
}

TEST_F(KORMsgCatalogTest, NamesThatAreNotPlainFileNamesAreRefused) {
  ::mkdir((_folder / "sub").c_str(), 0700);
  // The file is really there, as is Dots..Name, so the refusals below come from the form of the
  // name and not from a missing file.
  WriteTextFile(_folder / "sub/Inner.catalog", "Key = inside\n");
  AddCatalog("Dots..Name", "Key = dots\n");
  // The list covers an empty name, folder separators, an absolute path and double dots. Double
  // dots are refused even inside a name that has no separator.
  for (const char* name : {"", "sub/Inner", "../sub/Inner", "/etc/passwd", "Dots..Name", ".."}) {
    SCOPED_TRACE(name);
    KORMsgCatalog catalog;
    EXPECT_EQ(catalog.LoadMsgCatalog(name), 0);
    EXPECT_EQ(std::string(KORMsgCatalog::FindCatalogFile(name).CastToCharPtr()), "");
    EXPECT_EQ(Narrow(KORMsgCatalog::BuildMessage(name, "Key", nullptr, 0, "default")), "default");
  }
}

TEST_F(KORMsgCatalogTest, MalformedLinesAreSkippedWithOneWarningEach) {
  // The numbers at the ends of the lines below are the ones the warnings must report; blank lines
  // and comments count as lines too. A bad line is dropped by itself and reading goes on with the
  // next.
  const std::string text =
      "\xEF\xBB\xBF# header comment\n"  // 1
      "Good = first\n"                  // 2
      "no equals sign here\n"           // 3: warning
      "= no key\n"                      // 4: warning
      "two words = blank in key\n"      // 5: warning
      "BadEscape = a\\qb\n"             // 6: warning
      "Trailing = ends with \\\n"       // 7: warning
      "BadUtf8 = \xC3\x28\n"            // 8: warning
      "Good = second\n"                 // 9: warning, the first stays
      "\n"                              // 10
      "   # indented comment\n"         // 11
      "Last = last";                    // 12: no final line break
  AddCatalog("TestMalformed", text);
  ::testing::internal::CaptureStderr();
  KORMsgCatalog catalog;
  // The result is checked after the capture has ended, because an assertion that left the test
  // here would leave standard error redirected.
  const int loaded = catalog.LoadMsgCatalog("TestMalformed");
  KORMsgCatalog again;
  again.LoadMsgCatalog("TestMalformed");  // cached: no second round of warnings
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(loaded, 0);
  EXPECT_EQ(CountLines(err), 7) << err;
  const std::string file = _folder / "TestMalformed.catalog";
  for (int line : {3, 4, 5, 6, 7, 8, 9}) {
    SCOPED_TRACE(line);
    EXPECT_NE(err.find(file + ":" + std::to_string(line) + ":"), std::string::npos) << err;
  }
  EXPECT_EQ(Narrow(catalog.GetCatalogMsg("Good")), "first");
  EXPECT_EQ(Narrow(catalog.GetCatalogMsg("Last")), "last");
  for (const char* key : {"BadEscape", "Trailing", "BadUtf8", "two", "words"}) EXPECT_EQ(catalog.HasKey(key), 0) << key;
}

TEST_F(KORMsgCatalogTest, WarningsAppearOnceWhenManyThreadsLoadFirst) {
  // The second line has no equals sign and so causes one warning per reading of the file; a single
  // warning in the end means that a single reading reported it.
  AddCatalog("TestThreads", "Key = value /p1\nbroken line\n");
  ::testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  // One slot per thread, created before the threads start, so they write without a lock and the
  // slots do not move.
  std::vector<std::string> results(8);
  for (std::size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&results, t] {
      const KORUnicodeString param[] = {"x"};
      for (int i = 0; i < 50; ++i)
        results[t] = KORMsgCatalog::BuildMessage("TestThreads", "Key", param, 1, "default").ConvertToChar();
    });
  }
  // Join before reading results and the captured text, as the threads may write to both until they
  // end.
  for (std::thread& thread : threads) thread.join();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountLines(err), 1) << err;
  for (const std::string& result : results) EXPECT_EQ(result, "value x");
}

TEST_F(KORMsgCatalogTest, SearchPathOrderFirstFolderWinsKeyByKey) {
  TempFolder second;
  AddCatalog("TestOrder", "Key = from the first folder\n");
  WriteTextFile(second / "TestOrder.catalog", "Key = from the second folder\n");
  WriteTextFile(second / "TestOnlySecond.catalog", "Key = only in the second folder\n");
  WriteTextFile(second / "PELMWebViewer.catalog", "OPEN_FAILED = overridden\n");
  // The empty entries, two at the front and one at the end, have to be passed over.
  const std::string bothFolders = "::" + _folder.Path() + ":" + second.Path() + ":";
  {
    ScopedEnv path("PELMWEB_CATALOG_PATH", bothFolders.c_str());
    EXPECT_EQ(Narrow(KORMsgCatalog::BuildMessage("TestOrder", "Key", nullptr, 0, "")), "from the first folder");
    EXPECT_EQ(Narrow(KORMsgCatalog::BuildMessage("TestOnlySecond", "Key", nullptr, 0, "")),
              "only in the second folder");
    // A catalog that overrides one message leaves the others to the later
    // folders, key by key, for the library and for a loaded catalog alike.
    WriteTextFile(second / "TestPartial.catalog", "Key = later\nOther = only later\n");
    // The first folder holds Key alone, so Other has to come from the second folder although a
    // file of that name was already found.
    AddCatalog("TestPartial", "Key = overridden\n");
    EXPECT_EQ(Narrow(KORMsgCatalog::BuildMessage("TestPartial", "Other", nullptr, 0, "")), "only later");
    KORMsgCatalog partial;
    ASSERT_NE(partial.LoadMsgCatalog("TestPartial"), 0);
    EXPECT_EQ(Narrow(partial.GetCatalogMsg("Key")), "overridden");
    EXPECT_NE(partial.HasKey("Other"), 0);
    // The folders of the environment come before the shipped catalogs.
    EXPECT_EQ(std::string(KORMsgCatalog::FindCatalogFile("PELMWebViewer").CastToCharPtr()),
              second / "PELMWebViewer.catalog");
  }
  {
    // The folders change places. Looking up the file follows the new order at once, while the
    // message text stays as it was first read.
    ScopedEnv path("PELMWEB_CATALOG_PATH", (second.Path() + ":" + _folder.Path()).c_str());
    EXPECT_EQ(std::string(KORMsgCatalog::FindCatalogFile("TestOrder").CastToCharPtr()), second / "TestOrder.catalog");
    // A catalog read once stays for the process.
    EXPECT_EQ(Narrow(KORMsgCatalog::BuildMessage("TestOrder", "Key", nullptr, 0, "")), "from the first folder");
  }
  {
    // With no folders from the environment the shipped folder remains: its catalog is found, and
    // TestOrder, which lies in the scratch folders, is not.
    ScopedEnv path("PELMWEB_CATALOG_PATH", nullptr);
    EXPECT_EQ(std::string(KORMsgCatalog::FindCatalogFile("PELMWebViewer").CastToCharPtr()),
              std::string(PELMWEB_TEST_CATALOG_DIR) + "/PELMWebViewer.catalog");
    EXPECT_EQ(std::string(KORMsgCatalog::FindCatalogFile("TestOrder").CastToCharPtr()), "");
  }
}

// Every catalog key that the library names, with the text the catalog must
// give where the library also carries it as its default text.
const struct ShippedKey {
  const char* catalog;
  const char* key;
  const char* text;  // null: any non-empty text
} kShippedKeys[] = {
    {"PELMWebTranslationMessages", "ERROR_CONNECTION", "Connection error : could not contact the Tessellation Utility"},
    {"PELMWebTranslationMessages", "ERROR_EMPTY_RESPONSE",
     "The server returned an empty response. The model cannot be loaded"},
    {"PELMWebTranslationMessages", "ERROR_CLIENT_DOWNLOAD_FAILED",
     "The download of the model failed. Please try again"},
    {"PELMWebTranslationMessages", "ERROR_EMPTY_DOWNLOAD", "The download of the model returned an empty file"},
    {"PELMWebTranslationMessages", "ERROR_WRONG_URL", "Could not determine the URL to the tessellated file"},
    {"PELMWebTranslationMessages", "ERROR_LOAD_FAILED", nullptr},
    {"PELMWebTranslationMessages", "ERROR_TESSELLATION_TIMEOUT", nullptr},
    {"PELMWebTranslationMessages", "ERROR_TESSELLATION_TIMEOUT2", nullptr},
    {"PELMWebTranslationMessages", "ERROR_FILE_NOT_FOUND", nullptr},
    {"PELMWebTranslationMessages", "ERROR_TRANSLATION_FAILED", nullptr},
    {"PELMWebTranslationMessages", "ERROR_UNSUPPORTED_FORMAT", nullptr},
    {"PELMWebTranslationMessages", "ERROR_ACCESS_DENIED", nullptr},
    {"PELMWebTranslationMessages", "ERROR_SERVER_BUSY", nullptr},
    {"PELMWebViewer", "OPEN_FAILED", "Error while loading : "},
    {"PELMWebUnitsSettingsFrame", "Title", "Units"},
    {"PELMWebUnitsSettingsFrame", "Magnitudes", "Magnitudes"},
    {"PELMWebUnitsSettingsFrame", "Units", "Units"},
    {"PELMWebUnitsSettingsFrame", "Symbols", "Symbols"},
    {"PELMWebUnitsSettingsFrame", "Length", "Length"},
    {"PELMWebUnitsSettingsFrame", "Angle", "Angle"},
    {"PELMWebUnitsSettingsFrame", "Area", "Area"},
    {"PELMWebUnitsSettingsFrame", "MILLIMETER", "Millimeter"},
    {"PELMWebUnitsSettingsFrame", "METER", "Meter"},
    {"PELMWebUnitsSettingsFrame", "INCH", "Inch"},
    {"PELMWebUnitsSettingsFrame", "DEGREE", "Degree"},
    {"PELMWebUnitsSettingsFrame", "RADIAN", "Radian"},
    {"PELMWebUnitsSettingsFrame", "SQUARE_MILLIMETER", "Square millimeter"},
    {"PELMWebUnitsSettingsFrame", "SQUARE_METER", "Square meter"},
    {"PELMWebUnitsSettingsFrame", "SQUARE_INCH", "Square inch"},
    {"PELMWebUnitsSettingsFrame", "SYMBOL_MILLIMETER", "mm"},
    {"PELMWebUnitsSettingsFrame", "SYMBOL_METER", "m"},
    {"PELMWebUnitsSettingsFrame", "SYMBOL_INCH", "in"},
    {"PELMWebUnitsSettingsFrame", "SYMBOL_DEGREE", "deg"},
    {"PELMWebUnitsSettingsFrame", "SYMBOL_RADIAN", "rad"},
    {"PELMWebUnitsSettingsFrame", "SYMBOL_SQUARE_MILLIMETER", "mm2"},
    {"PELMWebUnitsSettingsFrame", "SYMBOL_SQUARE_METER", "m2"},
    {"PELMWebUnitsSettingsFrame", "SYMBOL_SQUARE_INCH", "in2"},
    {"PELMWebUnitsSettingsFrame", "BadDisplayHd", "Forbidden value"},
    {"PELMWebUnitsSettingsFrame", "ExpoTooSmall", "This value is too small to use exponential notation"},
    {"PELMWebUnitsSettingsFrame", "BadDisplay", "The decimal places has to be greater or equal to 0 and lower than 9"},
    {"PELMWebUnitsSettingsFrame", "UnitsLabel", nullptr},
    {"PELMWebUnitsSettingsFrame", "NumberDisplayLabel", nullptr},
    {"PELMWebUnitsSettingsFrame", "MagnitudeDisplayLabel", nullptr},
    {"PELMWebUnitsSettingsFrame", "TrailingZerosCheck", nullptr},
    {"PELMWebUnitsSettingsFrame", "Exponential1Label", nullptr},
    {"PELMWebUnitsSettingsFrame", "Exponential2Label", nullptr},
    {"PELMWebUnitsSettingsFrame", "SameDisplayCheck", nullptr},
    {"PELMWebUnitsSettingsFrame", "RWNumberDisplayLabel", nullptr},
    {"PELMWebUnitsSettingsFrame", "RONumberDisplayLabel", nullptr},
    {"PELMWebTraceDialog", "PELMWebTraceDialogButtonUnselectAll", nullptr},
    {"PELMWebTraceDialog", "PELMWebTraceDialogButtonSelectAll", nullptr},
    {"PELMWebTraceDialog", "PELMWebTraceDialogButtonAutoSelect", nullptr},
    {"PELMWebTraceDialog", "PELMWebTraceDialogButtonSave", nullptr},
};

TEST(KORMsgCatalogShipped, EveryNamedKeyIsPresent) {
  // Points the search path at the shipped folder, so that a path set outside the test cannot put
  // other catalogs in front.
  ScopedEnv path("PELMWEB_CATALOG_PATH", PELMWEB_TEST_CATALOG_DIR);
  for (const ShippedKey& row : kShippedKeys) {
    SCOPED_TRACE(std::string(row.catalog) + " " + row.key);
    KORMsgCatalog catalog;
    ASSERT_NE(catalog.LoadMsgCatalog(row.catalog), 0);
    ASSERT_NE(catalog.HasKey(row.key), 0);
    const std::string text = catalog.GetCatalogMsg(row.key).ConvertToChar();
    if (row.text)
      EXPECT_EQ(text, row.text);
    else
      EXPECT_FALSE(text.empty());
  }
  // The frame names the model before the message.
  const KORUnicodeString params[] = {"bolt.korpart", "The server returned an empty response."};
  const std::string frame =
      KORMsgCatalog::BuildMessage("PELMWebTranslationMessages", "ERROR_LOAD_FAILED", params, 2, "").ConvertToChar();
  // If the model name were missing, find would return npos, the largest value, and the comparison
  // would fail.
  EXPECT_LT(frame.find("bolt.korpart"), frame.find("The server returned an empty response.")) << frame;
  EXPECT_EQ(frame.find("/p"), std::string::npos) << frame;
}

TEST(KORMsgCatalogShipped, ShippedCatalogsReadWithoutWarnings) {
  // Read under fresh names, so that the check does not depend on which test
  // read the shipped catalogs first.
  TempFolder copies;
  ScopedEnv path("PELMWEB_CATALOG_PATH", copies.Path().c_str());
  for (const char* name :
       {"PELMWebTranslationMessages", "PELMWebViewer", "PELMWebUnitsSettingsFrame", "PELMWebTraceDialog"}) {
    SCOPED_TRACE(name);
    const auto text = pelmweb_test::ReadTextFile(std::string(PELMWEB_TEST_CATALOG_DIR) + "/" + name + ".catalog");
    ASSERT_TRUE(text.has_value());
    // A cached catalog would be silent whatever its file holds; the Copy prefix forces a real
    // read.
    WriteTextFile(copies / (std::string("Copy") + name + ".catalog"), *text);
    ::testing::internal::CaptureStderr();
    KORMsgCatalog catalog;
    const int loaded = catalog.LoadMsgCatalog((std::string("Copy") + name).c_str());
    // Ends the capture begun in this round; the test library allows a single capture of standard
    // error at a time, so the next round could not start one otherwise.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(loaded, 0);
  }
}

}  // namespace
