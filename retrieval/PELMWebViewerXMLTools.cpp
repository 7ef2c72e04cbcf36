/*
 * Writes the XML requests of the translation dialogue and picks single fields out of the answers
 * by searching for fixed pieces of text, without an XML parser. The getters work through Enclosed,
 * Attribute and Flag, or search in the same way themselves, and all of them find positions with
 * Find and FindEnd. These two use the tag index of the answer when one is in use and scan the text
 * otherwise, so both ways must give the same positions. Fields are cut out as they stand, with no
 * entity decoding, and a field longer than kMaxFieldChars is refused, except for the explanation
 * in an error, which is shortened.
 */
#include "PELMWebViewerXMLTools.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "KORMsgCatalog.h"
#include "PELMWebAnswerTagIndex.h"
#include "PELMWebTrace.h"

namespace {

const char kCatalog[] = "PELMWebTranslationMessages";

int Find(const KORUnicodeString& text, const char* what, int from = 0) {
  // Callers may pass a position just past something they found, even at the very end of the text;
  // a start outside the text counts as not found.
  if (from < 0 || from > text.GetLengthInChar()) return -1;
  // The places of the answer's tags, when its reader noted them.
  if (const PELMWebAnswerTagIndex* tags = PELMWebAnswerTagIndex::InUseFor(text)) return tags->Find(text, what, from);
  return text.SearchSubString(KORUnicodeString(what), from, KORSearchForward);
}

int Length(const char* text) { return static_cast<int>(std::strlen(text)); }

// Every field is measured before it is copied, so that an answer with one
// huge field costs no more than the answer itself.
bool Fits(int start, int end) { return end - start <= PELMWebViewerXMLTools::kMaxFieldChars; }

// Find for the end of a field that starts at `start`: the first `what` at
// or after `from` when it passes the field's start by at most the longest
// field (-1 else, as when it is not there: such a field is not read). The
// search ends there, so that a huge field costs no pass over the rest.
int FindEnd(const KORUnicodeString& text, const char* what, int from, int start) {
  if (from < 0 || from > text.GetLengthInChar()) return -1;
  // The sum is made in 64 bits, so a start near the end of a very long answer cannot overflow it.
  const long long limit = static_cast<long long>(start) + PELMWebViewerXMLTools::kMaxFieldChars;
  // Only tags are looked up in the index here; a closing quote goes through the scan below.
  if (what[0] == '<' && PELMWebAnswerTagIndex::InUseFor(text) != nullptr) {
    const int found = Find(text, what, from);
    return found <= limit ? found : -1;
  }
  // The scan counts 16-bit units while the callers count characters, so it relies on one character
  // being one unit.
  const std::u16string& units = text.Units();
  const std::size_t n = std::strlen(what);
  // The characters are widened one by one, which is right for the ASCII markers used here.
  const std::u16string needle(what, what + n);
  // The added `n` lets an end marker that begins exactly at the limit still lie wholly inside the
  // window. With `from` and `start` both 10 and "</Data>" of 7 characters, the window is
  // kMaxFieldChars + 7 long. The inner maximum keeps it from going negative when `from` is already
  // past the limit.
  const auto window = static_cast<std::size_t>(std::min<long long>(
      static_cast<long long>(units.size()) - from, std::max(0LL, limit - from + static_cast<long long>(n))));
  const std::size_t found = std::u16string_view(units).substr(static_cast<std::size_t>(from), window).find(needle);
  return found == std::u16string_view::npos ? -1 : from + static_cast<int>(found);
}

// The text between `open` and the first `close` at or after its end.
HRESULT Enclosed(const KORUnicodeString& response, const char* open, const char* close, KORUnicodeString& value) {
  const int o = Find(response, open);
  if (o < 0) return E_FAIL;
  const int start = o + Length(open);
  const int c = FindEnd(response, close, start, start);
  if (c < 0 || !Fits(start, c)) return E_FAIL;
  value = response.SubString(start, c - start);
  return S_OK;
}

// The value of an attribute introduced by `prefix` (which ends with "="): it
// starts past the opening quote and ends at the first quote from its second
// character on. `end` receives the position of the closing quote.
HRESULT Attribute(const KORUnicodeString& response, const char* prefix, int from, KORUnicodeString& value,
                  int* end = nullptr) {
  const int p = Find(response, prefix, from);
  if (p < 0) return E_FAIL;
  // The added 1 passes the opening quote, which is not checked. In <Translate type="download"> the
  // prefix has 16 characters, so the value starts at 17 and its closing quote is at 25.
  const int start = p + Length(prefix) + 1;
  const int q = FindEnd(response, "\"", start + 1, start);
  if (q < 0 || !Fits(start, q)) return E_FAIL;
  value = response.SubString(start, q - start);
  if (end) *end = q;
  return S_OK;
}

HRESULT Flag(const KORUnicodeString& response, const char* open, const char* close, int& flag) {
  const int o = Find(response, open);
  if (o < 0) return E_FAIL;
  const int start = o + Length(open);
  const int c = FindEnd(response, close, o + 2, start);
  if (c < 0) return E_FAIL;
  if (!Fits(start, c)) return E_FAIL;
  KORUnicodeString text = response.SubString(start, c - start);
  text.ToLower();
  // Only "true", in any letter case, gives 1. Any other content gives 0 and still succeeds, so the
  // return value tells whether the element was there, not what it said.
  flag = text == "true" ? 1 : 0;
  return S_OK;
}

}  // namespace

