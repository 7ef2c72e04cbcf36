// The translation service client against a translation service played by a
// local HTTP server: the requests it sends, the records it makes, the data
// it hands back and what it shows to the user.
#include "PELMWebTranslationCall.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KORHttpClient.h"
#include "KORNoticeCapture.h"
#include "PELMWebCustomBase.h"
#include "PELMWebDlgDocument.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebPeakMemory.h"
#include "PELMWebTestHttpServer.h"
#include "PELMWebViewerXMLTools.h"

namespace {

using pelmweb_test::KORNotice;
using pelmweb_test::KORNoticeCapture;
using Response = PELMWebTestHttpResponse;

// Expectations compare and print UTF-8 std::strings, so client strings go through here before they
// meet a literal.
std::string S(const KORUnicodeString& s) { return s.ToUTF8(); }

// Texts of the message catalog shipped with the library.
const char kConnection[] = "Connection error : could not contact the Tessellation Utility";
const char kEmptyResponse[] = "The server returned an empty response. The model cannot be loaded";
const char kDownloadFailed[] = "The download of the model failed. Please try again";
const char kEmptyDownload[] = "The download of the model returned an empty file";
const char kWrongUrl[] = "Could not determine the URL to the tessellated file";
const char kNotFound[] = "The Tessellation Utility could not find the model file.";
const char kTimeout[] = "The Tessellation Utility stopped the translation of the model because it took too long.";
// Starts with a line break because it follows the service's own info text: the time-out message is
// kTimeout, then the Info (" after 600 s"), then this.
const char kTimeout2[] =
    "\nThe model may be too large to be translated at once. Please try again later or ask your administrator to "
    "raise the translation time limit.";

// The frame of every loading failure.
std::string Framed(const std::string& nickname, const std::string& message) {
  // The nickname goes in as it stands, empty included: a failure without any address to name gives
  // "Loading of  failed:" with two spaces.
  return "Loading of " + nickname + " failed:\n" + message;
}

// Both arguments are raw XML placed side by side under Translate. Nothing is escaped, so a row can
// send a bare "&" or deliberately broken markup.
std::string Answer(const std::string& data, const std::string& extra = "") {
  return "<?xml version=\"1.0\"?><Translate type=\"answer\">" + data + extra + "</Translate>";
}

// The exact body a query must have. The caller passes the location already escaped; the formats
// and the SAG value are fixed. The rows expect viewer type 3 when is3D is 1, and 2 when it is 0.
std::string Query(const std::string& escapedLocation, const std::string& conversion, int viewerType,
                  const char* native) {
  return "<?xml version=\"1.0\"?><Translate type=\"query\"><Location>" + escapedLocation +
         "</Location><ConversionType>" + conversion +
         "</ConversionType><Format type=\"3D\">VZM</Format><Format type=\"2D\">CGM</Format>"
         "<Format type=\"ASM\">KORPSLayout</Format><ViewerType>" +
         std::to_string(viewerType) + "</ViewerType><Native>" + native + "</Native><SAG>0.2</SAG></Translate>";
}

// The location is expected just as the answer spelled it: "/srv/out/a&b.vzm" comes back with its
// bare "&", whereas a query escapes the same character.
std::string Download(const std::string& location, const char* mustDelete) {
  return "<?xml version=\"1.0\"?><Translate type=\"download\"><Location>" + location + "</Location><MustDelete>" +
         mustDelete + "</MustDelete></Translate>";
}

}  // namespace

