/*
 * Drives the HTTP client against a local test server and checks what a caller gets back: result
 * code, buffer, size, status and error text. A test registers routes, fetches them through the Get
 * and Post helpers, which make a new client per call, or through a client of its own, then
 * compares the answer and often the requests the server recorded. The answer cap, the time-outs
 * and the trusted certificates are static settings of the client, so they outlive a single client
 * and must be put back before the next test runs.
 */
#include "KORHttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PELMWebTestHttpServer.h"

namespace {

using Framing = PELMWebTestHttpResponse::Framing;

// Owns the buffer and frees it with delete[]. The sizes and status start at -1, so a test that
// expects 0 also proves that the client wrote the value. After Get the status is still -1, since
// that call does not report one.
struct Answer {
  HRESULT rc = S_OK;
  std::unique_ptr<char[]> data;
  int size = -1;
  int status = -1;
  std::string error;

  // Built from the size, not from the terminator, so zero bytes inside a body are kept. The size
  // is not looked at when there is no buffer.
  std::string Text() const { return data ? std::string(data.get(), static_cast<std::size_t>(size)) : std::string(); }
};

Answer Get(const std::string& address) {
  KORHttpClient client(nullptr, 1, 1);
  Answer a;
  char sentinel = 0;
  char* data = &sentinel;  // the client must set it whatever happens
  a.rc = client.Get(address.c_str(), 0, data, a.size, nullptr);
  // The sentinel lives on the stack: it must be replaced by null before the unique_ptr takes the
  // pointer, which would otherwise call delete[] on it.
  if (data == &sentinel) {
    ADD_FAILURE() << "the answer pointer was not set";
    data = nullptr;
  }
  a.data.reset(data);
  a.error = client.LastError();
  return a;
}

Answer Post(const std::string& address, const std::string& body, int format = kKORHttpBodyXml) {
  KORHttpClient client(nullptr, 1, 1);
  Answer a;
  char* data = nullptr;
  // The body goes as pointer and length, so a zero byte does not end it.
  a.rc = client.Post(address.c_str(), 1, body.data(), static_cast<int>(body.size()), format, a.status, data, a.size);
  a.data.reset(data);
  a.error = client.LastError();
  return a;
}

// Checks that `data` holds the pattern body of `size` bytes.
void ExpectPattern(const char* data, std::size_t size) {
  // Compares in pieces of 1 MiB, so a large body needs no second copy of its full size.
  // FillPattern gets the offset of each piece, which keeps the pattern continuous across pieces.
  // For (3 << 20) + 17 bytes the fourth pass compares the last 17.
  std::vector<char> expected(1 << 20);
  for (std::size_t offset = 0; offset < size; offset += expected.size()) {
    const std::size_t n = std::min(expected.size(), size - offset);
    PELMWebTestHttpServer::FillPattern(offset, expected.data(), n);
    ASSERT_EQ(std::memcmp(data + offset, expected.data(), n), 0) << "first difference in the MiB at " << offset;
  }
}

class KORHttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(_server.Running()) << _server.StartError(); }
  // Runs after a failed assertion too, so a cap of 1000 bytes or a time-out of 1 s cannot reach
  // the next test. Zero or null drops the value that was set.
  void TearDown() override {
    KORHttpClient::SetMaxAnswerBytes(0);
    KORHttpClient::SetTimeoutSeconds(0, 0);
    KORHttpClient::SetTrustedCertificates(nullptr);
    ::unsetenv("KOR_HTTP_MAX_ANSWER_BYTES");
  }

  PELMWebTestHttpServer _server;
};

TEST_F(KORHttpClientTest, GetGivesTheBodyZeroTerminated) {
  _server.Route("GET", "/model.vzm?Nickname=a%20b", PELMWebTestHttpResponse::Text(200, "solid body"));
  const Answer a = Get(_server.Url("/model.vzm?Nickname=a%20b"));
  ASSERT_EQ(a.rc, S_OK) << a.error;
  EXPECT_EQ(a.Text(), "solid body");
  // The terminator lies one past the size: the buffer is a byte longer than what the size reports.
  EXPECT_EQ(a.data[a.size], '\0');
  ASSERT_EQ(_server.RequestCount(), 1u);
  EXPECT_EQ(_server.Requests()[0].method, "GET");
  // The escaped space must arrive as written, neither decoded nor escaped twice.
  EXPECT_EQ(_server.Requests()[0].target, "/model.vzm?Nickname=a%20b");
}

