// The "Load" command of the script target, against a headless host whose
// viewer letter records every LoadDocument call.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KORComponent.h"
#include "KORIWebLetter.h"
#include "KORIWebScript.h"
#include "KORLightXmlElement.h"
#include "KORLightXmlInputStreamBuffer.h"
#include "KORLightXmlParser.h"
#include "KORPtr.h"
#include "KORViz3DViewer.h"
#include "PELMWebHeadlessHost.h"
#include "PELMWebMemoryBufferRegistry.h"
#include "PELMWebTestHelpers.h"
#include "PELMWebViewerLetter.h"
#include "TestEnvironment.h"

namespace {

using LoadCall = PELMWebViewerLetter::LoadCall;
using pelmweb_test::ScopedEnv;

constexpr char kBase64[] = "SGVsbG8sIHdvcmxkIQ==";
// The 13 bytes that kBase64 stands for; the stream address must state this size.
constexpr char kDecoded[] = "Hello, world!";
// Appended to the Base64 text before the digest that ZOBRAKey has to match. It is the default, in
// force unless PELMWEB_BUFFER_SALT is set.
constexpr char kBufferSalt[] = "PELMWebBufferSalt";
// Appended to the complete stream address before the digest that becomes the derived key. It is
// the default, in force unless PELMWEB_STREAM_SALT is set.
constexpr char kStreamSalt[] = "PELMWebStreamKeySalt2026";

// The reference digest (OpenSSL), as lower-case hexadecimal.

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Text(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

// The address of a heap block that is freed again: it belongs to nobody, and
// AddressSanitizer reports any read or free of it.
std::string FreedAddress() {
  auto* block = new unsigned char[16];
  // The text is made before the block is freed, while the pointer is still valid to use.
  const std::string text = Text(block);
  delete[] block;
  return text;
}

bool Registered(const std::string& address) {
  const unsigned char* bytes = nullptr;
  // Asks for a size of 0, so the outcome turns on the address being registered and not on how long
  // its buffer is.
  return PELMWebMemoryBufferRegistry::Lookup(KORUnicodeString(address.c_str()), 0, bytes);
}

// An owned buffer of the registry holding `content`; its address text.
std::string RegisterOwned(const std::string& content) {
  auto* bytes = new unsigned char[content.size()];
  content.copy(reinterpret_cast<char*>(bytes), content.size());
  // The final true hands the array to the registry, which frees it on release. A test whose script
  // does not release the buffer has to do so itself.
  return PELMWebMemoryBufferRegistry::Register(bytes, static_cast<int>(content.size()), true).ToUTF8();
}

// The three parts of "stream://SIZE|ADDRESS|MODEL"; nullopt for other text.
struct StreamParts {
  std::string size, address, model;
};
std::optional<StreamParts> Split(const std::string& text) {
  const std::string prefix = "stream://";
  if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::size_t bar1 = text.find('|', prefix.size());
  // A missing first bar is carried on as npos, so one check of bar2 covers both bars.
  const std::size_t bar2 = bar1 == std::string::npos ? bar1 : text.find('|', bar1 + 1);
  if (bar2 == std::string::npos) return std::nullopt;
  return StreamParts{text.substr(prefix.size(), bar1 - prefix.size()), text.substr(bar1 + 1, bar2 - bar1 - 1),
                     text.substr(bar2 + 1)};
}

// Runs `script` in a new headless 3D host; its LoadDocument calls.
std::vector<LoadCall> RunInHost(const std::string& script, const char* containerUrl = "") {
  PELMWebHeadlessHost::Options options;
  options.containerUrl = containerUrl;
  PELMWebHeadlessHost host(options);
  EXPECT_EQ(pelmweb_test::MakeScriptTarget()->RunScript(host.GetViewer(), pelmweb_test::ParseXml(script)), S_OK);
  // A script ends in a single redraw, whether or not it loaded something.
  EXPECT_EQ(host.GetViewer()->GetRedrawCount(), 1);
  // Returned by value, because the host and its record of calls go at the end of this function.
  return host.GetLoadCalls();
}

TEST(PELMWebScriptLoad, ModelAddressAndArguments) {
  const struct {
    const char* container;
    const char* model;
    const char* address;
  } rows[] = {
      {"http://srv/app/", "./m.vzm", "http://srv/app/./m.vzm"},
      {"http://srv/app", "./m.vzm", "http://srv/app./m.vzm"},  // no separator added
      {"http://srv/app/", "../up/m.vzm", "http://srv/app/../up/m.vzm"},
      {"http://srv/app/", "m.vzm", "m.vzm"},
      {"http://srv/app/", "http://other/./m.vzm", "http://other/./m.vzm"},
      {"http://srv/app/", "UID/http/srv/m.vzm.vzm", "UID/http/srv/m.vzm.vzm"},
      {"", "./m.vzm", "./m.vzm"},
      {"http://srv/app/", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.container) + " + " + row.model);
    const auto calls = RunInHost(
        std::string("<S><Load Matrix=\"1,0,0\" TallowenKey=\"tk\">") + row.model + "</Load></S>", row.container);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].address.ToUTF8(), row.address);
    EXPECT_EQ(calls[0].placement.ToUTF8(), "1,0,0");
    EXPECT_EQ(calls[0].key.ToUTF8(), "tk");
    EXPECT_FALSE(calls[0].hasStream);
  }
  // Only "Load" itself is the command.
  EXPECT_TRUE(RunInHost("<S><load>m.vzm</load><LOAD>m.vzm</LOAD></S>").empty());
}

