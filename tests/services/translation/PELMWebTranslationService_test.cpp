// The viewer's translation client against the translation service that
// `pelmweb translation-service` runs on 127.0.0.1 (no mock): translations of
// a STEP assembly made by the test, the cache, pass-through, url answers,
// the error answer of each bad input, injected worker crashes and
// time-outs, and the HTTP statuses of what is no translation message.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <tiny_gltf.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "KORHttpClient.h"
#include "KORNoticeCapture.h"
#include "PELMWebMeshDocTypeTestSupport.h"
#include "PELMWebProductNode.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebStepFixture.h"
#include "PELMWebTSDataContainer.h"
#include "PELMWebTestHttpServer.h"
#include "PELMWebTestTranslationService.h"
#include "PELMWebTranslationCall.h"
#include "TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using pelmweb_test::KORNoticeCapture;
using pelmweb_test::TempFolder;
using pelmweb_test::TestTranslationService;

// Sends the viewer's client calls to a running service and checks the response text, the
// downloaded bytes and the notices for the user. Translate makes a whole exchange in a headless
// host of its own and returns copies in an Exchange, so nothing in the result depends on the
// client's objects. The fixture fills the models folder before StartService runs the process, and
// several tests add models of their own first. Messages outside the viewer's usual exchange go
// through HttpStatus, KORHttpClient or a plain socket. Tests that provoke failures end with an
// ordinary query to show that the service still answers.
struct Exchange {
  HRESULT queried = E_FAIL;
  std::string response;
  std::string conversion;
  // Starts at -1 so that an unset value matches neither 1, expected for the STEP assembly, nor 0,
  // expected for the STL model.
  int assembly = -1;
  std::string data;
  std::vector<pelmweb_test::KORNotice> notices;
};

// The viewer's exchange: the query, then GetData when it succeeded.
Exchange Translate(const std::string& server, const std::string& location, bool fetch = true) {
  PELMWebHeadlessHost::Options options;
  // The calls below take no server address; the client gets it through this property of the host.
  options.properties = {KORUnicodeString(("PELMARWebServerURL=" + server).c_str())};
  PELMWebHeadlessHost host(options);
  KORNoticeCapture capture;
  PELMWebTranslationCall call;
  Exchange exchange;
  KORUnicodeString conversion;
  PELMWebTSDataContainer* made = nullptr;
  exchange.queried = call.GetFirstTSResponse(KORUnicodeString(location.c_str()), 1, 1, conversion, made, exchange.assembly);
  // Takes over the object that the call made. It may be null, in which case the response stays
  // empty.
  const std::unique_ptr<PELMWebTSDataContainer> record(made);
  if (record) exchange.response = record->GetServerResponse().ToUTF8();
  exchange.conversion = conversion.ToUTF8();
  // After a failed query there is nothing to download, so data stays empty and the notices are
  // those of the query alone.
  if (SUCCEEDED(exchange.queried) && fetch) {
    char* data = nullptr;
    int size = 0;
    call.GetData(KORUnicodeString(location.c_str()), record.get(), data, size);
    // The buffer belongs to the caller and is freed as an array, also when its size turns out to
    // be zero.
    const std::unique_ptr<char[]> owned(data);
    if (data != nullptr && size > 0) exchange.data.assign(data, static_cast<std::size_t>(size));
  }
  // The capture has been in place since before the query, so notices from the query and from the
  // download both end up here.
  exchange.notices = capture.Notices();
  return exchange;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Returns the text between the two tags, or an empty string when one is missing, so that a
// comparison fails instead of substr throwing. The opening tag has 11 characters: if it starts at
// 0 and the closing tag at 31, the code is the 20 characters from 11 on.
std::string ErrorCode(const std::string& response) {
  const std::size_t start = response.find("<ErrorCode>");
  const std::size_t end = response.find("</ErrorCode>");
  return start == std::string::npos || end == std::string::npos ? "" : response.substr(start + 11, end - start - 11);
}

// A raw POST (or GET with a null body) to the service: the HTTP status.
int HttpStatus(const std::string& url, const std::string* body) {
  KORHttpClient client(nullptr, 1, 1);
  char* answer = nullptr;
  int size = 0;
  int status = 0;
  if (body != nullptr) {
    // The call's own result is not looked at, because the refusals tested here are told apart by
    // their HTTP status.
    client.Post(url.c_str(), 1, body->data(), static_cast<int>(body->size()), kKORHttpBodyXml, status, answer, size);
  } else {
    // The client gives no status for a GET: a failed GET counts as 405 here
    // only where the caller expects a refusal.
    status = SUCCEEDED(client.Get(url.c_str(), 0, answer, size, nullptr)) ? 200 : -1;
  }
  // The answer's text is not needed; deleting a null pointer is fine when there was none.
  delete[] answer;
  return status;
}

// GoogleTest makes a new fixture object for each test, so every test begins with its own folders
// and an empty cache.
class TranslationServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(_models.Path() + "/sub");
    // A fatal failure in SetUp keeps the test body from running, so no test works without this
    // model.
    ASSERT_TRUE(pelmweb_test::WriteStep(pelmweb_test::MakeBracket(), _models / "sub/bracket.step"));
    std::ofstream(_models / "part.stl") << "solid p\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                                           "vertex 0 1 0\nendloop\nendfacet\nendsolid p\n";
  }

  // The extra options follow the common ones. The log goes into the cache folder and not into the
  // models folder, whose entries one test counts.
  std::unique_ptr<TestTranslationService> StartService(std::vector<std::string> extra = {}) {
    std::vector<std::string> options = {"--models", _models.Path(), "--cache", _cache.Path(), "--workers", "2",
                                        "--test-faults", "--log", _cache / "service.log"};
    options.insert(options.end(), extra.begin(), extra.end());
    auto service = std::make_unique<TestTranslationService>(options);
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
    // this function returns one.
    EXPECT_GT(service->Port(), 0);
    return service;
  }

  // The tests hold the service in a local variable, so it is stopped before these folders are
  // destroyed with the fixture.
  TempFolder _models;
  TempFolder _cache;
};