// Befriended by the client, for its address helpers.
class PELMWebTranslationCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server has to be up first, since the host's server address property is built from its
    // URL.
    ASSERT_TRUE(_server.Running()) << _server.StartError();
    // The service answers queries and downloads on one address; everything
    // else is a plain file of the web server (Route).
    _server.SetHandler([this](const PELMWebTestHttpRequest& request) {
      // The handler runs on the server's threads while a test may be replacing the answers. The
      // returned copy is made before the lock is released, so no half-assigned answer goes out.
      std::lock_guard<std::mutex> lock(_mutex);
      if (request.method == "POST" && request.target == "/app/translationService") {
        if (request.body.find("<Translate type=\"query\">") != std::string::npos) return _queryAnswer;
        if (request.body.find("<Translate type=\"download\">") != std::string::npos) return _downloadAnswer;
      }
      // Also reached by a POST to the service whose body holds neither type attribute in exactly
      // this spelling, so a malformed request shows up as a failed call.
      return Response::Text(404, "not found");
    });
    _host = std::make_unique<PELMWebHeadlessHost>(HostOptions(_server.Url("/app")));
    ASSERT_EQ(_host->GetStatus(), S_OK) << S(_host->GetError());
  }
  // The timeouts are static state of KORHttpClient, shared by all tests of the process. Without
  // this reset, the one-second limit of the slow download test would carry over into the tests
  // after it.
  void TearDown() override { KORHttpClient::SetTimeoutSeconds(0, 0); }

  static PELMWebHeadlessHost::Options HostOptions(const std::string& serverUrl) {
    PELMWebHeadlessHost::Options options;
    options.properties = {KORUnicodeString(("PELMARWebServerURL=" + serverUrl).c_str())};
    return options;
  }
  // Changes the property of the running host. The same client object picks up the new address on
  // its next call, so rows can switch servers without rebuilding anything. A failing assertion
  // here leaves this helper, not the calling test.
  void SetServerUrl(const std::string& url) {
    ASSERT_EQ(_host->GetCustom()->SetProperty("PELMARWebServerURL", url.c_str()), S_OK);
  }
  // The answer stays in force for later queries until it is replaced, so a test that asks several
  // times sets it anew for each row.
  void AnswerQuery(Response answer) {
    std::lock_guard<std::mutex> lock(_mutex);
    _queryAnswer = std::move(answer);
  }
  void AnswerDownload(Response answer) {
    std::lock_guard<std::mutex> lock(_mutex);
    _downloadAnswer = std::move(answer);
  }
  static Response Xml(const std::string& body) { return Response::Text(200, body, "text/xml"); }

  // One query: the result, the record (owned here) and the outputs.
  struct Queried {
    // The record stays null when the client hands none out, which is how the tests tell an
    // unusable reply from an error the service reported.
    HRESULT rc = S_OK;
    std::unique_ptr<PELMWebTSDataContainer> record;
    KORUnicodeString conversion;
    int assembly = 0;
  };
  // The conversion and the assembly flag are passed in and out. The flag starts at 7, a value no
  // answer in these tests produces, so a 7 afterwards proves that the call left it alone.
  Queried Ask(const KORUnicodeString& location, const char* conversion = "VZM", int native = 1, int is3D = 1,
              int assembly = 7) {
    Queried q;
    q.conversion = conversion;
    q.assembly = assembly;
    PELMWebTSDataContainer* record = nullptr;
    q.rc = _call.GetFirstTSResponse(location, native, is3D, q.conversion, record, q.assembly);
    // Ownership is taken whatever the result code is, because a failed query can still hand out a
    // record (the service error rows).
    q.record.reset(record);
    return q;
  }

  // What GetData handed back.
  struct Fetched {
    HRESULT rc = S_OK;
    std::string data;
    bool hasData = false;
    int size = -1;
  };
  // Fetches through GetData and copies the result, so a test holds no raw buffer. The size is set
  // to 0 before the call; a failed fetch is expected to end with no buffer and that 0.
  Fetched Fetch(const KORUnicodeString& address, PELMWebTSDataContainer* record) {
    char* data = nullptr;
    Fetched f;
    f.size = 0;
    f.rc = _call.GetData(address, record, data, f.size);
    f.hasData = data != nullptr;
    // The length is given because the data may hold zero bytes; reading up to the first one would
    // cut "translated\0bytes" to 10 of its 16 bytes.
    if (data) f.data.assign(data, static_cast<std::size_t>(f.size));
    // The buffer belongs to the caller and is an array, hence delete[]; for a null pointer this
    // does nothing.
    delete[] data;
    return f;
  }

  // Expects exactly one notice since the last Clear, so a failure reported twice fails as well.
  // The assertion on the count also guards the access to the first element; when it fails, only
  // this helper is left.
  void ExpectFramedNotice(const std::string& message) {
    ASSERT_EQ(_notices.Notices().size(), 1u);
    const KORNotice& n = _notices.Notices()[0];
    EXPECT_EQ(n.message, message);
    EXPECT_EQ(n.title, "Warning");
    EXPECT_EQ(n.window, "POPUP");
    EXPECT_EQ(n.style, 0x4000);
    EXPECT_EQ(n.parent, _host->GetDocument()->GetName().Str());
  }

  // These two forward to the client's restricted helpers. Friendship is not inherited, and each
  // TEST_F body is a class derived from this fixture, so the tests cannot call them directly.
  HRESULT ManageURL(const KORUnicodeString& address, KORUnicodeString& full) { return _call.ManageURL(address, full); }
  static HRESULT GetTSUrl(KORUnicodeString& url) { return PELMWebTranslationCall::GetTSUrl(url); }

  // The answers outlive the server, whose threads read them.
  std::mutex _mutex;
  // Until a test sets an answer the service replies with status 500, so a forgotten setup shows as
  // a failed call and not as an empty success.
  Response _queryAnswer = Response::Text(500, "unset");
  Response _downloadAnswer = Response::Text(500, "unset");
  PELMWebTestHttpServer _server;
  // Declared after the server and therefore destroyed before it, so the address the host holds
  // refers to a live server as long as the host exists.
  std::unique_ptr<PELMWebHeadlessHost> _host;
  KORNoticeCapture _notices;
  // Built before SetUp creates the host, so it cannot take the server address at construction; the
  // address has to be looked up when a call is made.
  PELMWebTranslationCall _call;
};