TEST(PELMWebScriptLoad, Base64ModelAndItsKey) {
  // The digest is taken over the Base64 text as written in the script, not over the decoded bytes.
  const std::string zobra = pelmweb_test::ReferenceMd5(std::string(kBase64) + kBufferSalt);
  // A ZOBRAKey that does not match exactly, letter case included, does not stop the load. It only
  // decides which key is handed on: the derived one, or the TallowenKey as written.
  const struct {
    const char* name;
    std::string attributes;
    bool derived;
  } rows[] = {
      {"no ZOBRAKey", "", false},
      {"matching ZOBRAKey", " ZOBRAKey=\"" + zobra + "\"", true},
      {"upper-case ZOBRAKey", " ZOBRAKey=\"" + Upper(zobra) + "\"", false},
      {"other ZOBRAKey", " ZOBRAKey=\"" + pelmweb_test::ReferenceMd5(kBase64) + "\"", false},
      {"ZOBRAKey one digit short", " ZOBRAKey=\"" + zobra.substr(1) + "\"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto calls = RunInHost("<S><Load TallowenKey=\"tk\" Base64Buffer=\"" + std::string(kBase64) + "\"" +
                                     row.attributes + ">./m.vzm</Load></S>",
                                 "http://srv/");
    ASSERT_EQ(calls.size(), 1u);
    const std::string address = calls[0].address.ToUTF8();
    const auto parts = Split(address);
    ASSERT_TRUE(parts) << address;
    // The size of the decoded bytes, not the 20 characters of the Base64 text.
    EXPECT_EQ(parts->size, "13");
    EXPECT_EQ(parts->address.rfind("0x", 0), 0u) << parts->address;
    EXPECT_EQ(parts->model, "http://srv/./m.vzm");
    EXPECT_TRUE(calls[0].hasStream);
    EXPECT_EQ(calls[0].streamBytes, kDecoded);
    // The derived key covers the whole address, including size, bytes address and model, so it can
    // only be computed from the recorded call.
    EXPECT_EQ(calls[0].key.ToUTF8(), row.derived ? pelmweb_test::ReferenceMd5(address + kStreamSalt) : "tk");
    EXPECT_FALSE(Registered(parts->address));  // named only during the load
  }
}

TEST(PELMWebScriptLoad, Base64WinsOverMemoryBuffer) {
  // Its size matches the MemoryBufferSize given below, so this buffer could be loaded by itself;
  // precedence alone decides that it is not.
  const std::string memory = RegisterOwned("other bytes");
  const auto calls = RunInHost("<S><Load Base64Buffer=\"" + std::string(kBase64) + "\" MemoryBuffer=\"" + memory +
                               "\" MemoryBufferSize=\"11\">m.vzm</Load></S>");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].streamBytes, kDecoded);
  const auto parts = Split(calls[0].address.ToUTF8());
  ASSERT_TRUE(parts);
  // The stream names the decoded bytes, which are at an address of their own.
  EXPECT_NE(parts->address, memory);
  EXPECT_TRUE(Registered(memory));  // neither used nor released
  // The script left the buffer registered, so the test releases it; the true result confirms that
  // it was still there.
  EXPECT_TRUE(PELMWebMemoryBufferRegistry::Release(KORUnicodeString(memory.c_str())));
}