TEST_F(TranslationServiceTest, AStepAssemblyIsTranslatedDownloadedAndThenACacheHit) {
  const auto service = StartService();
  const Exchange first = Translate(service->Url(), "sub/bracket.step");
  ASSERT_EQ(first.queried, S_OK) << first.response;
  EXPECT_TRUE(first.notices.empty());
  EXPECT_TRUE(Contains(first.response, "<Data status=\"OK\" type=\"GLB\">")) << first.response;
  EXPECT_TRUE(Contains(first.response, "<CacheHit>false</CacheHit>"));
  EXPECT_EQ(first.conversion, "GLB");
  EXPECT_EQ(first.assembly, 1);
  ASSERT_GT(first.data.size(), 100u);
  EXPECT_EQ(first.data.substr(0, 4), "glTF");

  // The product, as the GLB holds it.
  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string error, warning;
  ASSERT_TRUE(loader.LoadBinaryFromMemory(&model, &error, &warning,
                                          reinterpret_cast<const unsigned char*>(first.data.data()),
                                          static_cast<unsigned>(first.data.size())))
      << error;
  std::vector<std::string> names;
  for (const tinygltf::Node& node : model.nodes) names.push_back(node.name);
  // One node for the assembly and one for each component, in the order MakeBracket adds them. The
  // names are those of the placed components; the part names "Plate" and "Pin" are no nodes here
  // and are checked through Reference below.
  EXPECT_EQ(names, (std::vector<std::string>{"Bracket", "Plate.1", "Pin.1", "Pin.2"}));

  // And as the viewer's GLB document type makes its product structure: the
  // assembly by its own names, each pin an instance of the part "Pin",
  // coloured as the STEP file says.
  const KORPtr<KORIWebDocType> glb = pelmweb_test::MakeDocType("GLB_plugin", "PELMWebGLBDocType");
  ASSERT_TRUE(glb);
  // A copy, because the loader takes a pointer to writable bytes, and first.data is const and is
  // compared with the second download later.
  std::string bytes = first.data;
  KORIWebPSNode_var tree;
  ASSERT_EQ(glb->LoadAssemblyFromBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), nullptr, tree), S_OK)
      << pelmweb_test::LastError(glb);
  auto* root = dynamic_cast<PELMWebProductNode*>(tree.Get());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Name().ToUTF8(), "Bracket");
  std::vector<std::string> children;
  for (const auto& child : root->Children())
    if (auto* node = dynamic_cast<PELMWebProductNode*>(child.Get())) children.push_back(node->Name().ToUTF8());
  // Fatal on a mismatch, since the lines below index children 0 to 2 by this order.
  ASSERT_EQ(children, (std::vector<std::string>{"Plate.1", "Pin.1", "Pin.2"}));
  auto* pin1 = dynamic_cast<PELMWebProductNode*>(root->Children()[1].Get());
  auto* pin2 = dynamic_cast<PELMWebProductNode*>(root->Children()[2].Get());
  ASSERT_TRUE(pin1 && pin2 && pin1->Reference());
  // Compares the pointers: both pins must share one reference object, not merely two with the same
  // name.
  EXPECT_EQ(pin1->Reference(), pin2->Reference());
  EXPECT_EQ(pin1->Reference()->Name().ToUTF8(), "Pin");
  auto* plate = dynamic_cast<PELMWebProductNode*>(root->Children()[0].Get());
  ASSERT_TRUE(plate && plate->Reference());
  const auto plateColours = plate->Reference()->ShownColours();
  ASSERT_FALSE(plateColours.empty());
  // The red set in MakeBracket, fully opaque. Channels of 0 and 1 are the same in linear and in
  // sRGB values, so the comparison can be exact.
  EXPECT_EQ(plateColours[0], (std::array<float, 4>{1, 0, 0, 1}));

  // The download said MustDelete: its per-request file is gone, the
  // cache's entry stays.
  EXPECT_TRUE(fs::is_empty(_cache / "handout"));
  EXPECT_FALSE(fs::is_empty(_cache / "entries"));

  const auto started = std::chrono::steady_clock::now();
  const Exchange second = Translate(service->Url(), "sub/bracket.step");
  ASSERT_EQ(second.queried, S_OK);
  EXPECT_TRUE(Contains(second.response, "<CacheHit>true</CacheHit>")) << second.response;
  // The answer from the cache must match the first download byte for byte.
  EXPECT_EQ(second.data, first.data);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

  // A location already downloaded (and removed) is no longer served: the
  // viewer says the download failed.
  const std::size_t open = first.response.find("type=\"GLB\">") + 11;
  // The location is what stands between the opening and the closing tag; the 11 added above skips
  // the end of the opening tag that was searched for.
  const std::string location = first.response.substr(open, first.response.find("</Data>") - open);
  PELMWebHeadlessHost::Options options;
  options.properties = {KORUnicodeString(("PELMARWebServerURL=" + service->Url()).c_str())};
  PELMWebHeadlessHost host(options);
  KORNoticeCapture capture;
  PELMWebTranslationCall call;
  char* data = nullptr;
  int size = 0;
  // Asks for the old location directly. Translate would query first and be given a new location.
  EXPECT_EQ(call.DownloadDataFromDTU(KORUnicodeString(location.c_str()), 1, data, size), E_FAIL);
  delete[] data;
  ASSERT_EQ(capture.Notices().size(), 1u);
  EXPECT_TRUE(Contains(capture.Notices()[0].message, "The download of the model failed"));
}