namespace {

// Follows one model through both steps: GetFirstTSResponse posts the query and keeps the answer in
// a record, then GetData posts the location found in that record as a download. The record's
// status moves from PELMWebTSCallOK to PELMWebTSCallDownloaded on the way.
TEST_F(PELMWebTranslationCallTest, QueryThenDownloadFromTheService) {
  const struct Row {
    const char* name;
    const char* location;
    std::string query;
    int native, is3D;
    std::string answer;
    const char* conversionAfter;
    int assemblyAfter;  // 7: left as it was
    bool hasMatrix;
    std::string download;
  } rows[] = {
      {"every field", "a&b.korpart",
       "<?xml version=\"1.0\"?><Translate type=\"query\"><Location>a&amp;b.korpart</Location>"
       "<ConversionType>VZM</ConversionType><Format type=\"3D\">VZM</Format><Format type=\"2D\">CGM</Format>"
       "<Format type=\"ASM\">KORPSLayout</Format><ViewerType>3</ViewerType><Native>true</Native>"
       "<SAG>0.2</SAG></Translate>",
       1, 1,
       Answer("<Data status=\"OK\" type=\"VZM\">/srv/out/a&b.vzm</Data>",
              "<MustDelete>true</MustDelete><IsAssembly>true</IsAssembly><ConversionType>VZM</ConversionType>"
              "<Matrix>1,0,0,0,1,0,0,0,1,10.5,20,30</Matrix>"),
       "VZM", 1, true, Download("/srv/out/a&b.vzm", "true")},
      {"bare answer", "http://models/p.korpart?Nickname=P",
       Query("http://models/p.korpart?Nickname=P", "VZM", 2, "false"), 0, 0,
       Answer("<Data status=\"OK\">/srv/out/p.cgm</Data>"), "", 7, false, Download("/srv/out/p.cgm", "false")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AnswerQuery(Xml(row.answer));
    // The explicit length keeps the embedded zero byte: 10 letters, the zero and 5 letters make
    // 16. Built from a plain literal, the string would end after "translated".
    AnswerDownload(Response::Text(200, std::string("translated\0bytes", 16), "application/octet-stream"));
    // The server's list of requests grows over all rows, so the two of this row are found at
    // before and before + 1.
    const std::size_t before = _server.RequestCount();

    Queried q = Ask(row.location, "VZM", row.native, row.is3D);
    ASSERT_EQ(q.rc, S_OK);
    ASSERT_TRUE(q.record);
    EXPECT_EQ(q.record->GetStatus(), PELMWebTSCallOK);
    EXPECT_EQ(S(q.record->GetServerResponse()), row.answer);
    EXPECT_EQ(q.record->IsNative(), row.native);
    EXPECT_EQ(q.record->Is3D(), row.is3D);
    // An answer without a ConversionType empties the conversion that was passed in, but one
    // without IsAssembly leaves the flag untouched: the bare answer ends with "" and 7.
    EXPECT_EQ(S(q.conversion), row.conversionAfter);
    EXPECT_EQ(q.assembly, row.assemblyAfter);
    EXPECT_EQ(q.record->HasMatrix(), row.hasMatrix);
    if (row.hasMatrix) {
      // The twelve numbers keep the order of the answer, nine followed by three: in
      // "1,0,0,0,1,0,0,0,1,10.5,20,30" index 9 is 10.5 and index 11 is 30.
      float m[12] = {};
      q.record->GetMatrix(m);
      EXPECT_FLOAT_EQ(m[0], 1.0f);
      EXPECT_FLOAT_EQ(m[9], 10.5f);
      EXPECT_FLOAT_EQ(m[11], 30.0f);
    }

    // The address given here does not decide what is downloaded: the first row asks for p.korpart,
    // yet the request names a&b.vzm, the location from the record.
    const Fetched f = Fetch("http://models/p.korpart?Nickname=P", q.record.get());
    EXPECT_EQ(f.rc, S_OK);
    EXPECT_EQ(f.size, 16);
    EXPECT_EQ(f.data, std::string("translated\0bytes", 16));
    EXPECT_EQ(q.record->GetStatus(), PELMWebTSCallDownloaded);
    EXPECT_TRUE(_notices.Notices().empty());

    const std::vector<PELMWebTestHttpRequest> requests = _server.Requests();
    // One query and one download, with no repeated request in between; the loop below relies on
    // that order.
    ASSERT_EQ(requests.size(), before + 2);
    const std::string* bodies[] = {&row.query, &row.download};
    for (int i = 0; i < 2; ++i) {
      const PELMWebTestHttpRequest& request = requests[before + i];
      EXPECT_EQ(request.method, "POST");
      EXPECT_EQ(request.target, "/app/translationService");
      EXPECT_EQ(request.Header("Content-Type"), "text/xml; charset=utf-8");
      EXPECT_EQ(request.body, *bodies[i]);
    }
  }
}

// With status "URL" the data is fetched by a plain GET from the address in the answer, and the
// translation service is not asked again. A "/path" is completed with the host of the viewer's
// server.
TEST_F(PELMWebTranslationCallTest, FetchesTheAddressTheServiceNames) {
  _server.Route("GET", "/files/m.vzm", Response::Text(200, "vzm bytes", "application/octet-stream"));
  const struct {
    const char* name;
    std::string address;
  } rows[] = {
      {"absolute", _server.Url("/files/m.vzm")},
      {"path on the viewer's server", "/files/m.vzm"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AnswerQuery(Xml(Answer("<Data status=\"URL\">" + row.address + "</Data>")));
    Queried q = Ask("m.korpart?Nickname=M");
    ASSERT_EQ(q.rc, S_OK);
    // Counted after the query, so the comparison below covers the fetch alone.
    const std::size_t before = _server.RequestCount();
    const Fetched f = Fetch("m.korpart?Nickname=M", q.record.get());
    EXPECT_EQ(f.rc, S_OK);
    EXPECT_EQ(f.data, "vzm bytes");
    EXPECT_EQ(f.size, 9);
    // A fetch from a web address leaves the status as it was; PELMWebTSCallDownloaded marks
    // downloads made through the service.
    EXPECT_EQ(q.record->GetStatus(), PELMWebTSCallOK);
    ASSERT_EQ(_server.RequestCount(), before + 1);
    EXPECT_EQ(_server.Requests().back().method, "GET");
    EXPECT_EQ(_server.Requests().back().target, "/files/m.vzm");
  }
  EXPECT_TRUE(_notices.Notices().empty());

  // Without a path in the server's address, a "/path" cannot be completed:
  // nothing is fetched and nothing shown, and the caller gets no data.
  SetServerUrl(_server.Url(""));
  // The record is built straight from an answer text, because a query could not succeed here:
  // without "/app" in the server address the service's path is no longer the one the handler
  // knows.
  PELMWebTSDataContainer record(Answer("<Data status=\"URL\">/files/m.vzm</Data>").c_str(), 0, 1, PELMWebTSCallOK);
  const std::size_t before = _server.RequestCount();
  const Fetched f = Fetch("m.korpart", &record);
  EXPECT_EQ(f.rc, S_OK);
  EXPECT_FALSE(f.hasData);
  EXPECT_EQ(f.size, 0);
  EXPECT_EQ(_server.RequestCount(), before);
  EXPECT_TRUE(_notices.Notices().empty());
}

TEST_F(PELMWebTranslationCallTest, CompletesAndNamesAddresses) {
  const struct {
    const char* server;
    const char* address;
    HRESULT rc;
    const char* full;
  } rows[] = {
      {"http://server:8080/app", "/files/m.vzm", S_OK, "http://server:8080/files/m.vzm"},
      {"https://s/a/b", "/m.vzm", S_OK, "https://s/m.vzm"},
      {"http://server:8080", "/files/m.vzm", E_FAIL, ""},
      {"server/app", "/files/m.vzm", E_FAIL, ""},
      {"", "/files/m.vzm", E_FAIL, ""},
      {"", "http://other/m.vzm", S_OK, "http://other/m.vzm"},
      {"http://server/app", "files/m.vzm", S_OK, "files/m.vzm"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.server) + " + " + row.address);
    SetServerUrl(row.server);
    KORUnicodeString full;
    EXPECT_EQ(ManageURL(row.address, full), row.rc);
    EXPECT_EQ(S(full), row.full);
  }
  SetServerUrl("http://server/app");
  KORUnicodeString url;
  EXPECT_EQ(GetTSUrl(url), S_OK);
  EXPECT_EQ(S(url), "http://server/app/translationService");
}

// The nickname comes from the location's query part. Its key matches in any letter case and its
// value is shown undecoded ("Part%201"). An error the service reports yields a record with
// PELMWebTSCallError; an empty body yields none. A code missing from the catalog is shown as it
// stands.
TEST_F(PELMWebTranslationCallTest, FailedQueriesAreShownFramedWithTheNickname) {
  const struct {
    const char* name;
    Response answer;
    const char* location;
    std::string message;
    bool record;
  } rows[] = {
      {"service error with info",
       Xml(Answer("<Data status=\"error\"><ErrorCode>ERROR_FILE_NOT_FOUND</ErrorCode><Info> (p.korpart)</Info>"
                  "</Data>")),
       "http://models/p.korpart?v=2&NickName=Part%201", Framed("Part%201", std::string(kNotFound) + " (p.korpart)"),
       true},
      {"time-out",
       Xml(Answer("<Data status=\"error\"><ErrorCode>ERROR_TESSELLATION_TIMEOUT</ErrorCode>"
                  "<Info> after 600 s</Info></Data>")),
       "p.korpart?NICKNAME=Big", Framed("Big", std::string(kTimeout) + " after 600 s" + kTimeout2), true},
      {"error code the catalog does not know",
       Xml(Answer("<Data status=\"error\"><ErrorCode>E_NEW</ErrorCode></Data>")), "p.korpart?nickname=n",
       Framed("n", "E_NEW"), true},
      {"empty body", Response::Text(200, ""), "p.korpart?Nickname=Empty", Framed("Empty", kEmptyResponse), false},
      // Without a nickname the model is named by its file name.
      {"no nickname", Response::Text(200, ""), "p.korpart", Framed("p.korpart", kEmptyResponse), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Notices pile up over the rows, and ExpectFramedNotice wants exactly one.
    _notices.Clear();
    AnswerQuery(row.answer);
    Queried q = Ask(row.location);
    EXPECT_EQ(q.rc, E_FAIL);
    ASSERT_EQ(q.record != nullptr, row.record);
    if (q.record) {
      EXPECT_EQ(q.record->GetStatus(), PELMWebTSCallError);
    }
    // A failed query leaves both in-out values alone, unlike a successful one, which may empty the
    // conversion.
    EXPECT_EQ(S(q.conversion), "VZM");
    EXPECT_EQ(q.assembly, 7);
    ExpectFramedNotice(row.message);
  }
}

// A refused connection and an HTTP error status count as the same failure, with no record in
// either case. The answer of the first row plays no part, since its address leads to an unused
// port.
TEST_F(PELMWebTranslationCallTest, UnreachableServiceIsAConnectionError) {
  const struct {
    const char* name;
    std::string server;
    Response answer;
  } rows[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(PELMWebTestHttpServer::UnusedPort()) + "/app",
       Response::Text(500, "")},
      {"server failure", _server.Url("/app"), Response::Text(503, "busy")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    _notices.Clear();
    SetServerUrl(row.server);
    AnswerQuery(row.answer);
    Queried q = Ask("p.korpart?Nickname=P");
    EXPECT_EQ(q.rc, E_FAIL);
    EXPECT_FALSE(q.record);
    // Not framed: the model was never reached.
    ASSERT_EQ(_notices.Notices().size(), 1u);
    // This notice differs from the framed ones in title, window and style as well as in text, so
    // ExpectFramedNotice cannot be used here.
    const KORNotice& n = _notices.Notices()[0];
    EXPECT_EQ(n.message, kConnection);
    EXPECT_EQ(n.title, "Load File Warning");
    EXPECT_EQ(n.window, "Notify");
    EXPECT_EQ(n.style, 0x10100200);
    EXPECT_EQ(n.parent, _host->GetDocument()->GetName().Str());
  }
}

// GetData returns S_OK even when the download fails, so a caller has to look at the data pointer.
// The status becomes PELMWebTSCallDownloadFailed for service downloads and stays PELMWebTSCallOK
// for web addresses. The name shown comes from the address in the answer: "Model", passed by the
// test, appears in none of the messages.
TEST_F(PELMWebTranslationCallTest, FailedDownloadsAreShownAndGetDataStillSucceeds) {
  _server.Route("GET", "/files/empty.vzm", Response::Text(200, ""));
  Response slow = Response::Text(200, "too late");
  // Three seconds against the limit of one set below, so the client gives up well before the
  // answer arrives.
  slow.delay = std::chrono::milliseconds(3000);
  _server.Route("GET", "/files/slow.vzm?Nickname=S", slow);
  KORHttpClient::SetTimeoutSeconds(1, 1);
  const struct {
    const char* name;
    std::string answer;
    Response download;
    std::string message;
    PELMWebTSCallStatus status;
  } rows[] = {
      {"service download fails", Answer("<Data status=\"OK\">/out/p.vzm?Nickname=Out</Data>"),
       Response::Text(500, "broken"), Framed("Out", kDownloadFailed), PELMWebTSCallDownloadFailed},
      {"service download empty", Answer("<Data status=\"OK\">/out/p.vzm</Data>"), Response::Text(200, ""),
       Framed("p.vzm", kEmptyDownload), PELMWebTSCallDownloadFailed},
      {"web address missing",
       Answer("<Data status=\"URL\">/files/none.vzm?nickname=W</Data>"),
       {},
       Framed("W", kDownloadFailed),
       PELMWebTSCallOK},
      {"web address empty file",
       Answer("<Data status=\"URL\">/files/empty.vzm</Data>"),
       {},
       Framed("empty.vzm", kEmptyDownload),
       PELMWebTSCallOK},
      {"no web address", Answer("<Data status=\"URL\"></Data>"), {}, Framed("", kWrongUrl), PELMWebTSCallOK},
      {"web address too slow",
       Answer("<Data status=\"URL\">/files/slow.vzm?Nickname=S</Data>"),
       {},
       Framed("S", kDownloadFailed),
       PELMWebTSCallOK},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    _notices.Clear();
    // Matters for the service rows alone; the rows with a web address leave it default-constructed
    // because their data is fetched by GET.
    AnswerDownload(row.download);
    PELMWebTSDataContainer record(row.answer.c_str(), 0, 1, PELMWebTSCallOK);
    const Fetched f = Fetch("p.korpart?Nickname=Model", &record);
    EXPECT_EQ(f.rc, S_OK);
    EXPECT_FALSE(f.hasData);
    EXPECT_EQ(f.size, 0);
    EXPECT_EQ(record.GetStatus(), row.status);
    ExpectFramedNotice(row.message);
  }
}

// These records are settled without any request. A missing Data element fails silently, an unknown
// status fails with an empty message in the frame, and an "OK" without a location succeeds with no
// data and no notice. Here the frame does use the nickname of the address passed to GetData, as
// there is no download address to take one from.
TEST_F(PELMWebTranslationCallTest, RecordsThatCannotBeFetched) {
  const struct {
    const char* name;
    std::string answer;
    HRESULT rc;
    std::string message;  // empty: nothing shown
  } rows[] = {
      {"error answer", Answer("<Data status=\"error\"><ErrorCode>ERROR_FILE_NOT_FOUND</ErrorCode></Data>"), E_FAIL,
       Framed("Model", kNotFound)},
      {"unknown status", Answer("<Data status=\"later\"></Data>"), E_FAIL, Framed("Model", "")},
      {"no status", Answer(""), E_FAIL, ""},
      {"no location", Answer("<Data status=\"OK\" type=\"VZM\"/>"), S_OK, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    _notices.Clear();
    const std::size_t before = _server.RequestCount();
    PELMWebTSDataContainer record(row.answer.c_str(), 0, 1, PELMWebTSCallOK);
    const Fetched f = Fetch("p.korpart?Nickname=Model", &record);
    EXPECT_EQ(f.rc, row.rc);
    EXPECT_FALSE(f.hasData);
    EXPECT_EQ(record.GetStatus(), PELMWebTSCallOK);
    EXPECT_EQ(_server.RequestCount(), before);
    if (row.message.empty()) {
      EXPECT_TRUE(_notices.Notices().empty());
    } else {
      ExpectFramedNotice(row.message);
    }
  }
  // Each of the three entry points refuses a null record and leaves the data pointer null.
  char* data = nullptr;
  int size = 0;
  EXPECT_EQ(_call.GetData("p", nullptr, data, size), E_FAIL);
  EXPECT_EQ(_call.LoadDataFromDTU(nullptr, data, size), E_FAIL);
  EXPECT_EQ(_call.LoadDataFromURL(nullptr, data, size), E_FAIL);
  EXPECT_EQ(data, nullptr);
}

// Having no server address is told apart from an unreachable server: the calls fail, but no
// connection notice appears.
TEST_F(PELMWebTranslationCallTest, WithoutAServerAddressNothingIsSentOrShown) {
  AnswerQuery(Xml(Answer("<Data status=\"OK\">/x.vzm</Data>")));
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "empty property" : "no property");
    PELMWebHeadlessHost::Options options;
    if (present) options.properties = {"PELMARWebServerURL="};
    // While this host lives, its properties are the ones the client sees, although the fixture's
    // host still has a valid address. It is destroyed at the end of each pass, so the two cases do
    // not mix.
    PELMWebHeadlessHost inner(options);
    ASSERT_EQ(inner.GetStatus(), S_OK);

    Queried q = Ask("p.korpart?Nickname=P");
    EXPECT_EQ(q.rc, E_FAIL);
    EXPECT_FALSE(q.record);
    EXPECT_EQ(S(q.conversion), "VZM");
    char* data = nullptr;
    int size = 0;
    EXPECT_EQ(_call.DownloadDataFromDTU("/x.vzm", 1, data, size), E_FAIL);
    EXPECT_EQ(data, nullptr);
    PELMWebTSDataContainer record(Answer("<Data status=\"OK\">/x.vzm</Data>").c_str(), 0, 1, PELMWebTSCallOK);
    // As with other failed downloads the result is S_OK and the failure is visible in the record's
    // status, but here no notice goes with it.
    EXPECT_EQ(Fetch("p", &record).rc, S_OK);
    EXPECT_EQ(record.GetStatus(), PELMWebTSCallDownloadFailed);
  }
  // The server is new for each test, so a total of zero covers both passes.
  EXPECT_EQ(_server.RequestCount(), 0u);
  EXPECT_TRUE(_notices.Notices().empty());
}

TEST_F(PELMWebTranslationCallTest, NonAsciiLocationIsSentWhole) {
  // The literals are split before "ce" because a hex escape takes in all hex digits that follow:
  // "\xA8ce" would be read as one escape that is too large for a char. The text holds UTF-8
  // sequences of two, three and four bytes.
  const std::string location =
      "/mod\xC3\xA8les/pi\xC3\xA8"
      "ce \xE2\x82\xAC & \xF0\x9F\x94\xA7.korpart";
  // The ampersand is the one character that changes; the other characters travel as raw UTF-8, not
  // as character references.
  const std::string escaped =
      "/mod\xC3\xA8les/pi\xC3\xA8"
      "ce \xE2\x82\xAC &amp; \xF0\x9F\x94\xA7.korpart";
  const std::string translated =
      "/out/pi\xC3\xA8"
      "ce \xE2\x82\xAC.vzm";
  AnswerQuery(Xml(Answer("<Data status=\"OK\">" + translated + "</Data>")));
  AnswerDownload(Response::Text(200, "data"));
  Queried q = Ask(location.c_str(), "VZM", 1, 1);
  ASSERT_EQ(q.rc, S_OK);
  EXPECT_EQ(Fetch("p", q.record.get()).data, "data");
  const std::vector<PELMWebTestHttpRequest> requests = _server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, Query(escaped, "VZM", 3, "true"));
  // The length has to count bytes. A count of characters would be smaller for this text, and the
  // end of the body would be cut off.
  EXPECT_EQ(requests[0].Header("Content-Length"), std::to_string(requests[0].body.size()));
  EXPECT_EQ(requests[1].body, Download(translated, "false"));
}

}  // namespace

