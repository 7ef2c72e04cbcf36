/*
 * Takes apart and rebuilds the texts that name a model, and fetches the bytes behind them.
 * BuildUIDFromURL and BuildURLFromUID are counterparts: the first appends a type suffix after the
 * encoded path, the second reads the fields back through the protocol, server and path getters and
 * cuts that suffix off, so a change to one needs a matching change in the other. GetType and
 * GetBaseName choose between address rules and file rules with IsUID and IsHttpFile. Content comes
 * through KORHttpClient for web addresses and otherwise through ReadWholeFile, which has
 * GetLocalFileSize check the path first; both routes report to a PELMWebProgress and hand the
 * caller an array to free.
 */
#include "PELMWebViewerTools.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "KORDlgDocument.h"
#include "KORDlgNotify.h"
#include "KORFile.h"
#include "KORHttpClient.h"
#include "KORMsgCatalog.h"
#include "KORSystem.h"
#include "PELMWebHugePages.h"
#include "PELMWebProgress.h"
#include "PELMWebViewerBase64.h"
#include "PELMWebViewerDataMember.h"

namespace {

// Positions of the first occurrence at or after `from`, and of the last one.
int First(const KORUnicodeString& text, const char* what, int from = 0) {
  return text.SearchSubString(KORUnicodeString(what), from, KORSearchForward);
}
int Last(const KORUnicodeString& text, const char* what) {
  return text.SearchSubString(KORUnicodeString(what), 0, KORSearchBackward);
}

// The text from `start` to the end.
KORUnicodeString From(const KORUnicodeString& text, int start) {
  return text.SubString(start, text.GetLengthInChar() - start);
}

// True when `text` begins with `prefix` as the framework's comparison sees it
// (letter case of ASCII letters ignored, as for URL schemes).
bool BeginsWith(const KORUnicodeString& text, const char* prefix) {
  const KORUnicodeString p(prefix);
  // The length is tested first, so SubString is not asked for more characters than `text` has.
  return text.GetLengthInChar() >= p.GetLengthInChar() && text.SubString(0, p.GetLengthInChar()).Compare(p) > 0;
}

// Cuts `name` at its last "." (the whole name when it has none).
KORUnicodeString WithoutExtension(const KORUnicodeString& name) {
  const int dot = Last(name, ".");
  // Only the last "." counts: "part.v2.vzm" gives "part.v2", and ".vzm" gives an empty text.
  return dot < 0 ? name : name.SubString(0, dot);
}

// Reads the whole local file at `path` into a new array (delete[]). Sizes
// are 32-bit: an empty file, or one of 2 GiB or more, fails. One allocation
// of the size the file has when it is opened, filled by large reads straight
// from the file; a file that shrinks meanwhile gives what could be read, one
// that grows gives its first `size` bytes. A read error fails.
// Why a file of `bytes` bytes is too large for a model of at most `maxBytes`.
std::string SizeOverLimit(long long bytes, long long maxBytes) {
  // Callers come here after either bound was passed. When `maxBytes` was not the one, the 32-bit
  // length was, which happens only if a caller passes a `maxBytes` above INT32_MAX.
  return "the file has " + std::to_string(bytes) + " bytes, more than " +
         (bytes > maxBytes ? "the limit of " + std::to_string(maxBytes) : "a model can have (2 GiB - 1)");
}

// The outputs are set only at the very end, so a failure leaves them as the caller prepared them.
// Until then the array belongs to a unique_ptr, which frees it on each early return; the file
// handle has no such owner and must be closed by hand on each path after the open.
HRESULT ReadWholeFile(const char* path, unsigned char*& buffer, int& size, std::string* reason, long long maxBytes) {
  const auto fail = [reason](const std::string& why) {
    if (reason != nullptr) *reason = why;
    return E_FAIL;
  };
  // Only a regular file: opening a FIFO would wait for a writer for ever,
  // and a device never ends.
  int checked = 0;
  // The size found here is not used further. The file may change before it is opened, so the size
  // is taken again from the open handle and tested against the same limits.
  if (FAILED(PELMWebViewerTools::GetLocalFileSize(path, checked, reason, maxBytes))) return E_FAIL;
  KORFileHandle file = nullptr;
  if (FAILED(KORFOpen(path, "rb", file))) return fail("cannot be opened");
  long long fileSize = 0;
  if (FAILED(KORFSize(file, fileSize)) || fileSize <= 0) {
    KORFClose(file);
    return fail("the file is empty");
  }
  if (fileSize > maxBytes || fileSize > INT32_MAX) {
    KORFClose(file);
    return fail(SizeOverLimit(fileSize, maxBytes));
  }
  // Not value-initialised: every byte handed out is one that was read.
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[static_cast<std::size_t>(fileSize)]);
  if (!bytes) {
    KORFClose(file);
    return fail("no memory for the file");
  }
  PELMWebHugePages::Advise(bytes.get(), static_cast<std::size_t>(fileSize));
  // Read in blocks, so that a slow disk shows how far it has come.
  constexpr long long kBlock = 8LL << 20;
  PELMWebProgress progress("read", path, fileSize);
  long long done = 0;
  HRESULT rc = S_OK;
  bool cancelled = false;
  while (done < fileSize) {
    long long got = 0;
    // Each read asks for 8 MiB or what is left, whichever is less: a file of 20 MiB takes reads of
    // 8, 8 and 4 MiB. A read may also give less, since `done` grows by what really arrived.
    rc = KORFRead(file, bytes.get() + done, std::min(fileSize - done, kBlock), got);
    // Without the stop on `got <= 0`, a file that became shorter after it was measured would keep
    // this loop running for ever.
    if (FAILED(rc) || got <= 0) break;
    done += got;
    // A false answer means the user's side wants to stop. It counts even after the last block, in
    // which case the complete content is dropped too.
    if (!progress.Report(done)) {
      cancelled = true;
      break;
    }
  }
  KORFClose(file);
  if (cancelled) return fail("cancelled");
  // An error in a later block fails the whole read, even though earlier blocks arrived; a short
  // file without an error is accepted with the bytes it gave.
  if (FAILED(rc) || done <= 0) return fail("a read error");
  progress.Finish(true);
  buffer = bytes.release();
  size = static_cast<int>(done);
  return S_OK;
}

}  // namespace