TEST_F(KORHttpClientTest, PostSendsTheExactBodyAsXml) {
  // Multi-byte UTF-8, a zero byte and enough bytes that a client would ask
  // for "100-continue".
  std::string body = "<Query><Location>caf\xC3\xA9</Location>";
  // The explicit length matters: appending the bare literal would add nothing, as it would end at
  // its first byte.
  body += std::string("\0", 1);
  body += std::string(2 << 20, 'x') + "</Query>";
  _server.Route("POST", "/app/translationService", PELMWebTestHttpResponse::Text(200, "<Answer/>", "text/xml"));
  const Answer a = Post(_server.Url("/app/translationService"), body);
  ASSERT_EQ(a.rc, S_OK) << a.error;
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.Text(), "<Answer/>");
  ASSERT_EQ(_server.RequestCount(), 1u);
  const PELMWebTestHttpRequest request = _server.Requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.Header("Content-Type"), "text/xml; charset=utf-8");
  EXPECT_FALSE(request.HasHeader("Expect"));
  // A plain comparison, so that a failure prints two lengths and not 2 MiB of body.
  EXPECT_TRUE(request.body == body) << "received " << request.body.size() << " bytes of " << body.size();
}

TEST_F(KORHttpClientTest, PostKeepsTheStatusOfAFailedAnswer) {
  _server.Route("POST", "/busy", PELMWebTestHttpResponse::Text(503, "try later"));
  const Answer a = Post(_server.Url("/busy"), "<Download/>");
  EXPECT_LT(a.rc, 0);
  EXPECT_EQ(a.status, 503);
  // The text sent with the 503 is dropped; the status is what tells the caller that the server did
  // answer.
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.size, 0);

  KORHttpClient client(nullptr, 1, 1);
  int status = -1, size = -1;
  char* data = nullptr;
  // A null body with a length of 4 and a length of -1 are both rejected before anything is sent,
  // so the request count below stays at the 1 of the first POST.
  EXPECT_EQ(client.Post(_server.Url("/busy").c_str(), 1, nullptr, 4, 2, status, data, size), E_INVALIDARG);
  EXPECT_EQ(client.Post(_server.Url("/busy").c_str(), 1, "x", -1, 2, status, data, size), E_INVALIDARG);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(_server.RequestCount(), 1u);
}

TEST_F(KORHttpClientTest, FailuresGiveNoBuffer) {
  PELMWebTestHttpResponse cut = PELMWebTestHttpResponse::Text(200, "only part");
  // Nine bytes arrive where 1000 are announced. A partial body must count as a failure, or a
  // caller would take a truncated model for a whole one.
  cut.announcedLength = 1000;
  PELMWebTestHttpResponse hangUp;
  hangUp.closeWithoutAnswer = true;
  _server.Route("GET", "/missing", PELMWebTestHttpResponse::Text(404, "no such model"));
  _server.Route("GET", "/cut", cut);
  _server.Route("GET", "/hang-up", hangUp);
  // This file commonly exists on Linux, so a client that followed the redirect out of HTTP would
  // return its content and fail the row.
  _server.Route("GET", "/to-file", PELMWebTestHttpResponse::Redirect(302, "file:///etc/hostname"));
  _server.Route("GET", "/to-ftp", PELMWebTestHttpResponse::Redirect(301, "ftp://127.0.0.1/m.vzm"));
  _server.Route("GET", "/no-location", PELMWebTestHttpResponse::Text(302, "nowhere"));
  // Nothing is expected to listen on this port, which makes the connection itself fail.
  const std::string refused = "http://127.0.0.1:" + std::to_string(PELMWebTestHttpServer::UnusedPort()) + "/";

  const std::string rows[] = {
      _server.Url("/missing"),
      _server.Url("/cut"),
      _server.Url("/hang-up"),
      _server.Url("/to-file"),
      _server.Url("/to-ftp"),
      _server.Url("/no-location"),
      refused,
      "file:///etc/hostname",
      "ftp://127.0.0.1/",
      "",
      "not an address",
  };
  for (const std::string& address : rows) {
    SCOPED_TRACE(address);
    const Answer a = Get(address);
    EXPECT_LT(a.rc, 0);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.size, 0);
    EXPECT_FALSE(a.error.empty());
  }

  KORHttpClient client(nullptr, 1, 1);
  char* data = nullptr;
  int size = -1;
  // Even without an address the outputs are written: the size goes from -1 to 0.
  EXPECT_LT(client.Get(nullptr, 0, data, size), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);
}

// A caller cannot take S_OK as proof of a buffer: an empty body gives null and size 0, whether it
// comes with a length, in chunks or as a 204.
TEST_F(KORHttpClientTest, EmptyBodyIsSuccessWithoutBuffer) {
  PELMWebTestHttpResponse noContent;
  noContent.status = 204;
  _server.Route("GET", "/empty", PELMWebTestHttpResponse::Text(200, ""));
  _server.Route("GET", "/empty-chunked", PELMWebTestHttpResponse::Pattern(0, Framing::kChunked));
  _server.Route("GET", "/no-content", noContent);
  for (const char* target : {"/empty", "/empty-chunked", "/no-content"}) {
    SCOPED_TRACE(target);
    const Answer a = Get(_server.Url(target));
    EXPECT_EQ(a.rc, S_OK) << a.error;
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.size, 0);
  }
}

