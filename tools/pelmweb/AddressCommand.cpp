// pelmweb uid URL / pelmweb url UID: converts a model's web address to its
// UID and back; --parts prints the pieces the viewer reads out of a UID.
#include <cstdio>
#include <memory>
#include <string>

#include "KORUnicodeString.h"
#include "PELMWebViewerTools.h"
#include "PelmwebCommand.h"
#include "ToolIo.h"

namespace {

using T = PELMWebViewerTools;

// Filled in by the command-line parser and read later by RunUid or RunUrl; address holds a web
// address for the one and a UID for the other.
struct Options {
  std::string address;
  bool parts = false;
};

// A part whose getter failed shows as "(none)", while one that succeeded with an empty value shows
// as a bare label. The longest labels have 9 characters, so the 10-column field keeps a space
// before the value.
void PrintPart(const char* label, HRESULT rc, const KORUnicodeString& value) {
  std::printf("%-10s%s\n", label, SUCCEEDED(rc) ? value.ConvertToChar() : "(none)");
}

// The parts are fetched independently, so one that fails does not stop the rest. Only the nickname
// is worked out here, from the path and the type.
void PrintParts(const KORUnicodeString& uid) {
  KORUnicodeString protocol, server, path, type, base, nickname, args;
  PrintPart("protocol", T::GetProtocolFromUID(uid, protocol), protocol);
  PrintPart("server", T::GetServerFromUID(uid, server), server);
  const HRESULT pathRc = T::GetPathFromUID(uid, path);
  PrintPart("path", pathRc, path);
  const HRESULT typeRc = T::GetTypeFromUID(uid, type);
  PrintPart("type", typeRc, type);
  PrintPart("base name", T::GetURLBaseName(uid, base), base);
  // The nickname is the model's file name without the UID's type suffix and
  // without its own extension.
  HRESULT nickRc = E_FAIL;
  // With path "a/gear.asm.wrl" and type "wrl", the name is "gear.asm.wrl", cut is 12 - 4 = 8,
  // which leaves "gear.asm", and dropping the last extension gives "gear".
  if (SUCCEEDED(pathRc)) {
    KORUnicodeString name = path;
    const int slash = name.SearchSubString("/", 0, KORSearchBackward);
    if (slash >= 0) name = name.SubString(slash + 1, name.GetLengthInChar() - slash - 1);
    const KORUnicodeString suffix = "." + type;
    const int cut = name.GetLengthInChar() - suffix.GetLengthInChar();
    // The cut > 0 test comes before SubString, so a name shorter than the suffix never yields a
    // negative start.
    if (SUCCEEDED(typeRc) && cut > 0 && name.SubString(cut, suffix.GetLengthInChar()) == suffix)
      name = name.SubString(0, cut);
    const int dot = name.SearchSubString(".", 0, KORSearchBackward);
    // A name whose only dot comes first gives an empty nickname, still printed as a success.
    nickname = dot >= 0 ? name.SubString(0, dot) : name;
    nickRc = S_OK;
  }
  PrintPart("nickname", nickRc, nickname);
  PrintPart("arguments", T::GetArgsFromUID(uid, args), args);
}

int RunUid(const Options& o) {
  KORUnicodeString uid;
  if (FAILED(T::BuildUIDFromURL(o.address.c_str(), uid))) {
    // A "?" before the "/" that ends the server begins the server's arguments.
    const std::size_t server = o.address.find("://");
    // Searching from server + 3 skips the slashes of "://"; without "://" the result is npos and
    // the general message is used.
    const std::size_t question = server == std::string::npos ? server : o.address.find('?', server + 3);
    if (question != std::string::npos && question < o.address.find('/', server + 3))
      std::fprintf(stderr, "pelmweb uid: a \"?\" before the first \"/\" after the server begins its arguments, "
                           "so the address has no path: %s\n", o.address.c_str());
    else
      std::fprintf(stderr, "pelmweb uid: not a web address (protocol://server/path): %s\n", o.address.c_str());
    return kExitFailure;
  }
  std::printf("%s\n", uid.ConvertToChar());
  if (o.parts) PrintParts(uid);
  return FinishOutput("uid") ? kExitOk : kExitFailure;
}

int RunUrl(const Options& o) {
  const KORUnicodeString uid(o.address.c_str());
  KORUnicodeString url;
  if (FAILED(T::BuildURLFromUID(uid, url))) {
    std::fprintf(stderr, "pelmweb url: not the UID of an http or https address: %s\n", o.address.c_str());
    return kExitFailure;
  }
  std::printf("%s\n", url.ConvertToChar());
  // The parts come from the UID as typed, not from the rebuilt address.
  if (o.parts) PrintParts(uid);
  return FinishOutput("url") ? kExitOk : kExitFailure;
}

PelmwebCommand uid("uid", "Convert a model's web address to its UID", [](CLI::App& app) {
  // The options bind to the fields of this object and are written during parsing, after this
  // function has returned; the returned action's copy of the pointer keeps them alive until then.
  auto o = std::make_shared<Options>();
  app.add_option("URL", o->address, "web address of the model")->required();
  app.add_flag("--parts", o->parts, "also print protocol, server, path, type, base name, nickname and arguments");
  return [o] { return RunUid(*o); };
});

PelmwebCommand url("url", "Convert a model's UID back to its web address", [](CLI::App& app) {
  auto o = std::make_shared<Options>();
  app.add_option("UID", o->address, "UID of the model (UID/protocol/server/path.type[?arguments])")->required();
  app.add_flag("--parts", o->parts, "also print protocol, server, path, type, base name, nickname and arguments");
  return [o] { return RunUrl(*o); };
});

}  // namespace
