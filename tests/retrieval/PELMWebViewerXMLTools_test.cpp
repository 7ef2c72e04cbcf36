/*
 * Small XML texts check the code that writes translation requests and reads fields out of the
 * answers. The readers look for tags in the text without needing a whole, well-formed document, so
 * the tests use fragments, cut answers and randomly damaged ones to fix when a reader fails and
 * what it leaves in its output. The last test reads the same answers twice, once by searching the
 * text and once with the tag places gathered while the answer was received, and expects equal
 * results. Sheet lists, error texts and the length limit for fields are covered as well.
 */
#include "PELMWebViewerXMLTools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PELMWebAnswerText.h"

namespace {

using X = PELMWebViewerXMLTools;
std::string S(const KORUnicodeString& s) { return s.ToUTF8(); }

TEST(PELMWebViewerXMLTools, BuildsTheRequestsByteForByte) {
  KORUnicodeString message, conversion("VZM");
  // The location is escaped in this request ("&" becomes "&amp;"), whereas the download and upload
  // requests below insert theirs as given. The two flags set to 1 give viewer type 3 and native
  // true; set to 0 they give 2 and false.
  EXPECT_EQ(X::BuildXMLMessage("a&b.korpart", conversion, 1, 1, message), S_OK);
  EXPECT_EQ(S(message),
            "<?xml version=\"1.0\"?><Translate type=\"query\"><Location>a&amp;b.korpart</Location>"
            "<ConversionType>VZM</ConversionType><Format type=\"3D\">VZM</Format><Format type=\"2D\">CGM</Format>"
            "<Format type=\"ASM\">KORPSLayout</Format><ViewerType>3</ViewerType><Native>true</Native>"
            "<SAG>0.2</SAG></Translate>");
  EXPECT_EQ(X::BuildXMLMessage("m", conversion, 0, 0, message), S_OK);
  EXPECT_NE(S(message).find("<ViewerType>2</ViewerType><Native>false</Native>"), std::string::npos);

  EXPECT_EQ(X::BuildXMLDownloadMessage("/t/a&b.vzm", 1, message), S_OK);
  EXPECT_EQ(S(message),
            "<?xml version=\"1.0\"?><Translate type=\"download\"><Location>/t/a&b.vzm</Location>"
            "<MustDelete>true</MustDelete></Translate>");
  // Only the value 1 was seen to ask for deletion; 2 is not taken as true, so the flag is no plain
  // zero test.
  EXPECT_EQ(X::BuildXMLDownloadMessage("x", 2, message), S_OK);
  EXPECT_NE(S(message).find("<MustDelete>false</MustDelete>"), std::string::npos);

  const char* model = "MODEL&TEXT";
  // The upload request comes back as a zero-terminated array that the caller owns and must release
  // with delete[].
  char* upload = nullptr;
  EXPECT_EQ(X::BuildXMLUploadMessage(model, "l&c", "CGM", upload), S_OK);
  const std::string expected =
      "<?xml version=\"1.0\"?><Translate type=\"upload\"><Model>MODEL&TEXT</Model><Location>l&c</Location>"
      "<ConversionType>CGM</ConversionType><SAG>0.2</SAG></Translate>";
  EXPECT_EQ(std::string(upload), expected);
  // The fixed markup, including the "0.2", is 141 characters long. With a model of 10 characters
  // and two fields of 3, the message has 157, which ties the length to the parts it is built from.
  EXPECT_EQ(expected.size(), std::strlen(model) + 3 + 3 + 141);
  delete[] upload;
}

TEST(PELMWebViewerXMLTools, ReadsDataFields) {
  const KORUnicodeString ok(
      "<Translate type=\"answer\"><Data status=\"OK\" type=\"VZM\">/tmp/x.vzm</Data>"
      "<MustDelete>TRUE</MustDelete><IsAssembly>true</IsAssembly>"
      "<ConversionType>VZM</ConversionType><Matrix>1,0,0</Matrix></Translate>");
  KORUnicodeString v;
  EXPECT_EQ(X::GetTranslationResponseType(ok, v), S_OK);
  EXPECT_EQ(S(v), "answer");
  EXPECT_EQ(X::GetTranslationDataStatus(ok, v), S_OK);
  EXPECT_EQ(S(v), "OK");
  EXPECT_EQ(X::GetTranslationDataType(ok, v), S_OK);
  EXPECT_EQ(S(v), "VZM");
  EXPECT_EQ(X::GetTranslationLocation(ok, v), S_OK);
  EXPECT_EQ(S(v), "/tmp/x.vzm");
  EXPECT_EQ(X::GetConversionType(ok, v), S_OK);
  EXPECT_EQ(S(v), "VZM");
  EXPECT_EQ(X::GetMatrix(ok, v), S_OK);
  EXPECT_EQ(S(v), "1,0,0");
  // Seven is neither of the two results, so it shows whether a reader wrote to the flag.
  int flag = 7;
  // The comparison with "true" ignores case.
  EXPECT_EQ(X::GetTranslationDelete(ok, flag), S_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(X::GetTranslationASM(ok, flag), S_OK);
  EXPECT_EQ(flag, 1);
  // The address is read from a Data element whose status is "URL"; the location above came from
  // one with status "OK".
  EXPECT_EQ(X::GetURLtoFile("<Data status=\"URL\">http://h/f.vzm</Data>", v), S_OK);
  EXPECT_EQ(S(v), "http://h/f.vzm");

  flag = 7;
  // The two flag readers differ on failure: a missing MustDelete sets the flag to 0, but an
  // unclosed IsAssembly below leaves it untouched.
  EXPECT_EQ(X::GetTranslationDelete("<Data/>", flag), E_FAIL);
  EXPECT_EQ(flag, 0);
  flag = 7;
  EXPECT_EQ(X::GetTranslationASM("<IsAssembly>false", flag), E_FAIL);
  EXPECT_EQ(flag, 7);
  // A complete element with other text than "true" is a valid answer meaning 0, not a failure.
  EXPECT_EQ(X::GetTranslationASM("<IsAssembly>no</IsAssembly>", flag), S_OK);
  EXPECT_EQ(flag, 0);
}

TEST(PELMWebViewerXMLTools, HostileResponsesFailWithoutTouchingTheOutput) {
  // The rows cut an answer inside a tag, an attribute or a value, put a closing tag ahead of its
  // opening one, or place an error code outside its Data element. An Info that is opened but not
  // closed spoils the whole error, though an absent Info is accepted elsewhere.
  const char* responses[] = {
      "",
      "<Translate type=",
      "<Translate type=\"",
      "<Translate type=\"x",
      "<Data status=\"OK\"",
      "<Data status=\"OK\">/a",
      "</Data><Data status=\"OK\">",
      "<Data status=\"URL\">",
      "</ConversionType><ConversionType>",
      "<Matrix>",
      "<Data status=\"error\"></Data>",
      "<Data status=\"error\"><ErrorCode>E1</Data>",
      "<Data status=\"error\"><ErrorCode>E1</ErrorCode><Info>x</Data>",
      "<Data status=\"error\"></Data><ErrorCode>E1</ErrorCode>",
      "<Data status=\"x\" typ",
      "<Data status=\"x\" type=\"",
  };
  for (const char* r : responses) {
    SCOPED_TRACE(r);
    // One string passes through the whole series of readers, so a write by one of them shows in
    // the check at the end.
    KORUnicodeString out("kept");
    X::GetTranslationResponseType(r, out);
    X::GetTranslationDataType(r, out);
    X::GetTranslationLocation(r, out);
    X::GetURLtoFile(r, out);
    X::GetConversionType(r, out);
    X::GetMatrix(r, out);
    EXPECT_EQ(X::GetTranslationError(r, out), E_FAIL);
    EXPECT_EQ(S(out), "kept");
  }
  // Random damage to a full answer never reads outside it.
  std::string full =
      "<Translate type=\"a\"><Data status=\"OK\" type=\"VZM\">/x</Data><MasterSheet>S</MasterSheet>"
      "<Sheet id=\"1\" name=\"S\">U1</Sheet><Data status=\"error\"><ErrorCode>E</ErrorCode><Info>i</Info></Data>";
  std::mt19937 rng(3);
  for (int i = 0; i < 2000; ++i) {
    // The length runs from 0 to the full size inclusive, so the uncut answer can occur too.
    std::string damaged = full.substr(0, rng() % (full.size() + 1));
    // One byte is overwritten with one of five markup characters, picked by indexing the literal.
    // The guard avoids a remainder by zero for empty text.
    if (!damaged.empty()) damaged[rng() % damaged.size()] = "<>\"/="[rng() % 5];
    KORUnicodeString out;
    KORListValKORUnicodeString names, uids;
    int master = 0, flag = 0;
    X::GetTranslationDataType(damaged.c_str(), out);
    X::GetTranslationLocation(damaged.c_str(), out);
    X::GetTranslationDelete(damaged.c_str(), flag);
    X::GetAllSheetsUID(damaged.c_str(), names, uids, master);
  }
}

TEST(PELMWebViewerXMLTools, ErrorMessageComesFromTheCatalog) {
  KORUnicodeString message;
  // The Info text is appended to the message as it stands, its leading space included.
  const KORUnicodeString info("<Data status=\"error\"><ErrorCode>E1</ErrorCode><Info> (x)</Info></Data>");
  ASSERT_EQ(X::GetTranslationError(info, message), S_OK);
  EXPECT_EQ(S(message), "E1 (x)");  // a code the catalog does not know reads as itself
  // The Info after the closing Data tag belongs to something else and must not be added.
  ASSERT_EQ(
      X::GetTranslationError("<Data status=\"error\"><ErrorCode>E1</ErrorCode></Data><Info>later</Info>", message),
      S_OK);
  EXPECT_EQ(S(message), "E1");
  ASSERT_EQ(
      X::GetTranslationError(
          "<Data status=\"error\"><ErrorCode>ERROR_TESSELLATION_TIMEOUT</ErrorCode><Info>[i]</Info></Data>", message),
      S_OK);
  // The wording of the catalog is not compared, so it may change: the test asks only that the key
  // is gone and the Info text is still there.
  const std::string text = S(message);
  EXPECT_NE(text.find("[i]"), std::string::npos);
  EXPECT_EQ(text.find("ERROR_TESSELLATION_TIMEOUT"), std::string::npos);  // catalog texts, not keys
}

TEST(PELMWebViewerXMLTools, ReadsSheets) {
  // The master is a position counted from 0: "S2" as the second sheet gives 1. It is -1 without a
  // MasterSheet element and 0 when the named sheet is not in the list. In the row that ends inside
  // a UID the name has already been stored, so a failed call may leave a partly filled list.
  const struct {
    const char* response;
    HRESULT rc;
    int names;
    int master;
  } rows[] = {
      {"<MasterSheet>S2</MasterSheet><Sheet name=\"S1\">U1</Sheet><Sheet a=\"b\" name=\"S2\">U2</Sheet>", S_OK, 2, 1},
      {"<Sheet name=\"S1\">U1</Sheet><Sheet name=\"S2\">U2</Sheet>", S_OK, 2, -1},
      {"<MasterSheet>Z</MasterSheet><Sheet name=\"S1\">U1</Sheet>", S_OK, 1, 0},
      {"<MasterSheet>S</MasterSheet>", S_OK, 0, 0},
      {"<MasterSheet>S</MasterSheet><Sheet name=\"S\">U", E_FAIL, 1, 0},
      {"<Sheet id=\"1\">U</Sheet>", E_FAIL, 0, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.response);
    KORListValKORUnicodeString names, uids;
    int master = 99;
    EXPECT_EQ(X::GetAllSheetsUID(row.response, names, uids, master), row.rc);
    EXPECT_EQ(names.Size(), row.names);
    EXPECT_EQ(master, row.master);
  }
  KORListValKORUnicodeString names, uids;
  int master = 0;
  X::GetAllSheetsUID("<MasterSheet>S2</MasterSheet><Sheet name=\"S1\">U1</Sheet><Sheet name=\"S2\">U2</Sheet>", names,
                     uids, master);
  ASSERT_EQ(uids.Size(), 2);
  // The lists count from 1, so master 1 belongs to entry 2.
  EXPECT_EQ(S(names[2]), "S2");
  EXPECT_EQ(S(uids[2]), "U2");
}

// Everything the readers give for `response`, in one line.
std::string ReadAll(const KORUnicodeString& response) {
  std::string all;
  KORUnicodeString v("kept");
  // The reader runs while the argument is evaluated, before the body looks at the captured string.
  // Resetting it afterwards makes a reader that leaves its output alone show up as "kept" instead
  // of repeating the previous field.
  const auto text = [&](HRESULT rc) {
    all += std::to_string(rc) + ":" + S(v) + "|";
    v = "kept";
  };
  text(X::GetTranslationResponseType(response, v));
  text(X::GetTranslationDataStatus(response, v));
  text(X::GetTranslationDataType(response, v));
  text(X::GetTranslationLocation(response, v));
  text(X::GetURLtoFile(response, v));
  text(X::GetTranslationError(response, v));
  text(X::GetConversionType(response, v));
  text(X::GetMatrix(response, v));
  text(X::GetMasterName(response, v));
  int flag = 7;
  all += std::to_string(X::GetTranslationDelete(response, flag)) + ":" + std::to_string(flag) + "|";
  flag = 7;
  all += std::to_string(X::GetTranslationASM(response, flag)) + ":" + std::to_string(flag) + "|";
  KORListValKORUnicodeString names, uids;
  int master = 7;
  all += std::to_string(X::GetAllSheetsUID(response, names, uids, master)) + ":" + std::to_string(names.Size()) + ":" +
         std::to_string(master);
  return all;
}

// The readers give the same with the places of the answer's tags as by
// searching the text, fields at the longest readable length and past it
// included.
TEST(PELMWebViewerXMLTools, ReadersGiveTheSameWithTheAnswersTags) {
  // Fields of exactly this length and one character longer sit on both sides of the readable
  // limit.
  const std::string longest(X::kMaxFieldChars, 'p');
  std::vector<std::string> responses = {
      "<Translate type=\"answer\"><Data status=\"OK\" type=\"VZM\">/tmp/x.vzm</Data>"
      "<MustDelete>TRUE</MustDelete><IsAssembly>true</IsAssembly>"
      "<ConversionType>VZM</ConversionType><Matrix>1,0,0</Matrix></Translate>",
      "<Data status=\"OK\">" + longest + "</Data><Matrix>" + longest + "</Matrix><IsAssembly>" + longest +
          "</IsAssembly>",
      "<Data status=\"OK\">" + longest + "p</Data><Matrix>" + longest + "p</Matrix><IsAssembly>" + longest +
          "p</IsAssembly><MustDelete>true</MustDelete>",
      "<Data status=\"" + longest + "\">x</Data><Data status=\"URL\">" + longest + "</Data>",
      "<Data status=\"" + longest + "p\">x</Data><Data status=\"URL\">" + longest + "p</Data>",
      "<Data status=\"error\"><ErrorCode>" + longest + "</ErrorCode><Info>" + longest + "pp</Info></Data>",
      "<Data status=\"error\"><ErrorCode>" + longest + "p</ErrorCode></Data>",
      "<MasterSheet>S</MasterSheet><Sheet name=\"" + longest + "\">" + longest + "</Sheet><Sheet name=\"S\">" +
          longest + "p</Sheet>",
  };
  std::mt19937 rng(9);
  const std::string full = responses[0] + "<MasterSheet>S</MasterSheet><Sheet id=\"1\" name=\"S\">U1</Sheet>";
  for (int i = 0; i < 300; ++i) {
    std::string damaged = full.substr(0, rng() % (full.size() + 1));
    if (!damaged.empty()) damaged[rng() % damaged.size()] = "<>\"/="[rng() % 5];
    responses.push_back(damaged);
  }
  for (const std::string& bytes : responses) {
    // Only the start is shown, as some answers are several times the field limit long.
    SCOPED_TRACE(bytes.substr(0, 80));
    PELMWebAnswerText answer;
    // The answer is received the usual way: its size is announced, the bytes are appended, then
    // the text is taken, and after it the tags.
    answer.Start(static_cast<long long>(bytes.size()));
    answer.Append(bytes.data(), bytes.size());
    const KORUnicodeString response = answer.Take();
    // This pass has to come before the scope below exists, so that it searches the text and gives
    // the reference result.
    const std::string plain = ReadAll(response);
    PELMWebAnswerTagIndex tags = answer.TakeTags();
    // The index must be bound to this very text before use; the assertion after it stops the test
    // if the readers would not be using the tags.
    tags.Bind(response);
    ASSERT_TRUE(tags.IsFor(response));
    // The tags serve the readers only while this object lives, so the next answer starts without
    // them.
    const PELMWebAnswerTagIndex::Scope scope(tags, response);
    EXPECT_EQ(ReadAll(response), plain);
  }
  // The longest field is read, one more character is not.
  EXPECT_NE(ReadAll(responses[1].c_str()).find("0:" + longest + "|"), std::string::npos);
  // "0:p" would be S_OK followed by the start of an overlong field. Its absence shows that such a
  // field is refused, not cut to the limit.
  EXPECT_EQ(ReadAll(responses[2].c_str()).find("0:p"), std::string::npos);
}

}  // namespace
