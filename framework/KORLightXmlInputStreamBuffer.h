// KORLightXmlInputStreamBuffer: the bytes of an XML document handed to
// KORLightXmlParser::Parse. It does not own or copy the bytes: they must stay
// valid and unchanged while the buffer is used. Immutable; safe to share.
#pragma once

#include "KORTypes.h"

class KOR_EXPORT KORLightXmlInputStreamBuffer {
 public:
  // The `length` bytes at `bytes`. A null `bytes` or a negative length gives an
  // empty input (which does not parse).
  KORLightXmlInputStreamBuffer(const void* bytes, int length);
  KORLightXmlInputStreamBuffer(const KORLightXmlInputStreamBuffer&) = default;
  KORLightXmlInputStreamBuffer& operator=(const KORLightXmlInputStreamBuffer&) = default;

  const void* GetBytes() const { return _bytes; }
  int GetLength() const { return _length; }

 private:
  const void* _bytes;
  int _length;
};
