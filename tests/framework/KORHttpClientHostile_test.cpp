// The HTTP client against servers that misbehave on purpose, all on
// 127.0.0.1: trickles, endless headers, encoded bodies, redirect loops and
// other schemes, cut bodies, answers at and over the cap. Each must end
// within its bounds, with a clear reason and no buffer; the peak memory of
// an answer at the cap is read from the kernel in a child process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "KORHttpClient.h"
#include "PELMWebPeakMemory.h"
#include "PELMWebTestHttpServer.h"

namespace {

using Framing = PELMWebTestHttpResponse::Framing;
using Response = PELMWebTestHttpResponse;

struct Outcome {
  HRESULT rc = S_OK;
  int size = 0;
  bool buffer = false;
  std::string error;
  std::chrono::steady_clock::duration took{};
};

Outcome Fetch(const std::string& address) {
  KORHttpClient client(nullptr, 1, 1);
  char* data = nullptr;
  Outcome o;
  const auto start = std::chrono::steady_clock::now();
  o.rc = client.Get(address.c_str(), 0, data, o.size, nullptr);
  o.took = std::chrono::steady_clock::now() - start;
  o.buffer = data != nullptr;
  delete[] data;
  o.error = client.LastError();
  return o;
}

// Headers announcing `length` bytes, then `piece` every `pause`, for ever.
Response Trickle(std::string piece, std::chrono::milliseconds pause) {
  Response r;
  r.raw = [piece, pause](const Response::Write& write, const Response::Sleep& sleep) {
    if (!write("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n")) return;
    while (write(piece) && sleep(pause)) {
    }
  };
  return r;
}

class KORHttpClientHostileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(_server.Running()) << _server.StartError(); }
  void TearDown() override {
    KORHttpClient::SetMaxAnswerBytes(0);
    KORHttpClient::SetTimeoutSeconds(0, 0);
    KORHttpClient::SetDeadlineSeconds(0);
    KORHttpClient::SetMinimumBytesPerSecond(0);
  }

  PELMWebTestHttpServer _server;
};

TEST_F(KORHttpClientHostileTest, ATrickleEndsByTheMinimumSpeedOrTheDeadline) {
  // 10 bytes a second against a minimum of 1000 over 2 s.
  KORHttpClient::SetTimeoutSeconds(5, 2);
  KORHttpClient::SetMinimumBytesPerSecond(1000);
  _server.Route("GET", "/trickle", Trickle("x", std::chrono::milliseconds(100)));
  Outcome o = Fetch(_server.Url("/trickle"));
  EXPECT_LT(o.rc, 0);
  EXPECT_FALSE(o.buffer);
  EXPECT_NE(o.error.find("slower than 1000 bytes a second"), std::string::npos) << o.error;
  EXPECT_LT(o.took, std::chrono::seconds(10));

  // Fast enough for the minimum, but never done: the deadline ends it.
  KORHttpClient::SetMinimumBytesPerSecond(1);
  KORHttpClient::SetDeadlineSeconds(2);
  _server.Route("GET", "/steady", Trickle(std::string(100, 'y'), std::chrono::milliseconds(50)));
  o = Fetch(_server.Url("/steady"));
  EXPECT_LT(o.rc, 0);
  EXPECT_NE(o.error.find("deadline of 2 s"), std::string::npos) << o.error;
  EXPECT_LT(o.took, std::chrono::seconds(10));
}