// The text is built in a local copy, so `result` may be the same object as `address` or
// `argument`. Adding "x=1" to "a.vzm" gives "a.vzm?x=1", and adding "y=2" to that gives
// "a.vzm?x=1&y=2".
HRESULT PELMWebViewerTools::AddArgToUID(const KORUnicodeString& address, const KORUnicodeString& argument,
                                        KORUnicodeString& result) {
  KORUnicodeString out = address;
  out += First(address, "?") >= 0 ? "&" : "?";
  out += argument;
  result = std::move(out);
  return S_OK;
}

HRESULT PELMWebViewerTools::BuildUIDFromURL(const KORUnicodeString& url, KORUnicodeString& uid) {
  uid = "UID/";
  const int scheme = First(url, "://");
  if (scheme < 0) return E_FAIL;
  uid += url.SubString(0, scheme);
  uid += "/";
  const int serverStart = scheme + 3;
  const int serverEnd = First(url, "/", serverStart);
  if (serverEnd < 0) return E_FAIL;
  // A "?" before that "/" begins the server's arguments ("http://srv?x/a"):
  // the server has no path after it, and the UID could not be read back.
  const int serverQuestion = First(url, "?", serverStart);
  if (serverQuestion >= 0 && serverQuestion < serverEnd) return E_FAIL;
  uid += url.SubString(serverStart, serverEnd - serverStart);
  uid += "/";

  // Path segments; every "/" after the server ends one, up to the argument
  // part: the arguments follow the "?" unchanged, so a "/" in them
  // ("?file=a/b.vzm") separates nothing.
  int segment = serverEnd + 1;
  bool firstSegment = true;
  const int arguments = First(url, "?", segment);
  // Each round copies one segment and moves `segment` past its "/". For "a/b.vzm" the loop copies
  // "a" and leaves "b.vzm" to the code below, which handles the part without a closing "/".
  for (int slash = First(url, "/", segment); slash >= 0 && (arguments < 0 || slash < arguments);
       slash = First(url, "/", segment)) {
    if (!firstSegment) uid += "%2F";
    uid += url.SubString(segment, slash - segment);
    firstSegment = false;
    segment = slash + 1;
  }
  // The last segment needs its separator only if the loop wrote one before it; a path of a single
  // segment gets no "%2F".
  if (!firstSegment) uid += "%2F";
  const int question = First(url, "?", segment);
  const int lastEnd = question >= 0 ? question : url.GetLengthInChar();
  uid += url.SubString(segment, lastEnd - segment);

  // The type suffix: the last extension anywhere in the address.
  const int dot = Last(url, ".");
  if (dot > 0) {
    // A "?" after the "." ends the type; if the "." lies behind the "?", the type runs to the end
    // of the address.
    const int typeEnd = (question >= 0 && question > dot) ? question : url.GetLengthInChar();
    uid += ".";
    uid += url.SubString(dot + 1, typeEnd - dot - 1);
  }
  if (question >= 0) uid += From(url, question);
  return S_OK;
}