HRESULT PELMWebViewerXMLTools::BuildXMLMessage(const KORUnicodeString& location, KORUnicodeString& conversionType,
                                               int native, int is3D, KORUnicodeString& message) {
  KORUnicodeString escaped = location;
  // Arguments in an address are separated by "&", which XML text cannot hold bare: "a?x=1&y=2" is
  // sent as "a?x=1&amp;y=2". An address that is already escaped would be escaped twice, so it has
  // to come in raw.
  escaped.ReplaceAll("&", "&amp;");
  KORUnicodeString m("<?xml version=\"1.0\"?><Translate type=\"query\"><Location>");
  m += escaped;
  m += "</Location><ConversionType>";
  m += conversionType;
  m += "</ConversionType><Format type=\"3D\">VZM</Format><Format type=\"2D\">CGM</Format>"
       "<Format type=\"ASM\">KORPSLayout</Format><ViewerType>";
  m += is3D ? "3" : "2";
  m += "</ViewerType><Native>";
  m += native ? "true" : "false";
  m += "</Native><SAG>0.2</SAG></Translate>";
  message = std::move(m);
  return S_OK;
}

HRESULT PELMWebViewerXMLTools::BuildXMLDownloadMessage(const KORUnicodeString& location, int mustDelete,
                                                       KORUnicodeString& message) {
  KORUnicodeString m("<?xml version=\"1.0\"?><Translate type=\"download\"><Location>");
  m += location;
  m += "</Location>";
  // Only the value 1 asks for deletion, whereas the flags of BuildXMLMessage count as set for any
  // value but 0.
  m += mustDelete == 1 ? "<MustDelete>true</MustDelete>" : "<MustDelete>false</MustDelete>";
  m += "</Translate>";
  message = std::move(m);
  return S_OK;
}

// Joins the pieces in two passes, one to measure and one to copy, so that a large model text is
// copied just once. The caller frees `message` with delete[]; its former value is overwritten, not
// freed.
HRESULT PELMWebViewerXMLTools::BuildXMLUploadMessage(const char* const& modelText, KORUnicodeString location,
                                                     const KORUnicodeString& conversionType, char*& message) {
  static const char* const kParts[] = {"<?xml version=\"1.0\"?><Translate type=\"upload\"><Model>",
                                       "</Model><Location>", "</Location><ConversionType>",
                                       "</ConversionType><SAG>0.2</SAG></Translate>"};
  const char* model = modelText ? modelText : "";
  const std::string loc = location.ToUTF8();
  const std::string conv = conversionType.ToUTF8();
  // These are bare pointers into `loc` and `conv`, which must stay alive and unchanged until the
  // copying is done.
  const char* pieces[] = {kParts[0], model, kParts[1], loc.c_str(), kParts[2], conv.c_str(), kParts[3]};
  // The count starts at 1 for the closing zero.
  std::size_t total = 1;
  for (const char* p : pieces) total += std::strlen(p);
  char* out = new char[total];
  char* w = out;
  for (const char* p : pieces) {
    const std::size_t n = std::strlen(p);
    std::memcpy(w, p, n);
    w += n;
  }
  *w = '\0';
  message = out;
  return S_OK;
}

