// PELMWebViewerTools: static operations over the texts that name a model
// (web addresses, UIDs, stream addresses, file paths), and reading a model's
// content.
//
// Address forms:
//  - web address: protocol "://" server "/" path ["?" arguments];
//  - UID: "UID/" protocol "/" server "/" encoded path (each "/" of the path
//    written "%2F") type suffix ("." type) ["?" arguments];
//  - stream address: "stream://" size "|" address "|" model address (a model
//    handed over in memory);
//  - file path: anything else ("." first means relative to the container).
//
// Every operation works on its arguments alone (no state) and is safe to call
// from several threads at once. Parsing operations give S_OK or E_FAIL and
// leave their output unchanged on failure unless stated otherwise.
#pragma once

#include <string>

#include "KORListValKORUnicodeString.h"
#include "KORTypes.h"
#include "KORUnicodeString.h"

class PELMWEB_EXPORT PELMWebViewerTools {
 public:
  PELMWebViewerTools() = delete;

  // --- Web addresses and UIDs -------------------------------------------

  // `address` followed by "&" (when it already holds a "?") or "?", then
  // `argument` ("name=value"). Always S_OK.
  static HRESULT AddArgToUID(const KORUnicodeString& address, const KORUnicodeString& argument,
                             KORUnicodeString& result);
  // The UID of a web address: the path's "/" become "%2F" up to the
  // argument part, which follows the "?" unchanged ("/" included).
  // E_FAIL when the address has no "://" or no "/" after the server; `uid`
  // then holds what was built so far. BuildURLFromUID gives the address
  // back except when the path holds "%" or "+", when a second "?" follows
  // the last ".", or when the type taken from the arguments holds an escape.
  static HRESULT BuildUIDFromURL(const KORUnicodeString& url, KORUnicodeString& uid);
  // The web address of a UID whose protocol is exactly "http" or "https".
  static HRESULT BuildURLFromUID(const KORUnicodeString& uid, KORUnicodeString& url);
  static HRESULT GetProtocolFromUID(const KORUnicodeString& uid, KORUnicodeString& protocol);
  static HRESULT GetServerFromUID(const KORUnicodeString& uid, KORUnicodeString& server);
  // Appends the decoded path (type suffix included) to `path`.
  static HRESULT GetPathFromUID(const KORUnicodeString& uid, KORUnicodeString& path);
  // The type (last extension) of a UID or web address.
  static HRESULT GetTypeFromUID(const KORUnicodeString& address, KORUnicodeString& type);
  // The argument part, without the "?"; E_FAIL when there is no "?".
  static HRESULT GetArgsFromUID(const KORUnicodeString& address, KORUnicodeString& args);
  // The value of the first argument whose lower-cased text holds the
  // lower-cased `name` (`value` is emptied first).
  static HRESULT GetArgFromName(const KORUnicodeString& address, const KORUnicodeString& name, KORUnicodeString& value);

  // --- Any address ----------------------------------------------------------

  // The type of any address: GetTypeFromUID for UIDs and web addresses,
  // GetExtensionFromPath otherwise.
  static HRESULT GetType(const KORUnicodeString& address, KORUnicodeString& type);
  // The text after the last "."; E_FAIL when there is none.
  static HRESULT GetExtensionFromPath(const KORUnicodeString& path, KORUnicodeString& extension);
  static HRESULT GetExtensionFromStream(const KORUnicodeString& stream, KORUnicodeString& extension);
  static HRESULT GetBaseName(const KORUnicodeString& address, KORUnicodeString& baseName);
  // The text after the last "/" (before the first "?", when there is one),
  // argument part included.
  static HRESULT GetURLBaseName(const KORUnicodeString& address, KORUnicodeString& baseName);
  // The text after the last path separator of this system.
  static HRESULT GetFileBaseName(const KORUnicodeString& path, KORUnicodeString& fileName);
  static HRESULT GetNicknameFromFile(const KORUnicodeString& path, KORUnicodeString& nickname);
  static HRESULT GetNicknameFromStream(const KORUnicodeString& stream, KORUnicodeString& nickname);

  static bool IsUID(const KORUnicodeString& text);
  static bool IsHttpFile(const KORUnicodeString& text);
  static bool IsStream(const KORUnicodeString& text);
  // True for the assembly types "korpslayout", "korproduct" and "part_list",
  // in any letter case.
  static bool IsASM(const KORUnicodeString& type);

  // Appends the decoded text: "+" gives a space, "%hh" one 8-bit character;
  // malformed escapes are dropped.
  static void URLdecode(const KORUnicodeString& encoded, KORUnicodeString& decoded);
  // Replaces `decoded` with the text whose UTF-8 bytes the escapes give; when
  // any escape is malformed, with the input unchanged.
  static void URLdecodeUTF8(const KORUnicodeString& encoded, KORUnicodeString& decoded);
  // 0 to 15 for a hexadecimal digit, -1 otherwise.
  static int getHexLetterValue(KORUnicodeChar c);

  // --- Text splitting and model content ---------------------------------

  // The pieces of `text` between occurrences of `separator`, empty pieces
  // kept; the whole text alone when it does not hold the separator (or the
  // separator is empty).
  static KORListValKORUnicodeString tokenize(const KORUnicodeString& text, const KORUnicodeString& separator);
  // The whole content of the model at `address`: a web address (fetched), an
  // address beginning with "." (joined to the container's address, then
  // fetched or read), or a local file (a regular one only: a FIFO or a
  // device fails). `buffer` (array new; the caller frees it with delete[])
  // and `size` are null and 0 on failure.
  static HRESULT GetFileContent(const KORUnicodeString& address, unsigned char*& buffer, int& size);
  // The same; on failure `reason` (may be null) says why: the HTTP client's
  // own reason (the status, the transport error) or the file's.
  static HRESULT GetFileContent(const KORUnicodeString& address, unsigned char*& buffer, int& size,
                                std::string* reason);
  // The same, refusing a model larger than `maxBytes` before it is read
  // whole: a file by its size, a download by its announced length and by
  // the running count of what arrives.
  static HRESULT GetFileContent(const KORUnicodeString& address, unsigned char*& buffer, int& size,
                                std::string* reason, long long maxBytes);
  // The size of the local file at `path`, checked as GetFileContent checks
  // a file before reading it: a regular file, not empty, at most `maxBytes`
  // and 2 GiB - 1. E_FAIL with the reason (may be null) otherwise.
  static HRESULT GetLocalFileSize(const char* path, int& size, std::string* reason, long long maxBytes);
  // The model at a web address, as Base64 text (array new; delete[]). The
  // outputs are not set on failure.
  static HRESULT GetModelAsBase64FromURL(KORUnicodeString address, char*& base64, int& length);
  // Shows the standard message for a model that failed to load. Always S_OK.
  static HRESULT DisplayLoadingErrorMessage(const KORUnicodeString& address);
};