namespace {

// A service that answers truncated, reordered, oversized and non-UTF-8
// texts: each query ends without a crash, a matrix is set only from twelve
// numbers, and nothing is downloaded from a location that cannot be read.
TEST_F(PELMWebTranslationCallTest, HostileAnswersEndCleanly) {
  // One character more than the longest field the XML tools accept, so the location counts as
  // unreadable and nothing is downloaded.
  const std::string huge(PELMWebViewerXMLTools::kMaxFieldChars + 1, 'L');
  // Gives 100,001 numbers. As with the row of thirteen, the matrix is dropped as a whole, not cut
  // down to its first twelve, and the download still goes ahead.
  std::string manyNumbers;
  for (int i = 0; i < 100000; ++i) manyNumbers += "1,";
  manyNumbers += "1";
  const struct Row {
    const char* name;
    std::string answer;
    bool downloads;
    bool matrix;
  } rows[] = {
      {"truncated", "<?xml version=\"1.0\"?><Translate type=\"answer\"><Data status=\"OK\" type=\"VZM\">/srv/o", false,
       false},
      {"reordered", Answer("</Data><Matrix>1,2</Matrix><Data status=\"OK\">/srv/out/r.vzm"), false, false},
      {"thirteen numbers",
       Answer("<Data status=\"OK\">/srv/out/m.vzm</Data>", "<Matrix>1,2,3,4,5,6,7,8,9,10,11,12,13</Matrix>"), true,
       false},
      {"a hundred thousand numbers",
       Answer("<Data status=\"OK\">/srv/out/m.vzm</Data>", "<Matrix>" + manyNumbers + "</Matrix>"), true, false},
      {"oversized location", Answer("<Data status=\"OK\">" + huge + "</Data>"), false, false},
      {"non-UTF-8",
       Answer("<Data status=\"OK\">/srv/\xff\xfe\xc3(.vzm</Data>", "<Matrix>1,\x80,3,4,5,6,7,8,9,10,11,12</Matrix>"),
       true, true},
      {"error without its code", Answer("<Data status=\"error\"><Info>no code</Info></Data>"), false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AnswerQuery(Xml(row.answer));
    AnswerDownload(Response::Text(200, "data", "application/octet-stream"));
    Queried q = Ask("m.korpart");
    // Taken after the query, so the check at the end of the loop sees download requests alone.
    const std::size_t before = _server.RequestCount();
    // Some rows fail in the query already and others in the fetch; both ways are accepted. The
    // request count below is checked in either case, so a row that skips this block must still
    // have sent no download.
    if (q.record && SUCCEEDED(q.rc)) {
      EXPECT_EQ(q.record->HasMatrix(), row.matrix);
      const Fetched f = Fetch("m.korpart", q.record.get());
      EXPECT_EQ(f.hasData, row.downloads);
    }
    EXPECT_EQ(_server.RequestCount() > before, row.downloads);
  }
}

// Reading a large answer costs its text once (two bytes a character), and
// little more: its bytes are decoded as they arrive, never held whole,
// whatever field is large.
TEST_F(PELMWebTranslationCallTest, ALargeAnswerPeaksAtItsTextOnce) {
  if (!pelmweb_test::PeakMeasurable()) GTEST_SKIP() << "resident sizes mean nothing under AddressSanitizer";
  // Large enough that the few MiB any first request costs stay out of the ratio.
  constexpr std::size_t kSize = 48u << 20;
  std::string numbers;
  // Reserved up front so that building the input does not repeatedly move a string of this size.
  numbers.reserve(kSize);
  while (numbers.size() < kSize) numbers += "1.25,";
  const std::string location = "/srv/" + std::string(kSize, 'p') + ".vzm";
  // The same size is put once into the matrix and once into the location, so neither field may be
  // copied whole while it is read.
  for (const std::string& answer :
       {Answer("<Data status=\"OK\">/srv/out/m.vzm</Data>", "<Matrix>" + numbers + "1</Matrix>"),
        Answer("<Data status=\"OK\">" + location + "</Data>")}) {
    AnswerQuery(Xml(answer));
    AnswerDownload(Response::Text(200, "data", "application/octet-stream"));
    const long long growth = pelmweb_test::PeakResidentGrowth([&] {
      Queried q = Ask("m.korpart");
      // The block runs in a child process, where a failed expectation would not reach this test;
      // the exit code makes the measurement come back negative instead. No matrix may be set in
      // either case: the first answer has far too many numbers, the second has none.
      if (FAILED(q.rc) || !q.record || q.record->HasMatrix()) std::_Exit(3);
      Fetch("m.korpart", q.record.get());
    });
    ASSERT_GE(growth, 0) << "the child failed or could not be measured";
    // The answer is ASCII and its text takes two bytes a character, so the text alone gives 2.0.
    // Holding the received bytes whole as well would give 3.0, and a second copy of the text 4.0.
    // The limit of 2.3 leaves about 14 MiB for everything else with an answer of 48 MiB.
    const double ratio = static_cast<double>(growth) / static_cast<double>(answer.size());
    EXPECT_LE(ratio, 2.3) << "peak growth " << (growth >> 20) << " MiB for an answer of " << (answer.size() >> 20)
                          << " MiB";
  }
}

}  // namespace
