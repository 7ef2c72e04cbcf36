// PELMWebViewerBase64: the Base64 codec of the viewer (standard alphabet with
// "+" and "/", "=" padding, no line breaks), used wherever a model or a file
// travels inside text.
//
// Thread-safety: the one instance is made on the first call, safely against
// several first calls at once, and holds only constant tables afterwards, so
// concurrent calls are safe.
#pragma once

#include <cstdint>

#include "KORTypes.h"

class PELMWEB_EXPORT PELMWebViewerBase64 {
 public:
  PELMWebViewerBase64(const PELMWebViewerBase64&) = delete;
  PELMWebViewerBase64& operator=(const PELMWebViewerBase64&) = delete;

  // Encodes `inputLength` bytes of `input` as Base64 text. On return `output`
  // holds a new array of outputLength + 1 chars whose last one is 0 (not
  // counted); the caller owns it and frees it with delete[]. Whatever `output`
  // held before is overwritten, not freed. outputLength is
  // 4 * ceil(inputLength / 3).
  // An empty input (length 0 or less, or a null `input`) gives a null output
  // and a length of 0, and so does an input whose text would be longer than
  // a 32-bit length can count (see encodedLength) or an allocation failure.
  static void encode(const char* input, std::int32_t inputLength, char*& output, std::int32_t& outputLength);

  // Decodes `inputLength` chars of Base64 text. Characters outside the
  // alphabet (line breaks, spaces, bytes of 128 or more) are skipped; "=" is
  // taken as a character of its group; the taken characters form groups of
  // four, each decoded on its own (so concatenated Base64 texts decode to the
  // concatenation of their bytes), and one to three characters left over
  // after the last whole group are dropped. Never fails on the text.
  // On return `output` holds a new array of at least outputLength + 1 bytes
  // whose byte at outputLength is 0; the caller owns it and frees it with
  // delete[]. An empty input (length 0 or less, or a null `input`) gives a
  // one-byte array holding 0 and a length of 0. Only an allocation failure
  // gives a null output (and a length of 0).
  static void decode(const char* input, std::int32_t inputLength, char*& output, std::int32_t& outputLength);

  // The length of the Base64 text of `inputLength` bytes, 4 * ceil(n / 3);
  // 0 for a length of 0 or less; -1 when the text would be longer than
  // INT32_MAX chars (encode refuses such inputs).
  static std::int32_t encodedLength(std::int32_t inputLength);

 private:
  PELMWebViewerBase64();
  virtual ~PELMWebViewerBase64();

  // The instance, made on first use and kept for the rest of the process;
  // null only when it could not be made.
  static PELMWebViewerBase64* getInstance();

  void encodeInternal(const char* input, std::int32_t inputLength, char*& output, std::int32_t& outputLength) const;
  void decodeInternal(const char* input, std::int32_t inputLength, char*& output, std::int32_t& outputLength) const;

  static PELMWebViewerBase64* _instance;
};
