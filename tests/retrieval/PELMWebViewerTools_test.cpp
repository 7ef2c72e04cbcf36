/*
 * Literal tables and a random run pin down static string helpers that turn a web address into a
 * UID of the form "UID/protocol/server/path" and back. BuildUIDFromURL writes the slashes of the
 * path as "%2F" and adds the type once more at its end; BuildURLFromUID undoes both, and the other
 * getters read single parts of the same text. Because the helpers pass results through an output
 * string and an HRESULT, many cases start with a marker in the output to show whether a call
 * replaces, clears, extends or keeps it.
 */
#include "PELMWebViewerTools.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using T = PELMWebViewerTools;

// Expected values are UTF-8 byte strings, so results are converted before they are compared.
std::string S(const KORUnicodeString& s) { return s.ToUTF8(); }

// The server ends at the first "/" after "://", and what follows is the path: "dir/model.vzm"
// becomes "dir%2Fmodel.vzm" and gets ".vzm" again as its type. A type found in the arguments wins
// over that of the path, so "get.asp?doc=a.vzm" gives "get.asp.vzm?doc=a.vzm", while "Doc=12" has
// no extension and leaves "asp". With no extension at all, nothing is added.
TEST(PELMWebViewerTools, BuildsUidFromUrl) {
  const struct {
    const char* url;
    HRESULT rc;
    const char* uid;
  } rows[] = {
      {"http://srv:8080/dir/model.vzm", S_OK, "UID/http/srv:8080/dir%2Fmodel.vzm.vzm"},
      {"http://srv/get.asp?Doc=12&v=2", S_OK, "UID/http/srv/get.asp.asp?Doc=12&v=2"},
      {"http://srv/get.asp?doc=a.vzm", S_OK, "UID/http/srv/get.asp.vzm?doc=a.vzm"},
      {"http://srv/file", S_OK, "UID/http/srv/file"},
      {"http://srv/a//b.cgm", S_OK, "UID/http/srv/a%2F%2Fb.cgm.cgm"},
      {"http://srv/a%20b/c.vzm", S_OK, "UID/http/srv/a%20b%2Fc.vzm.vzm"},
      // A "/" in the arguments is no path separator.
      {"http://srv/dir/m.vzm?x=1/2", S_OK, "UID/http/srv/dir%2Fm.vzm.vzm?x=1/2"},
      {"http://srv/get.asp?file=a/b.vzm", S_OK, "UID/http/srv/get.asp.vzm?file=a/b.vzm"},
      {"http://srv", E_FAIL, "UID/http/"},
      // A "?" before the first "/" after the server begins the arguments: no path.
      {"http://srv?x/dir/m.vzm", E_FAIL, "UID/http/"},
      {"http://srv:80?a=b/c.vzm", E_FAIL, "UID/http/"},
      {"no scheme here", E_FAIL, "UID/"},
      {"", E_FAIL, "UID/"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    // The old text must go even when the call fails: the output then holds the prefix built so
    // far, "UID/" without a scheme or "UID/http/" without a path.
    KORUnicodeString uid("previous");
    EXPECT_EQ(T::BuildUIDFromURL(row.url, uid), row.rc);
    EXPECT_EQ(S(uid), row.uid);
  }
}

TEST(PELMWebViewerTools, TakesUidApart) {
  const KORUnicodeString uid("UID/http/srv:8080/dir%2Fmodel.vzm.vzm");
  KORUnicodeString protocol, server, path, type, url;
  EXPECT_EQ(T::GetProtocolFromUID(uid, protocol), S_OK);
  EXPECT_EQ(S(protocol), "http");
  EXPECT_EQ(T::GetServerFromUID(uid, server), S_OK);
  EXPECT_EQ(S(server), "srv:8080");
  EXPECT_EQ(T::GetPathFromUID(uid, path), S_OK);
  // The path getter decodes "%2F" but leaves the added type on, hence the double ".vzm.vzm". Only
  // BuildURLFromUID takes one of them off.
  EXPECT_EQ(S(path), "dir/model.vzm.vzm");
  EXPECT_EQ(T::GetTypeFromUID(uid, type), S_OK);
  EXPECT_EQ(S(type), "vzm");
  EXPECT_EQ(T::BuildURLFromUID(uid, url), S_OK);
  EXPECT_EQ(S(url), "http://srv:8080/dir/model.vzm");

  KORUnicodeString untyped;
  EXPECT_EQ(T::GetTypeFromUID("UID/http/srv/file", untyped), E_FAIL);
  // The prefix and the protocol are matched by case, "ftp" is not accepted, and a UID needs a
  // server and a path before its arguments. A refusal leaves the output as it was, unlike
  // BuildUIDFromURL.
  for (const char* refused : {"UID/ftp/srv/a.vzm.vzm", "UID/HTTP/srv/a.vzm.vzm", "uid/http/srv/a.b.b", "UID/http",
                              "UID/http/srv?x/dir%2Fm.vzm.vzm"}) {
    SCOPED_TRACE(refused);
    KORUnicodeString out("kept");
    EXPECT_EQ(T::BuildURLFromUID(refused, out), E_FAIL);
    EXPECT_EQ(S(out), "kept");
  }
}

TEST(PELMWebViewerTools, ReadsArguments) {
  const KORUnicodeString uid("UID/http/srv/get.asp.asp?Doc=12&v=2");
  KORUnicodeString value("x"), args, url;
  // Argument names match without regard to case: "doc" finds "Doc".
  EXPECT_EQ(T::GetArgFromName(uid, "doc", value), S_OK);
  EXPECT_EQ(S(value), "12");
  EXPECT_EQ(T::GetArgFromName(uid, "v", value), S_OK);
  EXPECT_EQ(S(value), "2");
  // A name that is not found clears the value, so the "2" of the lookup before must not remain.
  EXPECT_EQ(T::GetArgFromName(uid, "x", value), E_FAIL);
  EXPECT_EQ(S(value), "");
  EXPECT_EQ(T::GetArgFromName("UID/http/srv/a.b.b", "doc", value), E_FAIL);
  // The name matches inside a longer one, and the value keeps its case.
  EXPECT_EQ(T::GetArgFromName("http://s/a.b?docid=AbC", "id", value), S_OK);
  EXPECT_EQ(S(value), "AbC");
  // A name without "=" counts as present with an empty value, so the return code alone tells it
  // from a missing one.
  EXPECT_EQ(T::GetArgFromName("http://s/a.b?flag", "flag", value), S_OK);
  EXPECT_EQ(S(value), "");
  EXPECT_EQ(T::GetArgsFromUID(uid, args), S_OK);
  EXPECT_EQ(S(args), "Doc=12&v=2");
  EXPECT_EQ(T::GetArgsFromUID("UID/http/srv/a.b.b", args), E_FAIL);
  EXPECT_EQ(T::BuildURLFromUID(uid, url), S_OK);
  EXPECT_EQ(S(url), "http://srv/get.asp?Doc=12&v=2");

  KORUnicodeString added;
  EXPECT_EQ(T::AddArgToUID("UID/http/srv/a.vzm.vzm", "k=1", added), S_OK);
  EXPECT_EQ(S(added), "UID/http/srv/a.vzm.vzm?k=1");
  // The same string serves as input and output here, and its earlier content must survive. The
  // first argument is joined with "?", the next one with "&".
  EXPECT_EQ(T::AddArgToUID(added, "j=2", added), S_OK);
  EXPECT_EQ(S(added), "UID/http/srv/a.vzm.vzm?k=1&j=2");
}

TEST(PELMWebViewerTools, DecodesPercentEscapes) {
  // A broken escape is dropped up to and including the character that breaks it: "%zz1" loses "%z"
  // and leaves "z1", "%4z9" loses "%4z" and leaves "9". An escape cut off by the end of the text
  // vanishes.
  const struct {
    const char* in;
    const char* out;
  } plain[] = {
      {"a+b%2Fc%41", "a b/cA"}, {"%0A", "\n"}, {"x%4", "x"}, {"%zz1", "z1"}, {"%4z9", "9"}, {"%", ""}, {"", ""},
  };
  for (const auto& row : plain) {
    SCOPED_TRACE(row.in);
    // URLdecode appends to its output, so the marker stays in front of the decoded text.
    KORUnicodeString out("pre:");
    T::URLdecode(row.in, out);
    EXPECT_EQ(S(out), std::string("pre:") + row.out);
  }
  // A value of 128 or more is one 8-bit character.
  KORUnicodeString high;
  T::URLdecode("%E9", high);
  EXPECT_EQ(high.GetLengthInChar(), 1);
  EXPECT_EQ(high.ConvertToUCChar()[0], 0xE9);

  // Here the decoded bytes are read together as UTF-8, so "%C3%A9" is one character. Unlike in the
  // table above, a broken or cut escape stays as written, and "%00" ends the text.
  const struct {
    const char* in;
    const char* out;
  } utf8[] = {
      {"%C3%A9", "\xC3\xA9"}, {"abc%G1", "abc%G1"}, {"a+b", "a b"}, {"x%4", "x%4"}, {"a%00b", "a"}, {"", ""},
  };
  for (const auto& row : utf8) {
    SCOPED_TRACE(row.in);
    // In contrast to URLdecode, this call replaces what the output held.
    KORUnicodeString out("replaced");
    T::URLdecodeUTF8(row.in, out);
    EXPECT_EQ(S(out), row.out);
  }
  EXPECT_EQ(T::getHexLetterValue('0'), 0);
  EXPECT_EQ(T::getHexLetterValue('f'), 15);
  EXPECT_EQ(T::getHexLetterValue('F'), 15);
  EXPECT_EQ(T::getHexLetterValue('g'), -1);
}

TEST(PELMWebViewerTools, NamesAndTypes) {
  KORUnicodeString out;
  // Both "/" and "\" separate folders; the name starts after the last of them and loses its
  // extension.
  EXPECT_EQ(T::GetNicknameFromStream("stream://10|0x1|/a/b\\part.vzm", out), S_OK);
  EXPECT_EQ(S(out), "part");
  EXPECT_EQ(T::GetNicknameFromStream("stream://10|0x1|\\a/part", out), S_OK);
  EXPECT_EQ(S(out), "part");
  EXPECT_EQ(T::GetNicknameFromStream("stream:10|0x1|part.vzm", out), E_FAIL);
  EXPECT_EQ(T::GetNicknameFromStream("stream://10|0x1|part.vzm", out), S_OK);
  EXPECT_EQ(S(out), "10|0x1|part");

  EXPECT_EQ(T::GetFileBaseName("/models/a.vzm", out), S_OK);
  EXPECT_EQ(S(out), "a.vzm");
  out = "kept";
  // A name without a "/" is refused here and the output is left alone.
  EXPECT_EQ(T::GetFileBaseName("a.vzm", out), E_FAIL);
  EXPECT_EQ(S(out), "kept");
  EXPECT_EQ(T::GetNicknameFromFile("/models/a.b.vzm", out), S_OK);
  EXPECT_EQ(S(out), "a.b");
  // The search for the last "/" stops at the "?", otherwise the result would be "b".
  EXPECT_EQ(T::GetURLBaseName("http://srv/d/get.asp?x=a/b", out), S_OK);
  EXPECT_EQ(S(out), "get.asp?x=a/b");
  // An encoded "%2F" is no separator, so the whole path part of a UID is its base name.
  EXPECT_EQ(T::GetBaseName("UID/http/srv/dir%2Fm.vzm.vzm", out), S_OK);
  EXPECT_EQ(S(out), "dir%2Fm.vzm.vzm");

  // GetType looks at the path only: "get.asp?doc=a.vzm" is "asp" here, although BuildUIDFromURL
  // would give that address the type "vzm". A dot in the server name does not count either.
  const struct {
    const char* address;
    HRESULT rc;
    const char* type;
  } types[] = {
      {"http://srv/get.asp?doc=12", S_OK, "asp"},
      {"http://srv/get.asp?doc=a.vzm", S_OK, "asp"},
      {"UID/http/srv/a.vzm.vzm", S_OK, "vzm"},
      {"/local/model.CGM", S_OK, "CGM"},
      {"noextension", E_FAIL, ""},
      {"http://srv.com/file", E_FAIL, ""},
  };
  for (const auto& row : types) {
    SCOPED_TRACE(row.address);
    KORUnicodeString type;
    EXPECT_EQ(T::GetType(row.address, type), row.rc);
    if (row.rc == S_OK) {
      EXPECT_EQ(S(type), row.type);
    }
  }
  // The UID prefix is compared by case, while the http and stream prefixes are not.
  EXPECT_TRUE(T::IsUID("UID/x"));
  EXPECT_FALSE(T::IsUID("uid/x"));
  EXPECT_TRUE(T::IsHttpFile("http://x/y"));
  EXPECT_TRUE(T::IsHttpFile("HTTPS://x/y"));
  EXPECT_FALSE(T::IsHttpFile("ftp://x/y"));
  EXPECT_TRUE(T::IsStream("stream://1|2|a"));
  EXPECT_TRUE(T::IsStream("Stream://1|2|a"));
  EXPECT_FALSE(T::IsStream("stream:/"));
  EXPECT_TRUE(T::IsASM("KorProduct"));
  EXPECT_TRUE(T::IsASM("part_list"));
  EXPECT_FALSE(T::IsASM("vzm"));
}

TEST(PELMWebViewerTools, RoundTripsRealAddresses) {
  // Addresses with a type suffix and a path free of "%" and "+" come back.
  const char* urls[] = {
      "http://example.com/models/engine.vzm",
      "https://cdn.example.org:8443/a/b/c/part.cgm?token=AbC&v=3",
      "http://10.0.0.1/x.vzm#frag",
      "http://srv/dir//empty/seg.vzm",
      "http://srv/caf\xC3\xA9/mod\xC3\xA8le.vzm",
      "https://srv/get.php?file=a.vzm&Mode=Native",
      "http://user@srv:80/p.korproduct",
      "http://srv/dir/m.vzm?x=1/2",
      "http://srv/get.asp?file=a/b.vzm",
      "https://srv/a/b.cgm?path=/x/y/&n=1",
  };
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    KORUnicodeString uid, back;
    ASSERT_EQ(T::BuildUIDFromURL(url, uid), S_OK);
    ASSERT_EQ(T::BuildURLFromUID(uid, back), S_OK);
    EXPECT_EQ(S(back), url);
    KORUnicodeString type;
    // The type has to be readable, since the way back relies on the added suffix to know what to
    // take off.
    EXPECT_EQ(T::GetTypeFromUID(uid, type), S_OK);
  }
  // An escape in the path comes back decoded.
  KORUnicodeString uid, back;
  ASSERT_EQ(T::BuildUIDFromURL("http://srv/a%20b.vzm", uid), S_OK);
  // The escape is carried into the UID unchanged and decoded on the way back, so this address does
  // not return to its first form.
  EXPECT_EQ(S(uid), "UID/http/srv/a%20b.vzm.vzm");
  ASSERT_EQ(T::BuildURLFromUID(uid, back), S_OK);
  EXPECT_EQ(S(back), "http://srv/a b.vzm");
}