// The fields are read into empty local texts, which matters for the path because GetPathFromUID
// appends. `url` is set only on success.
HRESULT PELMWebViewerTools::BuildURLFromUID(const KORUnicodeString& uid, KORUnicodeString& url) {
  KORUnicodeString protocol, server, path;
  if (FAILED(GetProtocolFromUID(uid, protocol))) return E_FAIL;
  if (protocol != "http" && protocol != "https") return E_FAIL;
  if (FAILED(GetServerFromUID(uid, server)) || FAILED(GetPathFromUID(uid, path))) return E_FAIL;
  // No UID of a web address has a "?" in its server field.
  if (First(server, "?") >= 0) return E_FAIL;
  KORUnicodeString out = protocol + "://" + server + "/" + path;
  const int dot = Last(out, ".");
  if (dot >= 0) {
    // The arguments have not been added yet, so a "?" here can only come from a decoded field,
    // such as "%3F" in the path. What follows it is kept.
    const int question = First(out, "?");
    if (question >= 0 && question > dot) {
      out.Remove(dot, question - dot);
    } else {
      out.Remove(dot, out.GetLengthInChar() - dot);
    }
  }
  const int uidQuestion = First(uid, "?");
  // The arguments are copied from the UID without decoding, just as BuildUIDFromURL put them in
  // unchanged.
  if (uidQuestion >= 0) out += From(uid, uidQuestion);
  url = std::move(out);
  return S_OK;
}

HRESULT PELMWebViewerTools::GetProtocolFromUID(const KORUnicodeString& uid, KORUnicodeString& protocol) {
  if (!IsUID(uid)) return E_FAIL;
  // The search starts at 4, the length of "UID/", so this finds the "/" that closes the protocol.
  // In "UID/http/srv/a" it is at 8 and the protocol is characters 4 to 7.
  const int slash = First(uid, "/", 4);
  if (slash < 0) return E_FAIL;
  protocol = uid.SubString(4, slash - 4);
  return S_OK;
}

// The server lies between the second and the third "/". The "UID/" prefix is not tested here, so a
// caller that may hold another kind of text has to test it first, as BuildURLFromUID does by
// asking for the protocol.
HRESULT PELMWebViewerTools::GetServerFromUID(const KORUnicodeString& uid, KORUnicodeString& server) {
  const int open = First(uid, "/", 4);
  if (open < 0) return E_FAIL;
  const int close = First(uid, "/", open + 1);
  if (close < 0) return E_FAIL;
  server = uid.SubString(open + 1, close - open - 1);
  return S_OK;
}