TEST(PELMWebScriptLoad, SaltsAreSettings) {
  // Both settings stay in force while the scripts below run, and each replaces its default. The
  // second row shows that a digest made with the default salt no longer matches.
  ScopedEnv buffer("PELMWEB_BUFFER_SALT", "site buffer salt");
  ScopedEnv stream("PELMWEB_STREAM_SALT", "site stream salt");
  const struct {
    const char* name;
    std::string zobra;
    bool derived;
  } rows[] = {
      {"digest with the site's salt", pelmweb_test::ReferenceMd5(std::string(kBase64) + "site buffer salt"), true},
      {"digest with the default salt", pelmweb_test::ReferenceMd5(std::string(kBase64) + kBufferSalt), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto calls = RunInHost("<S><Load TallowenKey=\"tk\" Base64Buffer=\"" + std::string(kBase64) +
                                 "\" ZOBRAKey=\"" + row.zobra + "\">m.vzm</Load></S>");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].key.ToUTF8(),
              row.derived ? pelmweb_test::ReferenceMd5(calls[0].address.ToUTF8() + "site stream salt") : "tk");
  }
}

TEST(PELMWebScriptLoad, DerivedKeyFollowsTheBytesAddress) {
  // The second load runs while the first one's bytes are still alive, so the
  // two buffers are at different addresses.
  const std::string script = "<S><Load Base64Buffer=\"" + std::string(kBase64) + "\" ZOBRAKey=\"" +
                             pelmweb_test::ReferenceMd5(std::string(kBase64) + kBufferSalt) + "\">m.vzm</Load></S>";
  PELMWebHeadlessHost host;
  KORPtr<KORIWebScript> target = pelmweb_test::MakeScriptTarget();
  // Lets the loader start one inner run. Without this flag each load would begin another without
  // end.
  bool nested = false;
  host.SetLoader([&](KORVizViewer* viewer, const KORUnicodeString&, const KORUnicodeString&, const KORUnicodeString&) {
    if (!nested) {
      nested = true;
      // Runs inside the outer LoadDocument call, before the outer command can let its bytes go.
      target->RunScript(viewer, pelmweb_test::ParseXml(script));
    }
    return S_OK;
  });
  EXPECT_EQ(target->RunScript(host.GetViewer(), pelmweb_test::ParseXml(script)), S_OK);
  const auto& calls = host.GetLoadCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[0].address, calls[1].address);
  // Both loads have the same Base64 text, ZOBRAKey and model, so the difference in the keys comes
  // from the bytes address in the stream address.
  EXPECT_NE(calls[0].key, calls[1].key);
  for (const LoadCall& call : calls)
    EXPECT_EQ(call.key.ToUTF8(), pelmweb_test::ReferenceMd5(call.address.ToUTF8() + kStreamSalt));
}

TEST(PELMWebScriptLoad, MemoryBufferOnlyWhenRegisteredAndWithinItsSize) {
  constexpr char kContent[] = "hello world";
  enum Name { kAsRegistered, kUpperWithoutPrefix, kFreed };
  // The buffer holds 11 bytes, so 12 is the first size refused. "99999999999" does not fit in a
  // 32-bit int and must not wrap round to a usable value; "11abc" must not pass on its leading
  // digits.
  const struct {
    const char* name;
    Name address;
    const char* size;
    bool loads;
    const char* bytes;
  } rows[] = {
      {"whole buffer", kAsRegistered, "11", true, "hello world"},
      {"a smaller size", kAsRegistered, "5", true, "hello"},
      {"address in upper case without 0x", kUpperWithoutPrefix, "11", true, "hello world"},
      {"size above the registered one", kAsRegistered, "12", false, ""},
      {"size far above", kAsRegistered, "99999999999", false, ""},
      {"negative size", kAsRegistered, "-1", false, ""},
      {"size not a number", kAsRegistered, "11abc", false, ""},
      {"size absent", kAsRegistered, "", false, ""},
      {"address never registered", kFreed, "4", false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string registered = RegisterOwned(kContent);
    std::string memory = registered;
    // Drops the two characters "0x" and turns the hexadecimal letters to upper case, which still
    // names the same address.
    if (row.address == kUpperWithoutPrefix) memory = Upper(registered.substr(2));
    // The buffer made above stays registered but is not named by the script, so it has to survive
    // this row.
    if (row.address == kFreed) memory = FreedAddress();
    // An empty size in the row leaves the attribute out altogether instead of writing an empty
    // one.
    const std::string size = *row.size ? std::string(" MemoryBufferSize=\"") + row.size + "\"" : std::string();
    const auto calls = RunInHost(
        "<S><Load TallowenKey=\"tk\" MemoryBuffer=\"" + memory + "\"" + size + ">./m.vzm</Load></S>", "http://srv/");
    if (row.loads) {
      ASSERT_EQ(calls.size(), 1u);
      // The stream address repeats the buffer address as the script spelled it, so the upper-case
      // row expects it without "0x".
      EXPECT_EQ(calls[0].address.ToUTF8(), "stream://" + std::string(row.size) + "|" + memory + "|http://srv/./m.vzm");
      EXPECT_EQ(calls[0].streamBytes, row.bytes);
      EXPECT_EQ(calls[0].key.ToUTF8(), "tk");
      EXPECT_FALSE(Registered(registered));  // released by the command
    } else {
      EXPECT_TRUE(calls.empty());
      // A refused load must not release the buffer. The true result proves that it was still
      // registered, and the call frees it before the next row.
      EXPECT_TRUE(PELMWebMemoryBufferRegistry::Release(KORUnicodeString(registered.c_str())));
    }
  }
}

TEST(PELMWebScriptLoad, BufferKeptByItsOwnerIsLoadedButNotFreed) {
  unsigned char bytes[] = {'a', 'b', 'c'};
  // The final false leaves ownership with the test. The bytes are a local array, so freeing them
  // through the registry would be an error.
  const std::string address = PELMWebMemoryBufferRegistry::Register(bytes, 3, false).ToUTF8();
  const auto calls = RunInHost("<S><Load MemoryBuffer=\"" + address + "\" MemoryBufferSize=\"3\">m.vzm</Load></S>");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].streamBytes, "abc");
  // The entry is still there after the load, and it has to go before the array does at the end of
  // the test.
  EXPECT_TRUE(PELMWebMemoryBufferRegistry::Unregister(KORUnicodeString(address.c_str())));
}

