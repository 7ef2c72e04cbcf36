// The built pelmweb tool's "translate" subcommand against a translation
// service played by a local HTTP server.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "PELMWebTestHelpers.h"
#include "PELMWebTestHttpServer.h"
#include "PelmwebRunner.h"
#include "TestEnvironment.h"

namespace {

using pelmweb_test::RunPelmweb;
using Response = PELMWebTestHttpResponse;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Puts `inside` in as it is, without escaping, so a test can send an answer with a bare "&" in it.
std::string Answer(const std::string& inside) {
  return "<?xml version=\"1.0\"?><Translate type=\"answer\">" + inside + "</Translate>";
}

// Plays the translation service: one address takes both kinds of request, and the text of the body
// decides whether `_query` or `_download` is sent back. Answers sets the two before a run. The
// server answers while the test's own thread waits for the tool, so both sides take `_mutex`.
class TranslateCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(_server.Running()) << _server.StartError();
    _server.SetHandler([this](const PELMWebTestHttpRequest& request) {
      std::lock_guard<std::mutex> lock(_mutex);
      if (request.method == "POST" && request.target == "/app/translationService") {
        if (Has(request.body, "<Translate type=\"query\">")) return _query;
        if (Has(request.body, "<Translate type=\"download\">")) return _download;
      }
      // Covers the requests that are neither of the two kinds. Addresses that should give data are
      // added by the tests with Route.
      return Response::Text(404, "not found");
    });
  }
  // Without a second argument the download request gets a 500, so a test that does not expect one
  // fails if the tool sends it.
  void Answers(Response query, Response download = Response::Text(500, "unset")) {
    std::lock_guard<std::mutex> lock(_mutex);
    _query = std::move(query);
    _download = std::move(download);
  }
  static Response Xml(const std::string& body) { return Response::Text(200, body, "text/xml"); }

  std::mutex _mutex;
  Response _query = Response::Text(500, "unset");
  Response _download = Response::Text(500, "unset");
  // Declared last and so destroyed first, before the mutex and the responses that its handler
  // reaches through `this`.
  PELMWebTestHttpServer _server;
};