HRESULT PELMWebViewerTools::GetPathFromUID(const KORUnicodeString& uid, KORUnicodeString& path) {
  KORUnicodeString server;
  // This call is also the check that both "/" exist; the two searches below rely on it and do not
  // test their results.
  if (FAILED(GetServerFromUID(uid, server))) return E_FAIL;
  const int open = First(uid, "/", 4);
  const int start = First(uid, "/", open + 1) + 1;
  const int question = First(uid, "?");
  // A "?" inside the protocol or server field ends nothing: the path is
  // then empty rather than a negative span.
  const int end = question >= start ? question : (question >= 0 ? start : uid.GetLengthInChar());
  URLdecode(uid.SubString(start, end - start), path);
  return S_OK;
}

HRESULT PELMWebViewerTools::GetTypeFromUID(const KORUnicodeString& address, KORUnicodeString& type) {
  int dot = Last(address, ".");
  const int question = First(address, "?");
  // The last "/" of the path: one in the argument part separates nothing.
  const int slash = question < 0
                        ? Last(address, "/")
                        : address.SubString(0, question).SearchSubString(KORUnicodeString("/"), 0, KORSearchBackward);
  if (dot < 0 || dot <= slash) return E_FAIL;
  if (question < 0) {
    type = From(address, dot + 1);
    return S_OK;
  }
  if (question < dot) {
    dot = address.SubString(0, question).SearchSubString(KORUnicodeString("."), 0, KORSearchBackward);
    if (dot < 0) return E_FAIL;
  }
  type = address.SubString(dot + 1, question - dot - 1);
  return S_OK;
}

HRESULT PELMWebViewerTools::GetArgsFromUID(const KORUnicodeString& address, KORUnicodeString& args) {
  const int question = First(address, "?");
  if (question < 0) return E_FAIL;
  args = From(address, question + 1);
  return S_OK;
}

// The search runs on lower-cased copies, but the value is cut from the original arguments so that
// its letter case survives. This relies on ToLower keeping the number of characters, because
// positions from one text are used in the other.
HRESULT PELMWebViewerTools::GetArgFromName(const KORUnicodeString& address, const KORUnicodeString& name,
                                           KORUnicodeString& value) {
  value = KORUnicodeString();
  KORUnicodeString lowerAddress = address;
  lowerAddress.ToLower();
  KORUnicodeString lowerName = name;
  lowerName.ToLower();
  const int question = First(lowerAddress, "?");
  if (question < 0) return E_FAIL;
  const KORUnicodeString lowerArgs = From(lowerAddress, question + 1);
  const int match = lowerArgs.SearchSubString(lowerName, 0, KORSearchForward);
  if (match < 0) return E_FAIL;
  KORUnicodeString args;
  GetArgsFromUID(address, args);
  // The added 1 passes the "=" after the name. For "File=a.vzm&x=1" and the name "file", the match
  // is at 0, the value starts at 5 and the "&" at 10 ends it, giving "a.vzm".
  const int start = match + lowerName.GetLengthInChar() + 1;
  const int amp = First(lowerArgs, "&", match);
  const int end = amp >= 0 ? amp : lowerArgs.GetLengthInChar();
  // An argument with nothing after its "=" leaves the value empty and still succeeds.
  if (end > start) value = args.SubString(start, end - start);
  return S_OK;
}

HRESULT PELMWebViewerTools::GetType(const KORUnicodeString& address, KORUnicodeString& type) {
  if (IsUID(address) || IsHttpFile(address)) return GetTypeFromUID(address, type);
  return GetExtensionFromPath(address, type);
}

HRESULT PELMWebViewerTools::GetExtensionFromPath(const KORUnicodeString& path, KORUnicodeString& extension) {
  const int dot = Last(path, ".");
  if (dot < 0) return E_FAIL;
  extension = From(path, dot + 1);
  return S_OK;
}

