// Model content: GetFileContent, GetModelAsBase64FromURL and the loading
// error message, against a local HTTP(S) server and local files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "KORDialog.h"
#include "KORHttpClient.h"
#include "KORNoticeCapture.h"
#include "PELMWebCustomBase.h"
#include "PELMWebDlgDocument.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebTestHttpServer.h"
#include "PELMWebViewerDataMember.h"
#include "PELMWebViewerTools.h"
#include "TestEnvironment.h"

namespace {

using T = PELMWebViewerTools;

// A fixed seed gives the same bytes on every run, so a failure can be repeated. Zero bytes occur
// among them, so contents must be compared by length and not as C strings.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

// The result of one GetFileContent call, its buffer owned.
struct Content {
  // Starts as a failure with an impossible size, so a field that was never filled in can't pass
  // for a good result.
  HRESULT rc = E_FAIL;
  std::unique_ptr<unsigned char[]> data;
  int size = -1;
  // Built from the stored size, so zero bytes inside the content survive. A null buffer gives "",
  // which lets rows that expect a failure compare against an empty string.
  std::string Bytes() const {
    return data ? std::string(reinterpret_cast<const char*>(data.get()), static_cast<std::size_t>(size)) : "";
  }
};

// Makes one GetFileContent call and checks the contract shared by all callers: on any result but
// S_OK the buffer is null and the size 0. The checks are non-fatal, so the caller still gets the
// result and can test its own expectations.
Content Read(const std::string& address) {
  // Outputs start out as garbage: they must be reset before anything else.
  unsigned char sentinel = 0;
  unsigned char* buffer = &sentinel;
  int size = 12345;
  Content c;
  c.rc = T::GetFileContent(KORUnicodeString(address.c_str()), buffer, size);
  // The sentinel lives on the stack and must never reach delete[]. If the call left the pointer
  // alone, null is stored instead, and the check below reports it.
  c.data.reset(buffer == &sentinel ? nullptr : buffer);
  c.size = size;
  EXPECT_NE(buffer, &sentinel);
  if (c.rc != S_OK) {
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0);
  }
  return c;
}

// The same address with its scheme written in another letter case.
std::string WithScheme(const std::string& url, const std::string& scheme) {
  return scheme + url.substr(url.find("://"));
}

// Publishes a customisation object holding `containerUrl` while it lives.
class ContainerAt {
 public:
  // Remembers the instance published before, then replaces it, so scopes can follow one another or
  // nest as long as they end in reverse order.
  explicit ContainerAt(const std::string& containerUrl)
      : _custom(KORPtr<PELMWebCustomBase>::Adopt(new PELMWebCustomBase())),
        _previous(PELMWebCustomBase::staticInstance) {
    _custom->_containerUrl = containerUrl.c_str();
    PELMWebCustomBase::staticInstance = _custom.Get();
  }
  // The body of a destructor runs before the members are destroyed, so the static pointer is put
  // back while _custom still holds its object.
  ~ContainerAt() { PELMWebCustomBase::staticInstance = _previous; }
  // A copy would restore the static pointer a second time, at a moment of its own, so copying is
  // ruled out.
  ContainerAt(const ContainerAt&) = delete;
  ContainerAt& operator=(const ContainerAt&) = delete;

 private:
  KORPtr<PELMWebCustomBase> _custom;
  PELMWebCustomBase* _previous;
};

class PELMWebViewerToolsContent : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body, so no test goes on without a server. TearDown still
  // runs.
  void SetUp() override {
    ASSERT_TRUE(_server.Running()) << _server.StartError();
    // Both spellings of the path are served. A client that removed the dot segment would therefore
    // still get the model, and only the recorded request target shows which address was asked for.
    _server.Route("GET", "/app/./m.vzm", PELMWebTestHttpResponse::Text(200, _model, "application/octet-stream"));
    _server.Route("GET", "/app/m.vzm", PELMWebTestHttpResponse::Text(200, _model, "application/octet-stream"));
    _server.Route("GET", "/empty", PELMWebTestHttpResponse::Text(200, ""));
    _server.Route("GET", "/gone", PELMWebTestHttpResponse::Text(404, "not here"));
    KORHttpClient::SetTimeoutSeconds(5, 5);
  }
  // The timeouts are set through static functions and outlive the fixture, so they are put back to
  // 0 for the tests that follow.
  void TearDown() override { KORHttpClient::SetTimeoutSeconds(0, 0); }

  // The size matters: the last test passes a limit of exactly 70000 and expects this model to be
  // accepted.
  const std::string _model = RandomBytes(70000, 7);
  PELMWebTestHttpServer _server;
  pelmweb_test::TempFolder _folder;
};