TEST_F(KORHttpClientHostileTest, HostileAnswersFailWithTheirReason) {
  KORHttpClient::SetTimeoutSeconds(5, 5);
  Response endless;
  endless.raw = [](const Response::Write& write, const Response::Sleep&) {
    if (!write("HTTP/1.1 200 OK\r\n")) return;
    const std::string line = "X-Filler: " + std::string(1000, 'h') + "\r\n";
    for (int i = 0; i < 100000 && write(line); ++i) {
    }
  };
  _server.Route("GET", "/endless-headers", endless);

  Response gzip = Response::Text(200, std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8));
  gzip.headers.emplace_back("Content-Encoding", "gzip");
  _server.Route("GET", "/gzip", gzip);
  Response deflate = gzip;
  deflate.headers = {{"Content-Encoding", "deflate"}};
  deflate.framing = Framing::kChunked;
  _server.Route("GET", "/deflate-chunked", deflate);

  _server.Route("GET", "/loop", Response::Redirect(302, "/loop"));
  _server.Route("GET", "/to-file", Response::Redirect(302, "file:///etc/passwd"));
  _server.Route("GET", "/to-ftp", Response::Redirect(301, "ftp://127.0.0.1/model.vzm"));

  Response cut = Response::Pattern(1000);
  cut.announcedLength = 100000;
  _server.Route("GET", "/cut", cut);
  Response cutChunked;
  cutChunked.raw = [](const Response::Write& write, const Response::Sleep&) {
    write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100\r\nonly a few bytes");
  };
  _server.Route("GET", "/cut-chunked", cutChunked);

  KORHttpClient::SetMaxAnswerBytes(1 << 20);
  _server.Route("GET", "/oversized-chunked", Response::Pattern(8ull << 30, Framing::kChunked));

  const struct {
    const char* target;
    const char* reason;  // a piece of the reason
  } cases[] = {
      {"/endless-headers", "header"},
      {"/gzip", "encoded (gzip)"},
      {"/deflate-chunked", "encoded (deflate)"},
      {"/loop", "edirect"},
      {"/to-file", ""},
      {"/to-ftp", ""},
      {"/cut", ""},
      {"/cut-chunked", ""},
      {"/oversized-chunked", "larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Outcome o = Fetch(_server.Url(c.target));
    EXPECT_LT(o.rc, 0);
    EXPECT_FALSE(o.buffer);
    EXPECT_EQ(o.size, 0);
    EXPECT_FALSE(o.error.empty());
    EXPECT_NE(o.error.find(c.reason), std::string::npos) << o.error;
    EXPECT_LT(o.took, std::chrono::seconds(10));
  }
  // Identity is what the client asks for.
  for (const PELMWebTestHttpRequest& r : _server.Requests()) {
    if (r.target == "/gzip") {
      EXPECT_EQ(r.Header("Accept-Encoding"), "identity");
    }
  }
}

TEST_F(KORHttpClientHostileTest, AnAnswerAtTheCapPeaksAtTheCap) {
  if (!pelmweb_test::PeakMeasurable()) GTEST_SKIP() << "resident sizes mean nothing under AddressSanitizer";
  constexpr long long kCap = 64ll << 20;
  KORHttpClient::SetMaxAnswerBytes(kCap);
  _server.Route("GET", "/chunked", Response::Pattern(kCap, Framing::kChunked));
  _server.Route("GET", "/close", Response::Pattern(kCap, Framing::kCloseDelimited));
  _server.Route("GET", "/length", Response::Pattern(kCap));
  // The transfer library is loaded on the first request: loaded here, it is
  // not part of what the children measure.
  _server.Route("GET", "/small", Response::Text(200, "small"));
  ASSERT_EQ(Fetch(_server.Url("/small")).rc, S_OK);
  for (const char* target : {"/chunked", "/close", "/length"}) {
    SCOPED_TRACE(target);
    const std::string address = _server.Url(target);
    const long long growth = pelmweb_test::PeakResidentGrowth([&] {
      const Outcome o = Fetch(address);
      if (o.rc != S_OK || o.size != kCap) std::_Exit(3);
    });
    ASSERT_GE(growth, 0) << "the child failed or could not be measured";
    EXPECT_LE(growth, kCap + (8ll << 20)) << "peak growth " << (growth >> 20) << " MiB for a cap of 64 MiB";
  }
}

}  // namespace