HRESULT PELMWebViewerXMLTools::GetTranslationResponseType(const KORUnicodeString& response, KORUnicodeString& value) {
  return Attribute(response, "<Translate type=", 0, value);
}

HRESULT PELMWebViewerXMLTools::GetTranslationDataStatus(const KORUnicodeString& response, KORUnicodeString& status) {
  return Attribute(response, "<Data status=", 0, status);
}

HRESULT PELMWebViewerXMLTools::GetTranslationDataType(const KORUnicodeString& response, KORUnicodeString& type) {
  KORUnicodeString status;
  int statusEnd = -1;
  if (FAILED(Attribute(response, "<Data status=", 0, status, &statusEnd))) return E_FAIL;
  // The search starts at the closing quote of the status, which passes over the type attribute of
  // the enclosing Translate element. The type therefore has to stand after the status.
  return Attribute(response, "type=", statusEnd, type);
}

HRESULT PELMWebViewerXMLTools::GetTranslationLocation(const KORUnicodeString& response, KORUnicodeString& location) {
  // The marker stops before the ">", because other attributes such as the type may follow the
  // status; the next search finds where the tag ends. GetURLtoFile includes the ">" and so accepts
  // no further attribute.
  const char open[] = "<Data status=\"OK\"";
  const int o = Find(response, open);
  if (o < 0) return E_FAIL;
  const int gt = Find(response, ">", o + Length(open));
  if (gt < 0) return E_FAIL;
  const int close = FindEnd(response, "</Data>", gt + 1, gt + 1);
  if (close < 0 || !Fits(gt + 1, close)) return E_FAIL;
  location = response.SubString(gt + 1, close - gt - 1);
  return S_OK;
}

HRESULT PELMWebViewerXMLTools::GetURLtoFile(const KORUnicodeString& response, KORUnicodeString& url) {
  return Enclosed(response, "<Data status=\"URL\">", "</Data>", url);
}

HRESULT PELMWebViewerXMLTools::GetTranslationError(const KORUnicodeString& response, KORUnicodeString& message) {
  const char open[] = "<Data status=\"error\">";
  const int o = Find(response, open);
  if (o < 0) return E_FAIL;
  const int after = o + Length(open);
  // The end of the element bounds the searches below, so that a code or an explanation from a
  // later part of the answer is not taken for this one. It is found without a length limit, since
  // the element may hold a long explanation.
  const int dataEnd = Find(response, "</Data>", after);
  if (dataEnd < 0) return E_FAIL;

  const int codeTag = Find(response, "<ErrorCode>", after);
  // The code is required, while a missing explanation just leaves `info` empty.
  if (codeTag < 0 || codeTag >= dataEnd) return E_FAIL;
  const int codeStart = codeTag + Length("<ErrorCode>");
  const int codeEnd = FindEnd(response, "</ErrorCode>", codeStart, codeStart);
  if (codeEnd < 0 || !Fits(codeStart, codeEnd)) return E_FAIL;
  const KORUnicodeString code = response.SubString(codeStart, codeEnd - codeStart);

  KORUnicodeString info;
  const int infoTag = Find(response, "<Info>", after);
  if (infoTag >= 0 && infoTag < dataEnd) {
    const int infoStart = infoTag + Length("<Info>");
    // Find is used instead of FindEnd, which would report an explanation over the limit as having
    // no end.
    const int infoEnd = Find(response, "</Info>", infoStart);
    if (infoEnd < 0) return E_FAIL;
    // A long explanation is cut rather than lost.
    info = response.SubString(infoStart, std::min(infoEnd - infoStart, kMaxFieldChars));
  }

  KORMsgCatalog catalog;
  // Without the catalog the bare code is the message, and the explanation is left out.
  if (!catalog.LoadMsgCatalog(kCatalog)) {
    message = code;
    return S_OK;
  }
  const std::string key = code.ToUTF8();
  KORUnicodeString out = KORMsgCatalog::BuildMessage(kCatalog, key.c_str(), nullptr, 0, key.c_str());
  if (!info.IsEmpty()) out += info;
  if (code == "ERROR_TESSELLATION_TIMEOUT")
    out += KORMsgCatalog::BuildMessage(kCatalog, "ERROR_TESSELLATION_TIMEOUT2", nullptr, 0, "");
  message = std::move(out);
  return S_OK;
}