TEST_F(PELMWebViewerToolsContent, AddressesStartingWithADotNeedTheContainer) {
  {
    SCOPED_TRACE("no customisation object");
    EXPECT_EQ(Read("./m.vzm").rc, E_FAIL);
  }
  {
    SCOPED_TRACE("empty container address");
    ContainerAt container("");
    EXPECT_EQ(Read("./m.vzm").rc, E_FAIL);
  }
  // Both failures above must come about without any request having been sent.
  EXPECT_EQ(_server.RequestCount(), 0u);

  {
    // Plain concatenation: the dot segment stays in the address asked for.
    ContainerAt container(_server.Url("/app/"));
    const Content c = Read("./m.vzm");
    EXPECT_EQ(c.rc, S_OK);
    EXPECT_EQ(c.Bytes(), _model);
  }
  const std::vector<PELMWebTestHttpRequest> requests = _server.Requests();
  // Fatal, because the next lines index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // The joined address reaches the server as it is, dot segment included.
  EXPECT_EQ(requests[0].target, "/app/./m.vzm");

  // A container given as a local folder: the joined address is a file path.
  pelmweb_test::WriteTextFile(_folder / "m.vzm", "local model");
  // Joined by plain concatenation, the path read is the folder followed by "/./m.vzm", which the
  // file system resolves to the file just written.
  ContainerAt container(_folder.Path() + "/");
  const Content local = Read("./m.vzm");
  EXPECT_EQ(local.rc, S_OK);
  EXPECT_EQ(local.Bytes(), "local model");
}

TEST_F(PELMWebViewerToolsContent, FetchesWebAddressesInAnyLetterCaseOfTheScheme) {
  const std::string url = _server.Url("/app/m.vzm");
  const struct {
    std::string address;
    HRESULT rc;
  } rows[] = {
      {url, S_OK},
      {WithScheme(url, "HTTP"), S_OK},
      {WithScheme(url, "hTtP"), S_OK},
      {_server.Url("/empty"), E_FAIL},  // no bytes: nothing to give
      {_server.Url("/gone"), E_FAIL},
      {"http://127.0.0.1:" + std::to_string(PELMWebTestHttpServer::UnusedPort()) + "/m.vzm", E_FAIL},
  };
  // The failing rows cover an empty body, an error status and a port where nothing listens. Read
  // has already checked for them that no buffer is handed out.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    const Content c = Read(row.address);
    EXPECT_EQ(c.rc, row.rc);
    if (row.rc == S_OK) {
      EXPECT_EQ(c.size, static_cast<int>(_model.size()));
      EXPECT_EQ(c.Bytes(), _model);
    }
  }
}

TEST(PELMWebViewerToolsContentTls, FetchesHttpsInAnyLetterCaseOfTheScheme) {
  PELMWebTestHttpServer::Options options;
  options.tls = true;
  PELMWebTestHttpServer server({}, options);
  ASSERT_TRUE(server.Running()) << server.StartError();
  server.Route("GET", "/s.vzm", PELMWebTestHttpResponse::Text(200, "secure model"));
  // Applies to the whole client, so it has to be set before the first read and cleared after the
  // last. The checks in the loop are non-fatal, so the clearing line is reached even when one of
  // them fails.
  KORHttpClient::SetTrustedCertificates(server.CertificateFile().c_str());
  for (const char* scheme : {"https", "HTTPS", "Https"}) {
    SCOPED_TRACE(scheme);
    const Content c = Read(WithScheme(server.Url("/s.vzm"), scheme));
    EXPECT_EQ(c.rc, S_OK);
    EXPECT_EQ(c.Bytes(), "secure model");
  }
  KORHttpClient::SetTrustedCertificates(nullptr);
  // One request for each spelling of the scheme.
  EXPECT_EQ(server.RequestCount(), 3u);
}