TEST_F(KORHttpClientTest, EveryFramingGivesTheWholeBody) {
  // Only the first framing announces its length. For the other two the client learns the size as
  // data arrives, and the odd 17 and 5 bytes keep the total off a round buffer size.
  const struct {
    Framing framing;
    std::uint64_t size;
  } rows[] = {
      {Framing::kContentLength, 64u << 20},
      {Framing::kChunked, (3u << 20) + 17},
      {Framing::kCloseDelimited, (3u << 20) + 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.framing));
    _server.Route("GET", "/big", PELMWebTestHttpResponse::Pattern(row.size, row.framing));
    const Answer a = Get(_server.Url("/big"));
    ASSERT_EQ(a.rc, S_OK) << a.error;
    // Must stop the test on a mismatch, since ExpectPattern reads that many bytes from the buffer.
    ASSERT_EQ(static_cast<std::uint64_t>(a.size), row.size);
    ExpectPattern(a.data.get(), row.size);
    EXPECT_EQ(a.data[a.size], '\0');
  }
}

TEST_F(KORHttpClientTest, FollowsUpToFiveRedirects) {
  // /hop/N redirects to /hop/N-1; /hop/0 answers.
  _server.SetHandler([this](const PELMWebTestHttpRequest& request) {
    // "/hop/" has five characters, so the number starts at offset 5.
    const int n = std::atoi(request.target.c_str() + 5);
    if (n == 0) return PELMWebTestHttpResponse::Text(200, "arrived");
    return PELMWebTestHttpResponse::Redirect(n % 2 ? 302 : 301, _server.Url("/hop/" + std::to_string(n - 1)));
  });
  const Answer five = Get(_server.Url("/hop/5"));
  ASSERT_EQ(five.rc, S_OK) << five.error;
  EXPECT_EQ(five.Text(), "arrived");
  // Five redirects plus the final answer: /hop/5, 4, 3, 2, 1 and 0.
  EXPECT_EQ(_server.RequestCount(), 6u);

  const Answer six = Get(_server.Url("/hop/6"));
  EXPECT_LT(six.rc, 0);
  EXPECT_EQ(six.data, nullptr);

  // A redirected POST: the answer of the final address is the one given.
  _server.Route("POST", "/moved", PELMWebTestHttpResponse::Redirect(303, "/hop/0"));
  // After a 303 the target is fetched with GET. The relative address must be resolved against the
  // server, and the status must be the final 200, not the 303.
  const Answer post = Post(_server.Url("/moved"), "<Query/>");
  EXPECT_EQ(post.rc, S_OK) << post.error;
  EXPECT_EQ(post.status, 200);
  EXPECT_EQ(post.Text(), "arrived");
}

TEST_F(KORHttpClientTest, AnswerOverTheCapFails) {
  // The cap is inclusive: 1000 bytes pass and 1001 fail. Chunked answers announce no total, so
  // there the excess shows only while receiving. The 8 GiB bodies are also more than the int size
  // could hold.
  KORHttpClient::SetMaxAnswerBytes(1000);
  _server.Route("GET", "/1000", PELMWebTestHttpResponse::Pattern(1000));
  _server.Route("GET", "/1001", PELMWebTestHttpResponse::Pattern(1001));
  _server.Route("GET", "/1001-chunked", PELMWebTestHttpResponse::Pattern(1001, Framing::kChunked));
  _server.Route("GET", "/huge", PELMWebTestHttpResponse::Pattern(8ull << 30));
  _server.Route("GET", "/huge-chunked", PELMWebTestHttpResponse::Pattern(8ull << 30, Framing::kChunked));

  EXPECT_EQ(Get(_server.Url("/1000")).size, 1000);
  for (const char* target : {"/1001", "/1001-chunked", "/huge", "/huge-chunked"}) {
    SCOPED_TRACE(target);
    const Answer a = Get(_server.Url(target));
    EXPECT_LT(a.rc, 0);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_NE(a.error.find("larger than 1000"), std::string::npos) << a.error;
  }

  // The environment sets the cap when the setter does not.
  KORHttpClient::SetMaxAnswerBytes(0);
  EXPECT_EQ(Get(_server.Url("/1001")).rc, S_OK);
  ::setenv("KOR_HTTP_MAX_ANSWER_BYTES", "1000", 1);
  // Requests have already been made by now, so this passes only if the variable is read again and
  // not kept from the first use.
  EXPECT_LT(Get(_server.Url("/1001")).rc, 0);
  // Over the default cap of 1 GiB, announced: refused before any allocation.
  ::unsetenv("KOR_HTTP_MAX_ANSWER_BYTES");
  EXPECT_LT(Get(_server.Url("/huge")).rc, 0);
}