// There are no expectations on the results: the test passes when the calls return. The fixed seed
// gives the same inputs on each run, so a failure can be repeated.
TEST(PELMWebViewerTools, SurvivesArbitraryInput) {
  std::mt19937 rng(7);
  const char alphabet[] = "/?.%&=:+\\UIDhtps0aF";
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const int len = static_cast<int>(rng() % 24);
    // The subtraction keeps the terminating zero of the array out of the draw.
    for (int k = 0; k < len; ++k) text.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
    if (i % 3 == 0) text = "UID/" + text;
    if (i % 5 == 0) text = "http://" + text;
    const KORUnicodeString s(text.c_str());
    KORUnicodeString out;
    T::BuildUIDFromURL(s, out);
    T::BuildURLFromUID(s, out);
    T::GetPathFromUID(s, out);
    T::GetTypeFromUID(s, out);
    T::GetArgFromName(s, "a", out);
    T::GetBaseName(s, out);
    T::GetNicknameFromStream(s, out);
    T::URLdecode(s, out);
    T::URLdecodeUTF8(s, out);
    T::tokenize(s, "/");
  }
}

// Empty pieces are kept, also after a last separator: "a,,b," gives four tokens. Empty text gives
// one empty token, and an empty separator leaves the text whole.
TEST(PELMWebViewerTools, Tokenizes) {
  const struct {
    const char* text;
    const char* sep;
    std::vector<std::string> tokens;
  } rows[] = {
      {"1,2,3", ",", {"1", "2", "3"}},    {"123", ",", {"123"}},      {"", ",", {""}},
      {"a,,b,", ",", {"a", "", "b", ""}}, {"a--b", "--", {"a", "b"}}, {"abc", "", {"abc"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const KORListValKORUnicodeString tokens = T::tokenize(row.text, row.sep);
    // A wrong count must stop the test here, because the loop below indexes both lists by it. The
    // token list counts from 1, the vector from 0.
    ASSERT_EQ(tokens.Size(), static_cast<int>(row.tokens.size()));
    for (int i = 1; i <= tokens.Size(); ++i) EXPECT_EQ(S(tokens[i]), row.tokens[static_cast<std::size_t>(i - 1)]);
  }
}

}  // namespace