TEST_F(PELMWebViewerToolsContent, ReadsLocalFilesWhole) {
  const std::string model = RandomBytes(300000, 11);
  pelmweb_test::WriteTextFile(_folder / "model.vzm", model);
  pelmweb_test::WriteTextFile(_folder / "one", "x");
  pelmweb_test::WriteTextFile(_folder / "empty.vzm", "");
  // A sparse file of 2 GiB: sizes are 32-bit, so it fails before any read.
  const std::string huge = _folder / "huge.vzm";
  {
    const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate extends the file without writing data. 1LL << 31 is 2147483648, one more than the
    // largest 32-bit signed size; the LL keeps the shift from overflowing an int.
    ASSERT_EQ(::ftruncate(fd, 1LL << 31), 0);
    ::close(fd);
  }
  const struct {
    std::string path;
    HRESULT rc;
    std::string bytes;
  } rows[] = {
      {_folder / "model.vzm", S_OK, model},
      {_folder / "one", S_OK, "x"},
      {_folder / "empty.vzm", E_FAIL, ""},
      {_folder / "missing.vzm", E_FAIL, ""},
      {_folder.Path(), E_FAIL, ""},  // a folder
      {huge, E_FAIL, ""},
      {"", E_FAIL, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const Content c = Read(row.path);
    EXPECT_EQ(c.rc, row.rc);
    EXPECT_EQ(c.Bytes(), row.bytes);
    if (row.rc == S_OK) {
      EXPECT_EQ(c.size, static_cast<int>(row.bytes.size()));
    }
  }
}

TEST(PELMWebViewerToolsContentFile, AFileShorterThanItsSizeGivesWhatWasRead) {
  // Attribute files of sysfs announce a size of one page and hold a few
  // bytes: the size taken before the read is larger than what can be read,
  // as for a file that shrinks while it is read.
  const std::string path = "/sys/devices/system/cpu/online";
  const std::optional<std::string> expected = pelmweb_test::ReadTextFile(path);
  struct stat info {};
  // The order counts: expected is tested before it is dereferenced. The case needs an announced
  // size larger than the content, for example 4096 against 4 bytes; with equal sizes the test
  // would show nothing, so it is skipped.
  if (!expected || expected->empty() || ::stat(path.c_str(), &info) != 0 ||
      info.st_size <= static_cast<off_t>(expected->size())) {
    GTEST_SKIP() << "no sysfs attribute file larger than its content here";
  }
  const Content c = Read(path);
  EXPECT_EQ(c.rc, S_OK);
  // The size reported must be the number of bytes read, not the st_size taken beforehand.
  EXPECT_EQ(c.size, static_cast<int>(expected->size()));
  EXPECT_EQ(c.Bytes(), *expected);
}

TEST_F(PELMWebViewerToolsContent, GivesAModelAsBase64) {
  // The explicit length keeps the final zero byte, which a plain literal would lose. The three
  // bytes encode to "YWIA"; without the zero the text would be "YWI=".
  _server.Route("GET", "/tail", PELMWebTestHttpResponse::Text(200, std::string("ab\0", 3)));
  const struct {
    std::string target;
    HRESULT rc;
    std::string bytes;
  } rows[] = {
      {"/app/m.vzm", S_OK, _model},
      {"/tail", S_OK, std::string("ab\0", 3)},  // padded, zero byte kept
      {"/empty", E_FAIL, ""},
      {"/gone", E_FAIL, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.target);
    // Unlike GetFileContent, this call leaves its outputs alone on failure, so the sentinel and
    // 12345 must still be there afterwards.
    char sentinel = 0;
    char* base64 = &sentinel;
    int length = 12345;
    EXPECT_EQ(T::GetModelAsBase64FromURL(_server.Url(row.target).c_str(), base64, length), row.rc);
    if (row.rc != S_OK) {
      // Nothing allocated, nothing written.
      EXPECT_EQ(base64, &sentinel);
      EXPECT_EQ(length, 12345);
      continue;
    }
    // Ownership is taken before the fatal check below, so an early return frees the buffer too.
    std::unique_ptr<char[]> owned(base64);
    // EVP_EncodeBlock also writes a terminating zero that its return value does not count, hence
    // the extra byte. For the 70000-byte model that is 4 * 23334 = 93336 characters plus one.
    std::string reference(4 * ((row.bytes.size() + 2) / 3) + 1, '\0');
    const int referenceLength =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(reference.data()),
                        reinterpret_cast<const unsigned char*>(row.bytes.data()), static_cast<int>(row.bytes.size()));
    reference.resize(static_cast<std::size_t>(referenceLength));
    ASSERT_EQ(length, referenceLength);
    EXPECT_EQ(std::string(base64, static_cast<std::size_t>(length)), reference);
    EXPECT_EQ(base64[length], '\0');
  }
}