TEST_F(TranslationServiceTest, MeshModelsPassThroughAndUrlAnswersAreFetched) {
  const auto service = StartService({"--url-answers"});
  // The "/app" at the end of the server's address must come back in the answer's path, so that the
  // client's fetch goes through the same prefix.
  const Exchange mesh = Translate(service->Url() + "/app", "part.stl");
  ASSERT_EQ(mesh.queried, S_OK) << mesh.response;
  EXPECT_TRUE(Contains(mesh.response, "<Data status=\"URL\">/app/translated/")) << mesh.response;
  // An STL model is handed on unchanged, byte for byte, with no conversion to GLB.
  EXPECT_EQ(mesh.data, *pelmweb_test::ReadTextFile(_models / "part.stl"));
  EXPECT_EQ(mesh.assembly, 0);

  // The STEP model is answered by URL too, but what lies behind the URL is a translated GLB.
  const Exchange step = Translate(service->Url() + "/app", "sub/bracket.step");
  ASSERT_EQ(step.queried, S_OK) << step.response;
  EXPECT_TRUE(Contains(step.response, "<Data status=\"URL\">/app/translated/")) << step.response;
  EXPECT_EQ(step.data.substr(0, 4), "glTF");
}

TEST_F(TranslationServiceTest, WebAddressesUploadsAndIgesAreTranslatedToo) {
  ASSERT_TRUE(pelmweb_test::WriteIges(pelmweb_test::MakeBracket(), _models / "bracket.igs"));
  const std::string step = *pelmweb_test::ReadTextFile(_models / "sub/bracket.step");
  // Runs inside the test, so the service has to fetch the model over HTTP instead of from its
  // models folder.
  PELMWebTestHttpServer web;
  web.Route("GET", "/models/bracket.step", PELMWebTestHttpResponse::Text(200, step, "application/step"));
  ASSERT_TRUE(web.Running()) << web.StartError();
  const auto service = StartService();

  const Exchange fetched = Translate(service->Url(), web.Url("/models/bracket.step"));
  ASSERT_EQ(fetched.queried, S_OK) << fetched.response;
  EXPECT_EQ(fetched.data.substr(0, 4), "glTF");
  // No route is set for this path. The failed fetch must be reported with the same code as a
  // missing file in the models folder.
  EXPECT_EQ(ErrorCode(Translate(service->Url(), web.Url("/models/missing.step")).response), "ERROR_FILE_NOT_FOUND");

  const Exchange iges = Translate(service->Url(), "bracket.igs");
  ASSERT_EQ(iges.queried, S_OK) << iges.response;
  EXPECT_EQ(iges.data.substr(0, 4), "glTF");

  // An upload carries the model's text; its location gives the type.
  const std::string upload = "<?xml version=\"1.0\"?><Translate type=\"upload\"><Model>" + step +
                             "</Model><Location>up.step</Location><ConversionType></ConversionType><SAG>0.2</SAG>"
                             "</Translate>";
  KORHttpClient client(nullptr, 1, 1);
  char* answer = nullptr;
  int size = 0;
  int status = 0;
  const std::string url = service->Url() + "/translationService";
  ASSERT_EQ(client.Post(url.c_str(), 1, upload.data(), static_cast<int>(upload.size()), kKORHttpBodyXml, status,
                        answer, size),
            S_OK);
  // Built with the size given, so it does not rely on a terminating zero, and before the buffer is
  // freed.
  const std::string text(answer, static_cast<std::size_t>(size));
  delete[] answer;
  // The answer repeats the request's type. The upload is called "up.step" and the fetched model
  // had a web address, so the cache hit checked next shows that a different location does not
  // prevent a match.
  EXPECT_TRUE(Contains(text, "<Translate type=\"upload\"><Data status=\"OK\" type=\"GLB\">")) << text;
  // The same model as the fetched one: the cache answers.
  EXPECT_TRUE(Contains(text, "<CacheHit>true</CacheHit>")) << text;
}