TEST(PELMWebScriptLoad, WrittenStreamAddressReadsNothing) {
  const std::string unrelated = RegisterOwned("unrelated");
  // Looks like the address the command builds for a buffer, but it comes from the script's text.
  // Its address part names a freed block, so a read there is reported under AddressSanitizer.
  const std::string written = "stream://9|" + FreedAddress() + "|m.vzm";
  const auto calls = RunInHost("<S><Load>" + written + "</Load></S>");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].address.ToUTF8(), written);
  // The text is handed on unchanged as an ordinary address, and no bytes are attached to it.
  EXPECT_FALSE(calls[0].hasStream);
  EXPECT_TRUE(Registered(unrelated));  // a load without buffer releases nothing
  EXPECT_TRUE(PELMWebMemoryBufferRegistry::Release(KORUnicodeString(unrelated.c_str())));
}

}  // namespace

// A viewer that does not answer KORIWebLetter.
class LoadTestViewerWithoutLetter final : public KORViz3DViewer {
  KOR_DECLARE_CLASS(LoadTestViewerWithoutLetter)
 public:
  LoadTestViewerWithoutLetter() = default;
  using KORBaseUnknown::QueryInterface;
  HRESULT QueryInterface(const KORIID& iid, void** out) override {
    // Refuses just this one interface and clears the output pointer; other requests, and a null
    // out, go to the base class, so the viewer otherwise behaves as usual.
    if (out != nullptr && iid == KORIWebLetter::ClassId()) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return KORViz3DViewer::QueryInterface(iid, out);
  }

 private:
  ~LoadTestViewerWithoutLetter() override = default;
};
KOR_IMPLEMENT_CLASS(LoadTestViewerWithoutLetter, KORTypeOfClassImplementation, KORViz3DViewer, "KORNull")

namespace {

TEST(PELMWebScriptLoad, WithoutLetterOrLoader) {
  // One buffer serves both halves. The first must leave it registered, or the second would have
  // nothing to load or release.
  const std::string memory = RegisterOwned("abc");
  const std::string script = "<S><Load MemoryBuffer=\"" + memory + "\" MemoryBufferSize=\"3\">m.vzm</Load></S>";

  // No letter: nothing is loaded or released, and the script goes on.
  auto bare = KORPtr<LoadTestViewerWithoutLetter>::Adopt(new LoadTestViewerWithoutLetter());
  EXPECT_EQ(pelmweb_test::MakeScriptTarget()->RunScript(bare.Get(), pelmweb_test::ParseXml(script)), S_OK);
  // The redraw shows that the script ran to its end although the Load could not be carried out.
  EXPECT_EQ(bare->GetRedrawCount(), 1);
  EXPECT_TRUE(Registered(memory));

  // A letter whose load fails: the buffer is released all the same.
  auto viewer = KORPtr<KORViz3DViewer>::Adopt(new KORViz3DViewer());
  // No loader is set on this letter, so its load fails, but the call is still recorded and can be
  // counted below.
  PELMWebViewerLetter* letter = PELMWebViewerLetter::Of(viewer.Get());
  EXPECT_EQ(pelmweb_test::MakeScriptTarget()->RunScript(viewer.Get(), pelmweb_test::ParseXml(script)), S_OK);
  ASSERT_EQ(letter->GetLoadCalls().size(), 1u);
  EXPECT_FALSE(Registered(memory));
}

}  // namespace