TEST_F(TranslateCommandTest, PrintsTheAnswerAndADigestOfTheData) {
  // The length is given because of the zero byte: 5 letters, the zero, 3 letters and 0xff make 10,
  // the size expected in the report.
  const std::string data("solid\0vzm\xff", 10);
  Answers(Xml(Answer("<Data status=\"OK\" type=\"VZM\">/out/a&b.vzm</Data><MustDelete>true</MustDelete>"
                     "<IsAssembly>true</IsAssembly><ConversionType>VZM</ConversionType>"
                     "<Matrix>1,0,0,0,1,0,0,0,1,10.5,20,30</Matrix>")),
          Response::Text(200, data, "application/octet-stream"));
  auto r = RunPelmweb({"translate", "a&b.korpart", "--server", _server.Url("/app"), "--conversion", "VZM"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  // The matrix arrives with commas and is printed with spaces. The data itself is not printed,
  // only its size and digest.
  EXPECT_TRUE(Has(r.out,
                  "data status: OK\n"
                  "data type: VZM\n"
                  "location: /out/a&b.vzm\n"
                  "conversion type: VZM\n"
                  "matrix: 1 0 0 0 1 0 0 0 1 10.5 20 30\n"
                  "assembly: yes\n"
                  "size: 10\n"
                  "md5: " +
                      pelmweb_test::ReferenceMd5(data) + "\n"))
      << r.out;

  const std::vector<PELMWebTestHttpRequest> requests = _server.Requests();
  // Exactly one query and then one download. The assertion also guards the two indexes below.
  ASSERT_EQ(requests.size(), 2u);
  // The whole body is compared, so any change to what is sent shows up here. The "&" of the
  // argument is escaped in the query, while the location in the download request below goes back
  // just as the service sent it.
  EXPECT_EQ(requests[0].body,
            "<?xml version=\"1.0\"?><Translate type=\"query\"><Location>a&amp;b.korpart</Location>"
            "<ConversionType>VZM</ConversionType><Format type=\"3D\">VZM</Format><Format type=\"2D\">CGM</Format>"
            "<Format type=\"ASM\">KORPSLayout</Format><ViewerType>3</ViewerType><Native>false</Native>"
            "<SAG>0.2</SAG></Translate>");
  EXPECT_EQ(requests[1].body,
            "<?xml version=\"1.0\"?><Translate type=\"download\"><Location>/out/a&b.vzm</Location>"
            "<MustDelete>true</MustDelete></Translate>");
}

TEST_F(TranslateCommandTest, WritesTheDataFetchedFromTheNamedAddress) {
  pelmweb_test::TempFolder folder;
  const std::string file = folder / "sheet.cgm";
  const std::string data(70000, '\x5a');
  // The address starts at the server's root and not under "/app", and the tool has to fetch it
  // from there with a plain GET.
  _server.Route("GET", "/files/sheet.cgm", Response::Text(200, data, "application/octet-stream"));
  Answers(Xml(Answer("<Data status=\"URL\">/files/sheet.cgm</Data>")));
  auto r = RunPelmweb({"translate", "s.korsheet", "--server", _server.Url("/app"), "--2d", "--native", "-o", file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The answer holds nothing but the address, so this also shows how each missing part is
  // reported.
  EXPECT_TRUE(Has(r.out,
                  "data status: URL\n"
                  "data type: (none)\n"
                  "address: /files/sheet.cgm\n"
                  "conversion type: (none)\n"
                  "matrix: (none)\n"
                  "assembly: (not given)\n"
                  "wrote 70000 bytes to " +
                      file + "\n"))
      << r.out;
  // Compared inside EXPECT_TRUE, so a mismatch does not print 70000 bytes.
  EXPECT_TRUE(pelmweb_test::ReadTextFile(file) == data);
  ASSERT_GE(_server.RequestCount(), 1u);
  EXPECT_TRUE(Has(_server.Requests()[0].body, "<ConversionType></ConversionType>"));
  // --2d turns the viewer type from 3 to 2 and --native turns false into true; the exact query in
  // the test above has the values without them.
  EXPECT_TRUE(Has(_server.Requests()[0].body, "<ViewerType>2</ViewerType><Native>true</Native>"));
}

TEST_F(TranslateCommandTest, AFailedWriteOfTheReportIsAFailure) {
  Answers(Xml(Answer("<Data status=\"OK\">/out/a.vzm</Data>")),
          Response::Text(200, "data", "application/octet-stream"));
  // The translation itself works and only the report cannot be written, as every write to
  // /dev/full fails. The exit code of 1 therefore comes from the report alone.
  const auto r = RunPelmweb({"translate", "a.korpart", "--server", _server.Url("/app")}, "", "/dev/full");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.err, "pelmweb translate: cannot write the output")) << r.err;
}

TEST_F(TranslateCommandTest, FailuresShowTheViewersMessagesAndExitNonZero) {
  // Nothing listens on this port, so the connection is refused.
  const std::string refused = "http://127.0.0.1:" + std::to_string(PELMWebTestHttpServer::UnusedPort()) + "/app";
  // An empty `{}` stands for an answer the row should not reach. The messages name the model in
  // two ways: "Part" is the Nickname given in the argument, while a failed download is named after
  // the file in the answer, x.vzm.
  const struct {
    const char* name;
    std::string server;
    Response query;
    Response download;
    std::string err;
  } rows[] = {
      {"service error",
       _server.Url("/app"),
       Xml(Answer("<Data status=\"error\"><ErrorCode>ERROR_FILE_NOT_FOUND</ErrorCode><Info> (x)</Info></Data>")),
       {},
       "Warning: Loading of Part failed:\nThe Tessellation Utility could not find the model file. (x)\n"},
      {"refused",
       refused,
       {},
       {},
       "Load File Warning: Connection error : could not contact the Tessellation Utility\n"},
      {"empty answer",
       _server.Url("/app"),
       Response::Text(200, ""),
       {},
       "Warning: Loading of Part failed:\nThe server returned an empty response. The model cannot be loaded\n"},
      {"download fails", _server.Url("/app"), Xml(Answer("<Data status=\"OK\">/out/x.vzm</Data>")),
       Response::Text(500, "broken"),
       "Warning: Loading of x.vzm failed:\nThe download of the model failed. Please try again\n"},
      {"no path for the address",
       _server.Url(""),
       Xml(Answer("<Data status=\"URL\">/files/x.vzm</Data>")),
       {},
       "no translated data arrived"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Answers(row.query, row.download);
    // Without a path, the service's address is the server's root.
    if (row.server == _server.Url("")) _server.Route("POST", "/translationService", row.query);
    auto r = RunPelmweb({"translate", "x.korpart?Nickname=Part", "--server", row.server});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, row.err)) << r.err;
  }

  // A missing server and an empty one both count as wrong usage, with 2 instead of the 1 of a
  // failed load.
  auto usage = RunPelmweb({"translate", "x.korpart"});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_FALSE(usage.err.empty());
  auto empty = RunPelmweb({"translate", "x.korpart", "--server", ""});
  EXPECT_EQ(empty.exitCode, 2);
  EXPECT_TRUE(Has(empty.err, "--server")) << empty.err;
}

// A write that fails half-way (here the file size limit, as a full disk
// would) leaves the old file as it was and no temporary file behind; the
// HTTP client's own reason for a failed exchange is shown.
TEST_F(TranslateCommandTest, OutputIsWrittenWholeOrNotAtAll) {
  pelmweb_test::TempFolder folder;
  const std::string file = folder / "model.vzm";
  {
    std::ofstream old(file, std::ios::binary);
    old << "the old model";
  }
  // Four times the limit set below, so the write fails with about a quarter of the data out.
  _server.Route("GET", "/files/big.vzm", Response::Text(200, std::string(200000, 'b'), "application/octet-stream"));
  Answers(Xml(Answer("<Data status=\"URL\">/files/big.vzm</Data>")));

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard one stays, so the old value can be put back without
  // special rights.
  small.rlim_cur = 50000;
  // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, the write
  // fails with an error instead. The tool inherits both the limit and the ignored signal, so both
  // are set before it starts.
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = RunPelmweb({"translate", "m.korpart", "--server", _server.Url("/app"), "-o", file});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit and the signal also hold for the test process itself, so both are put back before
  // any check runs.
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.err, "cannot write " + file)) << r.err;
  EXPECT_EQ(pelmweb_test::ReadTextFile(file), "the old model");
  // One entry means that only model.vzm is there; a temporary file left behind would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator()),
            1);

  // Whole, it replaces the old file.
  r = RunPelmweb({"translate", "m.korpart", "--server", _server.Url("/app"), "-o", file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(pelmweb_test::ReadTextFile(file).value_or("").size(), 200000u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator()),
            1);

  // A status of OK makes the tool ask the service for the data, and that second request is the one
  // answered with 503.
  Answers(Xml(Answer("<Data status=\"OK\">/out/x.vzm</Data>")), Response::Text(503, "busy"));
  r = RunPelmweb({"translate", "m.korpart", "--server", _server.Url("/app")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.err, "HTTP: HTTP status 503")) << r.err;
}

}  // namespace