TEST_F(TranslationServiceTest, BadInputGetsItsErrorAnswerAndTheServiceGoesOn) {
  std::ofstream(_models / "words.step") << "these are words, no STEP file\n";
  // A complete STEP frame with an empty DATA section: it can be read as STEP but holds no shape to
  // translate.
  std::ofstream(_models / "empty.step")
      << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('x'),'2;1');\nFILE_NAME('a','',(''),(''),'','','');\n"
         "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n";
  // 3 << 20 is 3,145,728 characters, more than the service started below with "--max-input 2"
  // takes.
  std::ofstream(_models / "large.step") << std::string(3 << 20, 'x');
  std::ofstream(_models / "crash.step") << "PELMWEB-TEST-CRASH\n";
  // A file that exists outside the models folder, for the case that climbs out with "../" and the
  // cache folder's name.
  std::ofstream(_cache / "outside.step") << "ISO-10303-21;\n";
  // Both links point to places inside the models folder and are refused all the same: one as the
  // file itself, the other as a folder on the way to it.
  fs::create_symlink(_models / "sub/bracket.step", _models / "link.step");
  fs::create_directory_symlink(_models / "sub", _models / "linked");
  // The ninth entry of the models folder, with "sub" and "part.stl" from SetUp, four .step files
  // and two links. The count at the end expects 9, so a model added here changes that number.
  std::ofstream(_models / "notes.docx") << "words";
  const auto service = StartService({"--max-input", "2"});
  // The absolute path names a model that the service does translate when asked by its relative
  // path, so the denial is about the form of the location. The last location, of 5005 characters,
  // is refused as a request before the question of a missing file comes up.
  const struct {
    std::string location;
    const char* code;
  } cases[] = {
      {"words.step", "ERROR_TRANSLATION_FAILED"},
      {"empty.step", "ERROR_TRANSLATION_FAILED"},
      {"large.step", "ERROR_FILE_TOO_LARGE"},
      {"crash.step", "ERROR_TRANSLATION_CRASHED"},
      {"../" + fs::path(_cache.Path()).filename().string() + "/outside.step", "ERROR_ACCESS_DENIED"},
      {"sub/../../outside.step", "ERROR_ACCESS_DENIED"},
      {_models / "sub/bracket.step", "ERROR_ACCESS_DENIED"},
      {"link.step", "ERROR_ACCESS_DENIED"},
      {"linked/bracket.step", "ERROR_ACCESS_DENIED"},
      {"missing.step", "ERROR_FILE_NOT_FOUND"},
      {"notes.docx", "ERROR_UNSUPPORTED_FORMAT"},
      {std::string(5000, 'a') + ".step", "ERROR_INVALID_REQUEST"},
  };
  // One service takes the cases in turn, so those after "crash.step" also show that a crashed
  // translation did not take the service down.
  for (const auto& c : cases) {
    const Exchange exchange = Translate(service->Url(), c.location);
    EXPECT_EQ(exchange.queried, E_FAIL) << c.location;
    EXPECT_EQ(ErrorCode(exchange.response), c.code) << c.location << ": " << exchange.response;
    // The viewer shows the service's error, framed, not "could not contact".
    ASSERT_EQ(exchange.notices.size(), 1u) << c.location;
    EXPECT_FALSE(Contains(exchange.notices[0].message, "could not contact")) << exchange.notices[0].message;
  }
  EXPECT_EQ(Translate(service->Url(), "sub/bracket.step").queried, S_OK);
  // Nothing was written outside the service's folders.
  EXPECT_EQ(std::distance(fs::directory_iterator(_models.Path()), fs::directory_iterator()), 9);
}

