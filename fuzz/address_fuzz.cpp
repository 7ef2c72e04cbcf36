// Model addresses: every operation of the URL and UID tools on any text,
// and the round trip web address -> UID -> web address for the addresses it
// promises to give back (http or https, a type suffix after the server, no
// "%" or "+" in the path, at most one "?").
#include "FuzzSupport.h"
#include "PELMWebViewerTools.h"

using T = PELMWebViewerTools;

namespace {

// Whether `url` is one of the addresses the round trip promises.
bool RoundTrips(const std::u16string& url) {
  std::size_t start;
  if (url.rfind(u"http://", 0) == 0) {
    start = 7;
  } else if (url.rfind(u"https://", 0) == 0) {
    start = 8;
  } else {
    return false;
  }
  const std::size_t slash = url.find(u'/', start);
  const std::size_t question = url.find(u'?');
  if (slash == std::u16string::npos || (question != std::u16string::npos && question < slash)) return false;
  if (question != std::u16string::npos && url.find(u'?', question + 1) != std::u16string::npos) return false;
  const std::u16string path =
      url.substr(slash, question == std::u16string::npos ? std::u16string::npos : question - slash);
  if (path.find_first_of(u"%+") != std::u16string::npos) return false;
  const std::size_t dot = url.rfind(u'.');
  if (dot == std::u16string::npos || dot < slash) return false;
  // A type taken from the arguments must hold no escape, no "/" and no "#"
  // that the path would read otherwise.
  if (question != std::u16string::npos && dot > question && url.find_first_of(u"%+/#", dot) != std::u16string::npos)
    return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [first, second] = pelmweb_fuzz::Split(pelmweb_fuzz::Bytes(data, size));
  const KORUnicodeString text = pelmweb_fuzz::Text(first);
  const KORUnicodeString other = pelmweb_fuzz::Text(second);

  KORUnicodeString out;
  T::AddArgToUID(text, other, out);
  T::BuildUIDFromURL(text, out);
  T::BuildURLFromUID(text, out);
  T::GetProtocolFromUID(text, out);
  T::GetServerFromUID(text, out);
  KORUnicodeString path;
  T::GetPathFromUID(text, path);
  T::GetTypeFromUID(text, out);
  T::GetArgsFromUID(text, out);
  T::GetArgFromName(text, other, out);
  T::GetType(text, out);
  T::GetExtensionFromPath(text, out);
  T::GetBaseName(text, out);
  T::GetURLBaseName(text, out);
  T::GetFileBaseName(text, out);
  T::GetNicknameFromFile(text, out);
  T::GetNicknameFromStream(text, out);
  (void)T::IsUID(text);
  (void)T::IsHttpFile(text);
  (void)T::IsStream(text);
  (void)T::IsASM(text);
  KORUnicodeString decoded;
  T::URLdecode(text, decoded);
  T::URLdecodeUTF8(text, decoded);
  (void)T::tokenize(text, other);

  if (RoundTrips(text.Units())) {
    KORUnicodeString uid, back;
    pelmweb_fuzz::Check(SUCCEEDED(T::BuildUIDFromURL(text, uid)), "a web address gives a UID");
    pelmweb_fuzz::Check(T::IsUID(uid), "the UID begins with UID/");
    pelmweb_fuzz::Check(SUCCEEDED(T::BuildURLFromUID(uid, back)), "the UID gives a web address");
    pelmweb_fuzz::Check(back == text, "the UID gives back the web address it was made from");
  }
  return 0;
}