TEST(PELMWebViewerToolsLoadingError, ShowsTheMessageAndInTestRunsASecondOne) {
  const std::string message = "Error while loading : a.vzm";
  {
    SCOPED_TRACE("no host");
    pelmweb_test::KORNoticeCapture capture;
    EXPECT_EQ(T::DisplayLoadingErrorMessage("a.vzm"), S_OK);
    ASSERT_EQ(capture.Notices().size(), 1u);
    const pelmweb_test::KORNotice& n = capture.Notices()[0];
    EXPECT_EQ(n.title, "Warning");
    EXPECT_EQ(n.message, message);
    EXPECT_EQ(n.window, "POPUP");
    EXPECT_EQ(n.style, 0x4000);
    // Without a host there is no document to serve as parent; with one, the checks below expect
    // its name here.
    EXPECT_EQ(n.parent, "");
  }
  PELMWebHeadlessHost host;
  const std::string document = host.GetDocument()->GetName().Str();
  // Taken before any message is shown, as the baseline for checking that no window stays behind as
  // a child of the document.
  const std::size_t children = host.GetDocument()->GetChildren().size();
  for (int rzv : {0, 1}) {
    SCOPED_TRACE(rzv ? "test run" : "normal run");
    host.GetCustom()->_rzvMode = rzv;
    // A new capture for each round, so the notice counts of the two modes don't add up.
    pelmweb_test::KORNoticeCapture capture;
    EXPECT_EQ(T::DisplayLoadingErrorMessage("a.vzm"), S_OK);
    ASSERT_EQ(capture.Notices().size(), rzv ? 2u : 1u);
    const pelmweb_test::KORNotice& first = capture.Notices()[0];
    EXPECT_EQ(first.title, "Warning");
    EXPECT_EQ(first.message, message);
    EXPECT_EQ(first.window, "POPUP");
    EXPECT_EQ(first.style, 0x4000);
    EXPECT_EQ(first.parent, document);
    if (rzv) {
      const pelmweb_test::KORNotice& second = capture.Notices()[1];
      EXPECT_EQ(second.title, "Loading Error");
      EXPECT_EQ(second.message, "Loading failed.");
      EXPECT_EQ(second.window, "LoadingError");
      EXPECT_EQ(second.style, 0x10000000);
      EXPECT_EQ(second.parent, document);
    }
    // Both windows are gone again.
    EXPECT_EQ(host.GetDocument()->GetChildren().size(), children);
    EXPECT_EQ(KORDialog::CountPendingDestructions(), 0);
  }
}

}  // namespace

namespace {

// A model over the limit is refused before it is read whole: a file by its
// size (a sparse file of 300 MiB, never read), a download by its announced
// length, and a body without one by the running count.
TEST_F(PELMWebViewerToolsContent, ModelsOverTheLimitAreRefusedBeforeBeingReadWhole) {
  const std::string sparse = _folder / "huge.stl";
  const std::string sparse2GiB = _folder / "huger.stl";
  for (const auto& [path, bytes] : {std::pair{sparse, 300LL << 20}, std::pair{sparse2GiB, 2LL << 30}}) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, bytes), 0);
    ::close(fd);
  }
  // The chunked body carries no announced length, so its 4096 bytes can only be found too many
  // while they arrive.
  PELMWebTestHttpResponse chunked = PELMWebTestHttpResponse::Text(200, std::string(4096, 'x'));
  chunked.framing = PELMWebTestHttpResponse::Framing::kChunked;
  _server.Route("GET", "/chunked", chunked);
  // Each reason is a fragment looked for in the full message. The two 2 GiB rows differ only in
  // the limit: 256 MiB is below the file size and is named, while 4 GiB is above it, so the fixed
  // maximum for a model is named instead.
  const struct {
    std::string address;
    long long limit;
    const char* reason;
  } rows[] = {
      {_folder / "m.stl", 1000, "more than the limit of 1000"},
      {sparse, 1000, "more than the limit of 1000"},
      // Past what a model may ever have, the limit is still what is told.
      {sparse2GiB, 256LL << 20, "the file has 2147483648 bytes, more than the limit of 268435456"},
      {sparse2GiB, 4LL << 30, "the file has 2147483648 bytes, more than a model can have (2 GiB - 1)"},
      {_server.Url("/app/m.vzm"), 1000, "larger than 1000 bytes"},
      {_server.Url("/chunked"), 1000, "larger than 1000 bytes"},
  };
  // The table above holds only the path, so it is enough that the file exists before the loop
  // reads it.
  pelmweb_test::WriteTextFile(_folder / "m.stl", std::string(5000, 's'));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    unsigned char* buffer = nullptr;
    int size = 0;
    std::string reason;
    EXPECT_EQ(T::GetFileContent(KORUnicodeString(row.address.c_str()), buffer, size, &reason, row.limit), E_FAIL);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
  }
  // Within the limit, as before.
  unsigned char* buffer = nullptr;
  int size = 0;
  // The limit is inclusive: 70000 bytes pass a limit of 70000. The null argument shows that a
  // caller need not ask for the reason.
  EXPECT_EQ(T::GetFileContent(KORUnicodeString(_server.Url("/app/m.vzm").c_str()), buffer, size, nullptr, 70000),
            S_OK);
  delete[] buffer;
}

}  // namespace