TEST_F(TranslationServiceTest, AWorkerPastItsTimeLimitGivesTheTimeoutError) {
  std::ofstream(_models / "hang.step") << "PELMWEB-TEST-HANG\n";
  const auto service = StartService({"--timeout", "2"});
  const auto started = std::chrono::steady_clock::now();
  const Exchange hung = Translate(service->Url(), "hang.step");
  // Far above the limit of 2 given to the service, so a slow machine passes while a hang that is
  // never cut off does not.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  EXPECT_EQ(ErrorCode(hung.response), "ERROR_TESSELLATION_TIMEOUT") << hung.response;
  ASSERT_EQ(hung.notices.size(), 1u);
  EXPECT_TRUE(Contains(hung.notices[0].message, "took too long")) << hung.notices[0].message;
  EXPECT_TRUE(Contains(hung.notices[0].message, "raise the translation time limit"));
  // A query after the time-out must succeed, so the hung translation may not block the service for
  // good.
  EXPECT_EQ(Translate(service->Url(), "sub/bracket.step").queried, S_OK);
}

TEST_F(TranslationServiceTest, WhatIsNoTranslationMessageGetsAnHttpStatus) {
  const auto service = StartService({"--max-body", "1", "--read-timeout", "2"});
  const std::string url = service->Url() + "/translationService";
  const std::string words = "hello";
  EXPECT_EQ(HttpStatus(url, &words), 400);
  // 2 << 20 is 2,097,152 characters of model text, and the message is never closed. The expected
  // 413, not 400, means that the size decides before the broken XML does.
  const std::string huge = "<?xml version=\"1.0\"?><Translate type=\"upload\"><Model>" + std::string(2 << 20, 'x');
  EXPECT_EQ(HttpStatus(url, &huge), 413);
  // The same body as in the first check gives 404 instead of 400: here the path decides, not the
  // content.
  EXPECT_EQ(HttpStatus(service->Url() + "/elsewhere", &words), 404);
  EXPECT_EQ(HttpStatus(url, nullptr), -1);  // GET: 405
  const std::string download =
      "<?xml version=\"1.0\"?><Translate type=\"download\"><Location>0123456789abcdef0123456789abcdef-"
      "0123456789abcdef.glb</Location><MustDelete>true</MustDelete></Translate>";
  // The name has the look of a handed-out file, but this service never handed it out.
  EXPECT_EQ(HttpStatus(url, &download), 404);
  const std::string unknown = "<?xml version=\"1.0\"?><Translate type=\"dance\"></Translate>";
  // A Translate message that can be read gets 200 even though its type is unknown; 400 is for text
  // that is no such message.
  EXPECT_EQ(HttpStatus(url, &unknown), 200);

  // A request that never ends is dropped after the read time-out.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(service->Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Announces 100 bytes of body and sends 5, so the service is left waiting for 95 that never
  // come.
  const char partial[] = "POST /translationService HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n<?xml";
  // The minus 1 leaves out the string's terminating zero. MSG_NOSIGNAL turns a closed connection
  // into an error return instead of a SIGPIPE that would end the test program.
  ASSERT_GT(::send(fd, partial, sizeof partial - 1, MSG_NOSIGNAL), 0);
  pollfd wait{fd, POLLIN, 0};
  // Wakes when the service answers or closes. The wait of 60 seconds leaves ample room above the
  // read time-out of 2.
  ASSERT_EQ(::poll(&wait, 1, 60000), 1);
  char buffer[512];
  // Zero means an orderly close and more than zero the bytes of an answer; both are accepted.
  EXPECT_GE(::recv(fd, buffer, sizeof buffer, 0), 0);  // closed (or a 4xx answer)
  ::close(fd);
  EXPECT_EQ(Translate(service->Url(), "part.stl").queried, S_OK);
}

}  // namespace