TEST_F(KORHttpClientTest, SlowAnswerPastTheTimeOutFails) {
  // With limits of 1 s, neither the 5 s nor the 4 s delay below can end in an answer.
  KORHttpClient::SetTimeoutSeconds(1, 1);
  PELMWebTestHttpResponse slow = PELMWebTestHttpResponse::Text(200, "too late");
  slow.delay = std::chrono::seconds(5);
  _server.Route("GET", "/slow", slow);
  const Answer a = Get(_server.Url("/slow"));
  EXPECT_LT(a.rc, 0);
  EXPECT_EQ(a.data, nullptr);

  // The same for a request with a body, whose sent bytes must not count as
  // the transfer moving.
  PELMWebTestHttpResponse slowPost = PELMWebTestHttpResponse::Text(200, "too late");
  slowPost.delay = std::chrono::seconds(4);
  _server.Route("POST", "/slow", slowPost);
  KORHttpClient client(nullptr, 1, 1);
  const std::string body(64 * 1024, 'x');
  int status = 0;
  char* answer = nullptr;
  int size = 0;
  EXPECT_LT(
      client.Post(_server.Url("/slow").c_str(), 1, body.data(), static_cast<int>(body.size()), 2, status, answer, size),
      0);
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(size, 0);
}

// Success needs both a trusted certificate and a matching name. The first row lacks the trust, the
// last has the trust but the wrong name.
TEST(KORHttpClientTls, VerifiesTheCertificateAndItsName) {
  const struct {
    const char* certificateName;
    bool trusted;
    bool succeeds;
  } rows[] = {
      {"127.0.0.1", false, false},
      {"127.0.0.1", true, true},
      {"wrong.example.invalid", true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.certificateName) + (row.trusted ? " trusted" : " untrusted"));
    PELMWebTestHttpServer::Options options;
    options.tls = true;
    options.certificateName = row.certificateName;
    // The certificate name is given at construction, hence a new server for each row.
    PELMWebTestHttpServer server({}, options);
    ASSERT_TRUE(server.Running()) << server.StartError();
    server.Route("GET", "/secure", PELMWebTestHttpResponse::Text(200, "secret"));
    KORHttpClient::SetTrustedCertificates(row.trusted ? server.CertificateFile().c_str() : nullptr);
    const Answer a = Get(server.Url("/secure"));
    // Put back here, before any check, because this test has no fixture to do it.
    KORHttpClient::SetTrustedCertificates(nullptr);
    if (row.succeeds) {
      EXPECT_EQ(a.rc, S_OK) << a.error;
      EXPECT_EQ(a.Text(), "secret");
    } else {
      EXPECT_LT(a.rc, 0);
      EXPECT_EQ(a.data, nullptr);
      // The handshake must fail before the request goes out, so the server sees none.
      EXPECT_EQ(server.RequestCount(), 0u);
    }
  }
}

}  // namespace

namespace {

TEST_F(KORHttpClientTest, ProgressIsReportedAndACallbackCanCancel) {
  constexpr std::uint64_t kSize = 16u << 20;
  _server.Route("GET", "/large.vzm", PELMWebTestHttpResponse::Pattern(kSize));
  {
    KORHttpClient client(nullptr, 1, 1);
    std::vector<KORHttpProgress> seen;
    client.SetProgressCallback([&](const KORHttpProgress& p) {
      seen.push_back(p);
      return true;
    });
    char* data = nullptr;
    int size = 0;
    ASSERT_EQ(client.Get(_server.Url("/large.vzm").c_str(), 0, data, size), S_OK) << client.LastError();
    // The client is used directly here, so the test frees the buffer itself.
    delete[] data;
    ASSERT_FALSE(seen.empty());
    // Equal neighbours are allowed, but the count must not go back. The last report has to cover
    // the whole body.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].received, seen[i - 1].received);
    EXPECT_EQ(seen.back().received, static_cast<long long>(kSize));
    EXPECT_EQ(seen.back().total, static_cast<long long>(kSize));
    EXPECT_FALSE(client.WasCancelled());
  }
  KORHttpClient client(nullptr, 1, 1);
  // Returning false cancels. This goes on while nothing has arrived and stops at the first report
  // with data, so the transfer is cut midway and the client has to drop what it already received.
  client.SetProgressCallback([](const KORHttpProgress& p) { return p.received == 0; });
  char* data = nullptr;
  int size = 0;
  EXPECT_EQ(client.Get(_server.Url("/large.vzm").c_str(), 0, data, size), E_FAIL);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);
  // Tells a cancelled transfer from other failures, which the result code alone does not promise.
  EXPECT_TRUE(client.WasCancelled());
  EXPECT_EQ(client.LastError(), "the transfer was cancelled");
}

}  // namespace