HRESULT PELMWebViewerXMLTools::GetTranslationDelete(const KORUnicodeString& response, int& flag) {
  // An answer without the element thus leaves 0 in `flag` along with E_FAIL, while
  // GetTranslationASM leaves the caller's value alone on failure.
  flag = 0;
  return Flag(response, "<MustDelete>", "</MustDelete>", flag);
}

HRESULT PELMWebViewerXMLTools::GetTranslationASM(const KORUnicodeString& response, int& flag) {
  int value = 0;
  if (FAILED(Flag(response, "<IsAssembly>", "</IsAssembly>", value))) return E_FAIL;
  flag = value;
  return S_OK;
}

HRESULT PELMWebViewerXMLTools::GetConversionType(const KORUnicodeString& response, KORUnicodeString& conversionType) {
  return Enclosed(response, "<ConversionType>", "</ConversionType>", conversionType);
}

HRESULT PELMWebViewerXMLTools::GetMatrix(const KORUnicodeString& response, KORUnicodeString& matrix) {
  return Enclosed(response, "<Matrix>", "</Matrix>", matrix);
}

HRESULT PELMWebViewerXMLTools::GetMasterName(const KORUnicodeString& response, KORUnicodeString& masterName) {
  return Enclosed(response, "<MasterSheet>", "</MasterSheet>", masterName);
}

// Appends to both lists without clearing them, while `masterIndex` counts from the first sheet of
// this answer, so it fits the lists only if they come in empty. On failure the sheets read so far
// stay in them, and `names` may hold one entry more than `uids`.
HRESULT PELMWebViewerXMLTools::GetAllSheetsUID(const KORUnicodeString& response, KORListValKORUnicodeString& names,
                                               KORListValKORUnicodeString& uids, int& masterIndex) {
  masterIndex = 0;
  KORUnicodeString master;
  // -1 means the answer names no master sheet. A master that matches none of the sheets leaves the
  // index at 0, the first one.
  if (FAILED(GetMasterName(response, master))) masterIndex = -1;
  // The blank after the word keeps longer tag names that begin the same way from matching.
  int sheet = Find(response, "<Sheet ");
  for (int count = 0; sheet >= 0; ++count) {
    // Tested before another sheet is read, so exactly kMaxSheets sheets still succeed and one more
    // fails.
    if (count >= kMaxSheets) return E_FAIL;
    const int nameTag = Find(response, "name=\"", sheet);
    if (nameTag < 0) return E_FAIL;
    const int nameStart = nameTag + Length("name=\"");
    const int nameEnd = FindEnd(response, "\"", nameStart, nameStart);
    if (nameEnd < 0 || !Fits(nameStart, nameEnd)) return E_FAIL;
    const KORUnicodeString name = response.SubString(nameStart, nameEnd - nameStart);
    names.Append(name);
    // For the sheets A, B and C with the master B this gives 1. If several sheets bear the
    // master's name, the last of them wins.
    if (masterIndex != -1 && name == master) masterIndex = count;
    const int gt = Find(response, ">", nameEnd + 1);
    if (gt < 0) return E_FAIL;
    const int close = FindEnd(response, "</Sheet>", gt + 1, gt + 1);
    if (close < 0 || !Fits(gt + 1, close)) return E_FAIL;
    const KORUnicodeString uid = response.SubString(gt + 1, close - gt - 1);
    uids.Append(uid);
    PELMWebTrace::Print("PELMWebViewerXMLTools", 1, "Added %s = %s\n", name.ConvertToChar(), uid.ConvertToChar());
    // Going on from the closing tag moves the search forward in each round, so the loop ends.
    sheet = Find(response, "<Sheet ", close);
  }
  return S_OK;
}