HRESULT PELMWebViewerTools::GetExtensionFromStream(const KORUnicodeString& stream, KORUnicodeString& extension) {
  return GetExtensionFromPath(stream, extension);
}

HRESULT PELMWebViewerTools::GetBaseName(const KORUnicodeString& address, KORUnicodeString& baseName) {
  if (IsUID(address) || IsHttpFile(address)) return GetURLBaseName(address, baseName);
  return GetFileBaseName(address, baseName);
}

HRESULT PELMWebViewerTools::GetURLBaseName(const KORUnicodeString& address, KORUnicodeString& baseName) {
  const int question = First(address, "?");
  const int slash = question >= 0
                        ? address.SubString(0, question).SearchSubString(KORUnicodeString("/"), 0, KORSearchBackward)
                        : Last(address, "/");
  if (slash < 0) return E_FAIL;
  baseName = From(address, slash + 1);
  return S_OK;
}

HRESULT PELMWebViewerTools::GetFileBaseName(const KORUnicodeString& path, KORUnicodeString& fileName) {
  int system = 0;
  KORGetOperatingSystem(system);
  // Only the system value 1 selects the backslash; any other one, including the 0 set above,
  // selects "/".
  const int separator = Last(path, system == 1 ? "\\" : "/");
  // A bare file name without a separator fails here, and GetNicknameFromFile fails with it.
  if (separator < 0) return E_FAIL;
  fileName = From(path, separator + 1);
  return S_OK;
}

HRESULT PELMWebViewerTools::GetNicknameFromFile(const KORUnicodeString& path, KORUnicodeString& nickname) {
  KORUnicodeString name;
  if (FAILED(GetFileBaseName(path, name))) return E_FAIL;
  nickname = WithoutExtension(name);
  return S_OK;
}

HRESULT PELMWebViewerTools::GetNicknameFromStream(const KORUnicodeString& stream, KORUnicodeString& nickname) {
  const int separator = std::max(Last(stream, "/"), Last(stream, "\\"));
  if (separator < 0) return E_FAIL;
  nickname = WithoutExtension(From(stream, separator + 1));
  return S_OK;
}

bool PELMWebViewerTools::IsUID(const KORUnicodeString& text) { return text.SubString(0, 4) == "UID/"; }

bool PELMWebViewerTools::IsHttpFile(const KORUnicodeString& text) {
  int kind = 0;
  if (SUCCEEDED(KORPathType(text.ConvertToChar(), kind, 0)) && kind == 2) return true;
  return BeginsWith(text, "https://");
}

bool PELMWebViewerTools::IsStream(const KORUnicodeString& text) { return BeginsWith(text, "stream://"); }

bool PELMWebViewerTools::IsASM(const KORUnicodeString& type) {
  KORUnicodeString lower = type;
  lower.ToLower();
  return lower == "korpslayout" || lower == "korproduct" || lower == "part_list";
}

// Each escape becomes one character on its own, from 0 to 255, with no joining of UTF-8 sequences:
// "%C3%A9" gives two characters here and a single one in URLdecodeUTF8. The result is appended
// while the input is being read, so the two arguments must be different objects.
void PELMWebViewerTools::URLdecode(const KORUnicodeString& encoded, KORUnicodeString& decoded) {
  const int n = encoded.GetLengthInChar();
  for (int i = 0; i < n; ++i) {
    const KORUnicodeChar c = encoded[i];
    if (c.Unit() == u'+') {
      decoded += KORUnicodeChar(u' ');
    } else if (c.Unit() != u'%') {
      decoded += c;
    } else {
      // "ab%4" gives "ab": what was decoded so far stays in the output.
      if (n - i - 1 < 2) return;  // an incomplete escape ends the text
      const int high = getHexLetterValue(encoded[i + 1]);
      if (high < 0) {
        i += 1;  // drop "%" and the bad digit
        continue;
      }
      const int low = getHexLetterValue(encoded[i + 2]);
      i += 2;
      if (low < 0) continue;  // drop "%" and both digits
      // For "%2F" the digits are 2 and 15, and 2 * 16 + 15 = 47 is "/".
      decoded += KORUnicodeChar(static_cast<char16_t>(high * 16 + low));
    }
  }
}

void PELMWebViewerTools::URLdecodeUTF8(const KORUnicodeString& encoded, KORUnicodeString& decoded) {
  // The output takes the input first, so that each early return below leaves the undecoded text in
  // it.
  decoded = encoded;
  const std::string narrow = encoded.ToUTF8();
  if (narrow.empty()) return;
  auto hex = [](char c) { return PELMWebViewerTools::getHexLetterValue(KORUnicodeChar(c)); };
  // The bytes are collected before any conversion, because one character may be spread over
  // several escapes. Characters written without an escape pass through as their own UTF-8 bytes.
  std::string bytes;
  bytes.reserve(narrow.size());
  for (std::size_t i = 0; i < narrow.size(); ++i) {
    const char c = narrow[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%') {
      if (narrow.size() - i - 1 < 2) return;
      const int high = hex(narrow[i + 1]);
      const int low = hex(narrow[i + 2]);
      if (high < 0 || low < 0) return;
      bytes.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  // The text ends at its first zero byte.
  const std::size_t zero = bytes.find('\0');
  if (zero != std::string::npos) bytes.resize(zero);
  decoded.BuildFromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}

int PELMWebViewerTools::getHexLetterValue(KORUnicodeChar c) {
  const char16_t u = c.Unit();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

KORListValKORUnicodeString PELMWebViewerTools::tokenize(const KORUnicodeString& text,
                                                        const KORUnicodeString& separator) {
  KORListValKORUnicodeString tokens;
  // An empty separator would never move `start` forward in the loop below.
  if (separator.GetLengthInChar() == 0) {
    tokens.Append(text);
    return tokens;
  }
  int start = 0;
  for (int at = text.SearchSubString(separator, 0); at >= 0; at = text.SearchSubString(separator, start)) {
    tokens.Append(text.SubString(start, at - start));
    start = at + separator.GetLengthInChar();
    if (start > text.GetLengthInChar()) break;
  }
  // What follows the last separator is added even when it is empty, so there is one piece more
  // than separators: "a,,b" gives "a", "" and "b", and "a," gives "a" and "".
  tokens.Append(From(text, start));
  return tokens;
}

HRESULT PELMWebViewerTools::GetLocalFileSize(const char* path, int& size, std::string* reason, long long maxBytes) {
  const auto fail = [reason](const std::string& why) {
    if (reason != nullptr) *reason = why;
    return E_FAIL;
  };
  struct stat info {};
  if (path == nullptr) return fail("no file named");
  // stat follows symbolic links, so a link to a regular file passes the test below. Nothing is
  // opened, so a FIFO cannot block here.
  if (::stat(path, &info) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  const long long bytes = info.st_size;
  if (bytes <= 0) return fail("the file is empty");
  if (bytes > maxBytes || bytes > INT32_MAX) return fail(SizeOverLimit(bytes, maxBytes));
  size = static_cast<int>(bytes);
  return S_OK;
}

HRESULT PELMWebViewerTools::GetFileContent(const KORUnicodeString& address, unsigned char*& buffer, int& size) {
  return GetFileContent(address, buffer, size, nullptr);
}

HRESULT PELMWebViewerTools::GetFileContent(const KORUnicodeString& address, unsigned char*& buffer, int& size,
                                           std::string* reason) {
  return GetFileContent(address, buffer, size, reason, INT32_MAX);
}

// The other overloads end here. Only a leading "." and the two web prefixes are treated specially;
// a UID would be taken for a file path, so it has to be turned into a web address beforehand.
HRESULT PELMWebViewerTools::GetFileContent(const KORUnicodeString& address, unsigned char*& buffer, int& size,
                                           std::string* reason, long long maxBytes) {
  buffer = nullptr;
  size = 0;
  KORUnicodeString a = address;
  if (a.SubString(0, 1) == ".") {
    const KORUnicodeString container = PELMWebViewerDataMember::GetContainerUrl();
    if (container.IsEmpty()) {
      if (reason != nullptr) *reason = "a relative address, and no container address";
      return E_FAIL;
    }
    // The texts are joined with nothing between them, and this comes before the web test because
    // the container's address decides whether the model is downloaded or read from disk.
    a = container + a;
  }
  if (BeginsWith(a, "http://") || BeginsWith(a, "https://")) {
    KORHttpClient client(nullptr, 1, 1);
    char* answer = nullptr;
    int answerSize = 0;
    const std::string url = a.ToUTF8();
    PELMWebProgress progress("download", url);
    client.SetProgressCallback(progress.HttpCallback());
    // The limit has to be set before Get, which is the call that receives the answer.
    client.SetMaxAnswerBytesOfClient(maxBytes);
    if (FAILED(client.Get(url.c_str(), 0, answer, answerSize, nullptr)) || answer == nullptr) {
      delete[] answer;
      if (reason != nullptr) *reason = client.LastError().empty() ? "no answer" : client.LastError();
      return E_FAIL;
    }
    progress.Finish(true);
    // The client's array is passed on without a copy, so from here the caller owns it.
    buffer = reinterpret_cast<unsigned char*>(answer);
    size = answerSize;
    return S_OK;
  }
  return ReadWholeFile(a.ConvertToChar(), buffer, size, reason, maxBytes);
}

HRESULT PELMWebViewerTools::GetModelAsBase64FromURL(KORUnicodeString address, char*& base64, int& length) {
  KORHttpClient client(nullptr, 1, 1);
  char* answer = nullptr;
  int answerSize = 0;
  const std::string url = address.ToUTF8();
  PELMWebProgress progress("download", url);
  client.SetProgressCallback(progress.HttpCallback());
  // An empty answer is refused along with a failed one, since encode would have no text to give
  // for it.
  if (FAILED(client.Get(url.c_str(), 0, answer, answerSize, nullptr)) || answer == nullptr || answerSize <= 0) {
    delete[] answer;
    return E_FAIL;
  }
  progress.Finish(true);
  // The raw answer is held until the function returns, so during encoding memory holds both it and
  // a text a third larger: 300 bytes give 400 characters.
  std::unique_ptr<char[]> response(answer);
  char* text = nullptr;
  int textLength = 0;
  PELMWebViewerBase64::encode(response.get(), answerSize, text, textLength);
  // Besides a lack of memory, this catches an answer too large to encode: above 1610612733 bytes
  // the text would need more than INT32_MAX characters.
  if (text == nullptr) return E_FAIL;
  base64 = text;
  length = textLength;
  return S_OK;
}

HRESULT PELMWebViewerTools::DisplayLoadingErrorMessage(const KORUnicodeString& address) {
  KORUnicodeString message =
      KORMsgCatalog::BuildMessage("PELMWebViewer", "OPEN_FAILED", nullptr, 0, "Error while loading : ");
  message += address;
  KORDlgNotify* notify = new KORDlgNotify(PELMWebViewerDataMember::GetMainDocument(), "POPUP", 0x4000);
  notify->DisplayBlocked(message, "Warning");
  if (PELMWebViewerDataMember::IsRZV()) {
    KORDlgNotify* failure = new KORDlgNotify(PELMWebViewerDataMember::GetMainDocument(), "LoadingError", 0x10000000);
    failure->DisplayBlocked("Loading failed.", "Loading Error");
    failure->RequestDelayedDestruction();
  }
  // The first notice is given up only after the second one has been shown. Neither is deleted
  // directly; both are handed to the delayed destruction.
  notify->RequestDelayedDestruction();
  return S_OK;
}
